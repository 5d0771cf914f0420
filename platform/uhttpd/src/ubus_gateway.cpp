/*
 * Answers JSON-RPC requests by running them as bus calls. handle parses the body and passes each
 * request to handle_one, which checks the envelope and goes on to call or list; every path returns
 * a new response object that handle then owns. call first asks the bus whether the session may use
 * the method and forwards the arguments only after a grant. Requests that may be repeated go
 * through with_bus, which replaces a dead connection; the forwarded call is sent at most once.
 */
#include "ubus_gateway.h"

#include <fnmatch.h>

#include <cmath>
#include <cstring>

#include <platform/json.h>

namespace uhttpd {
namespace {

// The order must match the table in error_response, which is indexed by the enumerator's value:
// object is 5 and picks -32000. A new error needs its entry at the same position there.
enum class RpcError { parse, request, method, params, internal, object, access };

json_object *error_response(RpcError error, json_object *id) {
  static const struct {
    int code;
    const char *message;
  } errors[] = {
      {-32700, "Parse error"},        {-32600, "Invalid request"}, {-32601, "Method not found"},
      {-32602, "Invalid parameters"}, {-32603, "Internal error"},  {-32000, "Object not found"},
      {-32002, "Access denied"},
  };
  const auto &entry = errors[static_cast<int>(error)];
  json_object *out = json_object_new_object();
  json_object_object_add(out, "jsonrpc", json_object_new_string("2.0"));
  // Adding an object to another hands over a reference, but id still belongs to the request, so
  // json_object_get takes one more; otherwise both trees would release the same reference. A null
  // id is written as JSON null.
  json_object_object_add(out, "id", id ? json_object_get(id) : nullptr);
  json_object *body = json_object_new_object();
  json_object_object_add(body, "code", json_object_new_int(entry.code));
  json_object_object_add(body, "message", json_object_new_string(entry.message));
  json_object_object_add(out, "error", body);
  return out;
}

// Takes over result, which is released with the returned object; id is only borrowed.
json_object *result_response(json_object *result, json_object *id) {
  json_object *out = json_object_new_object();
  json_object_object_add(out, "jsonrpc", json_object_new_string("2.0"));
  json_object_object_add(out, "id", id ? json_object_get(id) : nullptr);
  json_object_object_add(out, "result", result);
  return out;
}

// Takes over reply. A null reply leaves the status alone in the array, as in [6]; otherwise the
// array is like [0, {...}].
json_object *status_result(ubus::Status status, json_object *reply) {
  json_object *result = json_object_new_array();
  json_object_array_add(result, json_object_new_int(static_cast<int>(status)));
  if (reply) json_object_array_add(result, reply);
  return result;
}

// Argument types as the list shows them.
const char *type_name(ubus::ArgType type) {
  switch (type) {
    case ubus::ArgType::array: return "array";
    case ubus::ArgType::table: return "object";
    case ubus::ArgType::string: return "string";
    case ubus::ArgType::boolean: return "boolean";
    case ubus::ArgType::double_value: return "double";
    default: return "number";
  }
}

// JSON-RPC ids are strings, numbers or null; json-c also reads NaN and
// infinities, which have no JSON text to echo them back with.
bool valid_id(json_object *id) {
  // A request without an id leaves a null pointer here, which json-c reports as json_type_null, so
  // it counts as a null id.
  switch (json_object_get_type(id)) {
    case json_type_null:
    case json_type_string:
    case json_type_int: return true;
    case json_type_double: return std::isfinite(json_object_get_double(id));
    default: return false;
  }
}

// Null both for an index past the end and for an item that is not a string, so callers have one
// test to make. The text belongs to the array and must not be used after it is released.
const char *string_at(json_object *array, size_t index) {
  json_object *item = json_object_array_get_idx(array, index);
  return json_object_is_type(item, json_type_string) ? json_object_get_string(item) : nullptr;
}

}  // namespace

std::string UbusGateway::handle(const std::string &body, const std::string &client_address) {
  platform::JsonPtr request = platform::parse_json_text(body);
  platform::JsonPtr response;
  if (!request) {
    response.reset(error_response(RpcError::parse, nullptr));
  } else if (json_object_is_type(request.get(), json_type_array)) {
    size_t count = json_object_array_length(request.get());
    // The size is checked before anything runs, so a batch of 101 requests has no effect on the
    // bus. It gets a single error object, not an array, and so does an empty batch.
    if (count == 0 || count > kMaxBatch) {
      response.reset(error_response(RpcError::request, nullptr));
    } else {
      response.reset(json_object_new_array());
      for (size_t i = 0; i < count; ++i)
        json_object_array_add(
            response.get(),
            handle_one(json_object_array_get_idx(request.get(), i), client_address));
    }
  } else {
    response.reset(handle_one(request.get(), client_address));
  }
  // The text belongs to the response object; the conversion to std::string copies it before
  // response is destroyed.
  return json_object_to_json_string_ext(response.get(), JSON_C_TO_STRING_PLAIN);
}

json_object *UbusGateway::handle_one(json_object *request, const std::string &client_address) {
  if (!json_object_is_type(request, json_type_object))
    return error_response(RpcError::request, nullptr);
  json_object *id = nullptr, *version = nullptr, *method = nullptr, *params = nullptr;
  json_object_object_get_ex(request, "id", &id);
  json_object_object_get_ex(request, "params", &params);
  // The id is checked before the other members because the later errors repeat it. An invalid one
  // cannot be echoed, so this answer has a null id.
  if (!valid_id(id)) return error_response(RpcError::request, nullptr);
  if (!json_object_object_get_ex(request, "jsonrpc", &version) ||
      !json_object_is_type(version, json_type_string) ||
      std::strcmp(json_object_get_string(version), "2.0") != 0 ||
      !json_object_object_get_ex(request, "method", &method) ||
      !json_object_is_type(method, json_type_string))
    return error_response(RpcError::request, id);
  std::string name = json_object_get_string(method);
  if (name == "call") return call(params, id, client_address);
  if (name == "list") return list(params, id);
  return error_response(RpcError::method, id);
}

json_object *UbusGateway::call(json_object *params, json_object *id,
                               const std::string &client_address) {
  // Missing params are a null pointer here, which is not an array either, so they get the same
  // error.
  if (!json_object_is_type(params, json_type_array) || json_object_array_length(params) != 4)
    return error_response(RpcError::params, id);
  const char *sid = string_at(params, 0);
  const char *object = string_at(params, 1);
  const char *method = string_at(params, 2);
  json_object *args = json_object_array_get_idx(params, 3);
  if (!sid || !object || !method || !json_object_is_type(args, json_type_object))
    return error_response(RpcError::params, id);

  platform::JsonPtr query(json_object_new_object());
  json_object_object_add(query.get(), "ubus_rpc_session", json_object_new_string(sid));
  json_object_object_add(query.get(), "scope", json_object_new_string("ubus"));
  json_object_object_add(query.get(), "object", json_object_new_string(object));
  json_object_object_add(query.get(), "function", json_object_new_string(method));
  platform::JsonPtr answer;
  // The access check changes nothing, so with_bus may run it twice. answer is reset on each
  // attempt and so holds the last one's reply.
  ubus::Status status = with_bus([&](ubus::Connection *bus) {
    json_object *got = nullptr;
    ubus::Status sent = bus->invoke("session", "access", query.get(), &got, timeout_ms_);
    answer.reset(got);
    return sent;
  });
  json_object *granted = nullptr;
  bool allowed = status == ubus::Status::ok &&
                 json_object_object_get_ex(answer.get(), "access", &granted) &&
                 json_object_get_boolean(granted);
  // Three failures are kept apart: no bus gives -32603, a check that itself failed gives -32002,
  // and a check that answered without a true "access" gives an ordinary result holding
  // permission_denied.
  if (status == ubus::Status::connection_failed) return error_response(RpcError::internal, id);
  if (status != ubus::Status::ok) return error_response(RpcError::access, id);
  if (!allowed) return result_response(status_result(ubus::Status::permission_denied, nullptr), id);

  // The session is the one that was checked, whatever the caller put in.
  json_object *copy = nullptr;
  // The additions go into a deep copy, which leaves the parsed request as it was. Adding a key
  // that exists replaces its value, and this is how a ubus_rpc_session sent by the caller is
  // overridden.
  json_object_deep_copy(args, &copy, nullptr);
  platform::JsonPtr forwarded(copy);
  json_object_object_add(forwarded.get(), "ubus_rpc_session", json_object_new_string(sid));
  if (std::strcmp(object, "session") == 0 && std::strcmp(method, "login") == 0)
    json_object_object_add(forwarded.get(), "remote_addr",
                           json_object_new_string(client_address.c_str()));
  // Not repeated when the bus fails now: the call may have run.
  ubus::Connection *bus = bus_.get();
  json_object *got = nullptr;
  status = bus ? bus->invoke(object, method, forwarded.get(), &got, timeout_ms_)
               : ubus::Status::connection_failed;
  platform::JsonPtr reply(got);
  if (status == ubus::Status::connection_failed) {
    // Forgets the dead connection without a second try, so that later requests on this thread do
    // not get it again.
    bus_.drop();
    return error_response(RpcError::internal, id);
  }
  // not_found may mean a missing object, but also a missing method or the method's own answer.
  // Looking up the name tells them apart: only a missing object becomes -32000, the rest goes out
  // as a normal status result. bus is not null here, since a null one gave connection_failed
  // above.
  if (status == ubus::Status::not_found && !reply) {
    uint32_t object_id;
    if (bus->lookup(object, &object_id) == ubus::Status::not_found)
      return error_response(RpcError::object, id);
  }
  return result_response(status_result(status, reply.release()), id);
}

// The connection is fetched again on each attempt because drop() gave up the previous one. The
// callback can run twice, so it must reset what it collected, as list does with objects.clear().
// Any status but connection_failed, errors included, is returned at once; a second dead connection
// is dropped too before giving up.
ubus::Status UbusGateway::with_bus(const std::function<ubus::Status(ubus::Connection *)> &request) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ubus::Connection *bus = bus_.get();
    if (!bus) break;
    ubus::Status status = request(bus);
    if (status != ubus::Status::connection_failed) return status;
    bus_.drop();
  }
  return ubus::Status::connection_failed;
}

