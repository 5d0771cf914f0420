// The bus client library's C interface over the stand-in's C++ client:
// a context wraps one connection, method tables become handlers that turn
// JSON arguments into blobs and blob replies back into JSON.
#include <libubus.h>

#include <platform/json.h>
#include <ubus/client.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "blob_json.h"

struct ContextImpl {
  std::unique_ptr<ubus::Connection> connection;
};

namespace {

struct Reply {
  platform::JsonPtr data;
  bool sent = false;
};

ubus::Connection *connection_of(ubus_context *ctx) {
  return ctx && ctx->impl ? static_cast<ContextImpl *>(ctx->impl)->connection.get() : nullptr;
}

int status_code(ubus::Status status) { return static_cast<int>(status); }

// Exceptions (out of memory in the C++ client) must not cross into C callers.
template <typename Body>
int guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return UBUS_STATUS_UNKNOWN_ERROR;
  }
}

void on_socket(uloop_fd *sock, unsigned int) {
  // sock is the context's first member.
  ubus_context *ctx = reinterpret_cast<ubus_context *>(sock);
  ubus::Status status = ubus::Status::unknown_error;
  try {
    status = connection_of(ctx)->serve_once();
  } catch (...) {
    return;  // a call could not be served; the connection itself is fine
  }
  if (status != ubus::Status::connection_failed) return;
  uloop_fd_delete(&ctx->sock);
  if (ctx->connection_lost)
    ctx->connection_lost(ctx);
  else
    uloop_end();
}

ubus::Status serve_call(ubus_context *ctx, ubus_object *obj, const ubus_method *method,
                        const std::string &name, json_object *args, json_object **reply) {
  blob_buf arguments = {};
  if (blob_buf_init(&arguments, 0) != 0 || !add_json_members(&arguments, args)) {
    blob_buf_free(&arguments);
    return ubus::Status::unknown_error;
  }
  Reply sent;
  ubus_request_data request = {&sent};
  int status = method->handler ? method->handler(ctx, obj, &request, name.c_str(), arguments.head)
                               : UBUS_STATUS_METHOD_NOT_FOUND;
  blob_buf_free(&arguments);
  *reply = sent.data.release();
  return status < 0 ? ubus::Status::unknown_error : static_cast<ubus::Status>(status);
}

}  // namespace

extern "C" {

ubus_context *ubus_connect(const char *path) {
  try {
    std::unique_ptr<ubus::Connection> connection =
        ubus::connect(path ? path : ubus::default_socket);
    if (!connection) return nullptr;
    auto *ctx = new ubus_context();
    ctx->sock.fd = connection->fd();
    ctx->sock.cb = on_socket;
    ctx->impl = new ContextImpl{std::move(connection)};
    return ctx;
  } catch (...) {
    return nullptr;
  }
}

void ubus_free(ubus_context *ctx) {
  if (!ctx) return;
  if (ctx->sock.registered) uloop_fd_delete(&ctx->sock);
  delete static_cast<ContextImpl *>(ctx->impl);
  delete ctx;
}

void ubus_add_uloop(ubus_context *ctx) {
  // The C++ client reads whole messages with blocking reads once poll()
  // said the socket is readable.
  uloop_fd_add(&ctx->sock, ULOOP_READ | ULOOP_BLOCKING);
}

int ubus_add_object(ubus_context *ctx, ubus_object *obj) {
  ubus::Connection *connection = connection_of(ctx);
  if (!connection) return UBUS_STATUS_CONNECTION_FAILED;
  if (!obj || !obj->name) return UBUS_STATUS_INVALID_ARGUMENT;
  const ubus_method *methods = obj->methods;
  int count = obj->n_methods;
  if (!methods && obj->type) {
    methods = obj->type->methods;
    count = obj->type->n_methods;
  }
  return guarded([&]() -> int {
    std::vector<ubus::Method> table;
    for (int i = 0; i < count; i++) {
      const ubus_method *method = &methods[i];
      if (!method->name) return UBUS_STATUS_INVALID_ARGUMENT;
      ubus::Method served;
      served.name = method->name;
      served.handler = [ctx, obj, method](const std::string &name, json_object *args,
                                          json_object **reply) {
        return serve_call(ctx, obj, method, name, args, reply);
      };
      for (int p = 0; p < method->n_policy; p++)
        if (method->policy[p].name)
          served.args.emplace_back(method->policy[p].name,
                                   static_cast<ubus::ArgType>(method->policy[p].type));
      table.push_back(std::move(served));
    }
    ubus::Status status = connection->add_object(obj->name, std::move(table));
    if (status == ubus::Status::ok) status = connection->lookup(obj->name, &obj->id);
    return status_code(status);
  });
}

int ubus_lookup_id(ubus_context *ctx, const char *path, uint32_t *id) {
  ubus::Connection *connection = connection_of(ctx);
  if (!connection) return UBUS_STATUS_CONNECTION_FAILED;
  if (!path || !id) return UBUS_STATUS_INVALID_ARGUMENT;
  return guarded([&] { return status_code(connection->lookup(path, id)); });
}

int ubus_invoke(ubus_context *ctx, uint32_t obj, const char *method, blob_attr *msg,
                ubus_data_handler_t cb, void *priv, int timeout) {
  ubus::Connection *connection = connection_of(ctx);
  if (!connection) return UBUS_STATUS_CONNECTION_FAILED;
  if (!method) return UBUS_STATUS_INVALID_ARGUMENT;
  platform::JsonPtr args(msg ? table_to_json(msg) : nullptr);
  if (msg && !args) return UBUS_STATUS_INVALID_ARGUMENT;
  json_object *got = nullptr;
  int status = guarded([&] {
    return status_code(
        connection->invoke_id(obj, method, args.get(), &got, timeout > 0 ? timeout : 0));
  });
  platform::JsonPtr data(got);
  if (status == UBUS_STATUS_OK && data && cb) {
    blob_buf reply = {};
    if (blob_buf_init(&reply, 0) == 0 && add_json_members(&reply, data.get())) {
      ubus_request request = {priv};
      cb(&request, UBUS_MSG_DATA, reply.head);
    } else {
      status = UBUS_STATUS_UNKNOWN_ERROR;
    }
    blob_buf_free(&reply);
  }
  return status;
}

int ubus_send_reply(ubus_context *, ubus_request_data *req, blob_attr *msg) {
  if (!req || !req->impl || !msg) return UBUS_STATUS_INVALID_ARGUMENT;
  Reply *reply = static_cast<Reply *>(req->impl);
  if (reply->sent) return UBUS_STATUS_NOT_SUPPORTED;
  reply->data.reset(table_to_json(msg));
  if (!reply->data) return UBUS_STATUS_INVALID_ARGUMENT;
  reply->sent = true;
  return UBUS_STATUS_OK;
}

const char *ubus_strerror(int error) {
  if (error < 0 || error >= __UBUS_STATUS_LAST) return "Unknown error";
  return ubus::status_text(static_cast<ubus::Status>(error));
}

}  // extern "C"
