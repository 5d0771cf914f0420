/*
 * Routes messages between bus clients, using a registry of objects by name and a table of calls in
 * flight by request number. A call is checked against the registry, stored as pending and
 * forwarded to the object's owner as an invoke; the owner's result carries the same number, which
 * leads back to the caller and its own sequence number. A pending entry is erased before its
 * caller is answered, whether by a result, a deadline or the provider leaving, so a call gets at
 * most one reply.
 */
#include "bus_router.h"

#include "ubus/client.h"
#include "wire.h"

#include <climits>
#include <vector>

namespace ubus {

namespace {
// Ceiling for a caller's timeout: 86,400,000 ms, one day.
constexpr int64_t max_timeout_ms = 24LL * 3600 * 1000;

// Checks the shape {method: {argument: integer}} before a table is stored. An empty table or an
// empty signature passes; an empty method name does not. The integers are not checked against the
// known argument types.
bool valid_signature_table(json_object *methods) {
  if (!json_object_is_type(methods, json_type_object)) return false;
  json_object_object_foreach(methods, name, sig) {
    if (!*name || !json_object_is_type(sig, json_type_object)) return false;
    json_object_object_foreach(sig, arg, type) {
      (void)arg;
      if (!json_object_is_type(type, json_type_int)) return false;
    }
  }
  return true;
}

// An empty pattern matches everything, a trailing '*' compares only what precedes it, and anything
// else must be equal. So "net*" compares three characters and accepts "net" and "network", while a
// lone "*" compares none and accepts every name.
bool matches(const std::string &pattern, const std::string &name) {
  if (pattern.empty()) return true;
  if (pattern.back() == '*')
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return name == pattern;
}
}  // namespace

void BusRouter::reply(ClientId to, int64_t seq, int status, platform::JsonPtr extra) {
  platform::JsonPtr msg(json_object_new_object());
  json_object_object_add(msg.get(), "type", json_object_new_string("reply"));
  json_object_object_add(msg.get(), "seq", json_object_new_int64(seq));
  json_object_object_add(msg.get(), "status", json_object_new_int(status));
  if (extra) {
    json_object_object_foreach(extra.get(), key, value) {
      // Adding a member hands over a reference, and `extra` still releases its own on return, so
      // each value needs a second one here.
      json_object_object_add(msg.get(), key, json_object_get(value));
    }
  }
  send_(to, msg.get());
}

bool BusRouter::handle(ClientId from, json_object *msg, Clock::time_point now) {
  std::string type;
  if (!platform::get_string(msg, "type", &type)) return false;
  // Results are dispatched before "seq" is read because they are matched by "req" and get no
  // reply, so they may come without a sequence number.
  if (type == "result") return handle_result(from, msg);
  int64_t seq = 0;
  if (!wire::get_int(msg, "seq", &seq)) return false;
  if (type == "call") return handle_call(from, seq, msg, now);
  if (type == "lookup") return handle_lookup(from, seq, msg);
  if (type == "list") return handle_list(from, seq, msg);
  if (type == "add") return handle_add(from, seq, msg);
  return false;
}

bool BusRouter::handle_add(ClientId from, int64_t seq, json_object *msg) {
  std::string name;
  json_object *methods = nullptr;
  if (!platform::get_string(msg, "name", &name) ||
      !json_object_object_get_ex(msg, "methods", &methods) || !valid_signature_table(methods))
    return false;
  // A taken name is an ordinary refusal the client survives, unlike the malformed message above,
  // which returns false and costs it the connection.
  if (name.empty() || objects_.count(name)) {
    reply(from, seq, static_cast<int>(Status::invalid_argument));
    return true;
  }
  // Ids count upwards and are not handed back when an object goes, so an old id does not lead to a
  // later object under the same name.
  uint32_t id = next_object_id_++;
  objects_[name] = Object{id, from, platform::json_ref(methods)};
  platform::JsonPtr extra(json_object_new_object());
  json_object_object_add(extra.get(), "id", json_object_new_int64(id));
  reply(from, seq, static_cast<int>(Status::ok), std::move(extra));
  return true;
}

bool BusRouter::handle_lookup(ClientId from, int64_t seq, json_object *msg) {
  std::string name;
  if (!platform::get_string(msg, "name", &name)) return false;
  auto it = objects_.find(name);
  if (it == objects_.end()) {
    reply(from, seq, static_cast<int>(Status::not_found));
    return true;
  }
  platform::JsonPtr extra(json_object_new_object());
  json_object_object_add(extra.get(), "id", json_object_new_int64(it->second.id));
  reply(from, seq, static_cast<int>(Status::ok), std::move(extra));
  return true;
}

bool BusRouter::handle_list(ClientId from, int64_t seq, json_object *msg) {
  std::string pattern;
  json_object *given = nullptr;
  // A missing pattern lists everything, but one that is present and not readable as a string makes
  // the message invalid.
  if (json_object_object_get_ex(msg, "pattern", &given) &&
      !platform::get_string(msg, "pattern", &pattern))
    return false;
  platform::JsonPtr list(json_object_new_array());
  for (const auto &entry : objects_) {
    if (!matches(pattern, entry.first)) continue;
    json_object *obj = json_object_new_object();
    json_object_object_add(obj, "name", json_object_new_string(entry.first.c_str()));
    json_object_object_add(obj, "id", json_object_new_int64(entry.second.id));
    json_object_object_add(obj, "methods", json_object_get(entry.second.methods.get()));
    json_object_array_add(list.get(), obj);
  }
  // Listing everything on an empty bus succeeds with an empty array; only a pattern that matches
  // nothing is reported as not found. That includes "*" when no object is registered.
  if (!pattern.empty() && json_object_array_length(list.get()) == 0) {
    reply(from, seq, static_cast<int>(Status::not_found));
    return true;
  }
  platform::JsonPtr extra(json_object_new_object());
  json_object_object_add(extra.get(), "objects", list.release());
  reply(from, seq, static_cast<int>(Status::ok), std::move(extra));
  return true;
}

bool BusRouter::handle_call(ClientId from, int64_t seq, json_object *msg, Clock::time_point now) {
  std::string object, method;
  int64_t object_id = 0;
  json_object *args = nullptr;
  int64_t timeout_ms = 0;
  json_object *given = nullptr;
  // The target is named, or given by the id that `add` or `lookup` returned.
  const bool by_id = json_object_object_get_ex(msg, "id", &given);
  // When a message carries both "id" and "object", the id decides and the name is ignored.
  if (by_id ? !wire::get_int(msg, "id", &object_id) : !platform::get_string(msg, "object", &object))
    return false;
  if (!platform::get_string(msg, "method", &method) ||
      !wire::get_optional_object(msg, "args", &args))
    return false;
  if (json_object_object_get_ex(msg, "timeout", &given) &&
      !wire::get_int(msg, "timeout", &timeout_ms))
    return false;

  auto it = objects_.end();
  if (!by_id) {
    it = objects_.find(object);
  } else {
    // The registry is keyed by name, so an id takes a linear scan, which stops at the first match.
    for (auto entry = objects_.begin(); entry != objects_.end() && it == objects_.end(); ++entry)
      if (entry->second.id == object_id) it = entry;
  }
  if (it == objects_.end()) {
    reply(from, seq, static_cast<int>(Status::not_found));
    return true;
  }
  json_object *sig = nullptr;
  if (!json_object_object_get_ex(it->second.methods.get(), method.c_str(), &sig)) {
    reply(from, seq, static_cast<int>(Status::method_not_found));
    return true;
  }

  int64_t req = next_request_++;
  // A timeout that is absent, zero or negative leaves the call without a deadline; it then ends
  // only by a result or by either side leaving.
  PendingCall call{from, seq, it->second.owner, timeout_ms > 0, now};
  // The cap also keeps a huge timeout from overflowing the clock arithmetic: 100,000,000 ms
  // becomes 86,400,000 before it is added.
  if (call.has_deadline)
    call.deadline = now + std::chrono::milliseconds(std::min(timeout_ms, max_timeout_ms));
  pending_[req] = call;

  platform::JsonPtr invoke(json_object_new_object());
  json_object_object_add(invoke.get(), "type", json_object_new_string("invoke"));
  json_object_object_add(invoke.get(), "req", json_object_new_int64(req));
  json_object_object_add(invoke.get(), "object", json_object_new_string(it->first.c_str()));
  json_object_object_add(invoke.get(), "method", json_object_new_string(method.c_str()));
  json_object_object_add(invoke.get(), "args",
                         args ? json_object_get(args) : json_object_new_object());
  // The owner sees the router's request number, not the caller's sequence number, since different
  // callers may use the same one.
  send_(it->second.owner, invoke.get());
  return true;
}

bool BusRouter::handle_result(ClientId from, json_object *msg) {
  int64_t req = 0, status = 0;
  json_object *data = nullptr;
  // The status is range-checked as 64 bits because it is narrowed to int for the reply below.
  if (!wire::get_int(msg, "req", &req) || !wire::get_int(msg, "status", &status) ||
      !wire::get_optional_object(msg, "data", &data) || status < 0 || status > INT_MAX)
    return false;
  auto it = pending_.find(req);
  // Unknown or foreign requests are late answers (timed out, caller gone).
  if (it == pending_.end() || it->second.provider != from) return true;
  // Copied out first, as erasing the entry invalidates the iterator.
  PendingCall call = it->second;
  pending_.erase(it);
  platform::JsonPtr extra;
  // Data sent along with a failure status is discarded; the caller gets the status alone.
  if (data && status == 0) {
    extra.reset(json_object_new_object());
    json_object_object_add(extra.get(), "data", json_object_get(data));
  }
  reply(call.caller, call.caller_seq, static_cast<int>(status), std::move(extra));
  return true;
}

void BusRouter::remove_client(ClientId client) {
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (it->second.owner == client) {
      it = objects_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<PendingCall> orphaned;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Testing the caller first means a client that called its own object is simply forgotten, with
    // no reply queued to a client that is gone.
    if (it->second.caller == client) {
      it = pending_.erase(it);
    } else if (it->second.provider == client) {
      orphaned.push_back(it->second);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // The provider left without answering.
  for (const PendingCall &call : orphaned)
    reply(call.caller, call.caller_seq, static_cast<int>(Status::no_data));
}

void BusRouter::expire(Clock::time_point now) {
  std::vector<PendingCall> expired;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // The comparison includes equality, so waking exactly at the time next_deadline() gave does
    // expire that call.
    if (it->second.has_deadline && it->second.deadline <= now) {
      expired.push_back(it->second);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (const PendingCall &call : expired)
    reply(call.caller, call.caller_seq, static_cast<int>(Status::timeout));
}

// Scans every pending call, since they are ordered by request number and not by deadline. *when is
// left untouched when the result is false.
bool BusRouter::next_deadline(Clock::time_point *when) const {
  bool any = false;
  for (const auto &entry : pending_) {
    if (!entry.second.has_deadline) continue;
    if (!any || entry.second.deadline < *when) *when = entry.second.deadline;
    any = true;
  }
  return any;
}

}  // namespace ubus