json_object *UbusGateway::list(json_object *params, json_object *id) {
  if (params && !json_object_is_type(params, json_type_array))
    return error_response(RpcError::params, id);
  std::vector<ubus::ObjectInfo> objects;
  ubus::Status status = with_bus([&](ubus::Connection *bus) {
    objects.clear();
    return bus->describe("", &objects);
  });
  if (status != ubus::Status::ok) return error_response(RpcError::internal, id);

  // Absent params and an empty array both mean the plain list of names.
  size_t patterns = params ? json_object_array_length(params) : 0;
  if (patterns == 0) {
    json_object *names = json_object_new_array();
    for (const auto &object : objects)
      json_object_array_add(names, json_object_new_string(object.name.c_str()));
    return result_response(names, id);
  }
  json_object *described = json_object_new_object();
  // Objects form the outer loop, so one that matches several patterns is described once, and the
  // inner loop stops at its first match.
  for (const auto &object : objects) {
    bool wanted = false;
    for (size_t i = 0; i < patterns && !wanted; ++i) {
      const char *pattern = string_at(params, i);
      // An item that is not a string matches nothing and does not fail the request. With no flags
      // a '*' matches dots and slashes too, so "network*" finds "network.interface".
      wanted = pattern && fnmatch(pattern, object.name.c_str(), 0) == 0;
    }
    if (!wanted) continue;
    json_object *methods = json_object_new_object();
    for (const auto &method : object.methods) {
      json_object *args = json_object_new_object();
      for (const auto &arg : method.second)
        json_object_object_add(args, arg.first.c_str(),
                               json_object_new_string(type_name(arg.second)));
      json_object_object_add(methods, method.first.c_str(), args);
    }
    json_object_object_add(described, object.name.c_str(), methods);
  }
  return result_response(described, id);
}

}  // namespace uhttpd
