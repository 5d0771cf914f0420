// The bus client library: connect to the bus daemon, serve objects with
// method tables, call other objects, all from the event loop.
//
//   static int serve_status(struct ubus_context *ctx, struct ubus_object *obj,
//                           struct ubus_request_data *req, const char *method,
//                           struct blob_attr *msg) {
//     blob_buf_init(&b, 0);
//     blobmsg_add_string(&b, "message", text);
//     return ubus_send_reply(ctx, req, b.head);   // then the handler's status
//   }
//   static const struct ubus_method methods[] = { UBUS_METHOD_NOARG("status", serve_status) };
//   static struct ubus_object_type type = UBUS_OBJECT_TYPE("cellular", methods);
//   static struct ubus_object object = { .name = "cellular", .type = &type,
//                                        .methods = methods, .n_methods = ARRAY_SIZE(methods) };
//
//   uloop_init();
//   struct ubus_context *ctx = ubus_connect(NULL);   // NULL: the default socket
//   ubus_add_object(ctx, &object);
//   ubus_add_uloop(ctx);
//   uloop_run();
//   ubus_free(ctx);
//   uloop_done();
//
// Errors: every int-returning function gives a UBUS_STATUS_* code, 0 for
// success; ubus_strerror() names it. A method handler's return value is the
// status the caller sees; data sent with ubus_send_reply() reaches the
// caller only together with UBUS_STATUS_OK.
//
// Lifetimes: the library keeps pointers to the objects, their types, method
// tables and policies, which must stay in place until ubus_free(). A
// handler's MSG and REQ are valid during the handler only; a reply is sent
// when the handler returns (no deferred replies). The MSG a data callback
// of ubus_invoke() gets is valid during the callback only. Blob buffers
// passed in stay the caller's.
//
// Threads: a context belongs to the thread that runs its event loop (see
// <libubox/uloop.h>); handlers run in that thread, from uloop callbacks, and
// also while that thread waits in ubus_invoke() or ubus_lookup_id() (so a
// handler may itself call other objects, or its own). Several threads may
// each hold a context when at most one of them runs the loop.
//
// Connection loss: the context's socket callback notices it, stops watching
// the socket and calls ctx->connection_lost; without one, it ends the loop
// (uloop_end()). The context is then useless but must still be freed with
// ubus_free(), never from inside connection_lost.
#pragma once

#include <stdint.h>

#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
#include <libubox/utils.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ubus_msg_status {
  UBUS_STATUS_OK,
  UBUS_STATUS_INVALID_COMMAND,
  UBUS_STATUS_INVALID_ARGUMENT,
  UBUS_STATUS_METHOD_NOT_FOUND,
  UBUS_STATUS_NOT_FOUND,
  UBUS_STATUS_NO_DATA,
  UBUS_STATUS_PERMISSION_DENIED,
  UBUS_STATUS_TIMEOUT,
  UBUS_STATUS_NOT_SUPPORTED,
  UBUS_STATUS_UNKNOWN_ERROR,
  UBUS_STATUS_CONNECTION_FAILED,
  __UBUS_STATUS_LAST
};

// The TYPE a data callback of ubus_invoke() gets with the reply.
#define UBUS_MSG_DATA 2

struct ubus_context;
struct ubus_object;
struct ubus_request;
struct ubus_request_data;

typedef int (*ubus_handler_t)(struct ubus_context *ctx, struct ubus_object *obj,
                              struct ubus_request_data *req, const char *method,
                              struct blob_attr *msg);
typedef void (*ubus_data_handler_t)(struct ubus_request *req, int type, struct blob_attr *msg);
typedef void (*ubus_connect_handler_t)(struct ubus_context *ctx);

// One method: its name, handler, and the arguments it takes (shown by
// `ubus list -v`; the handler checks them itself with blobmsg_parse()).
struct ubus_method {
  const char *name;
  ubus_handler_t handler;
  const struct blobmsg_policy *policy;
  int n_policy;
};

struct ubus_object_type {
  const char *name;
  uint32_t id;
  const struct ubus_method *methods;
  int n_methods;
};

struct ubus_object {
  const char *name;  // the name it is called by
  uint32_t id;       // set by ubus_add_object()
  const char *path;  // unused
  struct ubus_object_type *type;
  const struct ubus_method *methods;  // null: the type's methods
  int n_methods;
};

#define UBUS_METHOD(_name, _handler, _policy) \
  { _name, _handler, _policy, ARRAY_SIZE(_policy) }
#define UBUS_METHOD_NOARG(_name, _handler) \
  { _name, _handler, NULL, 0 }
#define UBUS_OBJECT_TYPE(_name, _methods) \
  { _name, 0, _methods, ARRAY_SIZE(_methods) }

struct ubus_context {
  struct uloop_fd sock;                    // the connection; watched by ubus_add_uloop()
  ubus_connect_handler_t connection_lost;  // see the top of this file
  void *impl;                              // private to the library
};

// What a data callback learns about its call.
struct ubus_request {
  void *priv;  // the PRIV given to ubus_invoke()
};

// A call being served; private to the library.
struct ubus_request_data {
  void *impl;
};

// Connects to the bus daemon at PATH (NULL: /var/run/ubus/ubus.sock).
// Returns null when that fails.
struct ubus_context *ubus_connect(const char *path);
// Closes the connection (its objects leave the bus), stops watching its
// socket and frees CTX. Null does nothing.
void ubus_free(struct ubus_context *ctx);
// Serves the connection from the event loop.
void ubus_add_uloop(struct ubus_context *ctx);

// Registers OBJ under OBJ->name and sets OBJ->id. UBUS_STATUS_INVALID_ARGUMENT
// when the name is taken or empty, or a method has no name.
int ubus_add_object(struct ubus_context *ctx, struct ubus_object *obj);

// The id of the object named PATH; UBUS_STATUS_NOT_FOUND when nobody
// provides it.
int ubus_lookup_id(struct ubus_context *ctx, const char *path, uint32_t *id);

// Calls METHOD of the object with id OBJ with the table MSG (NULL: no
// arguments) and waits up to TIMEOUT milliseconds (0: no limit). On
// success CB (when not NULL) runs once with UBUS_MSG_DATA and the reply's
// outer table, unless the method sent no data. Returns the call's status;
// UBUS_STATUS_NOT_FOUND when the object with that id is gone, even when
// another object took its name since.
int ubus_invoke(struct ubus_context *ctx, uint32_t obj, const char *method, struct blob_attr *msg,
                ubus_data_handler_t cb, void *priv, int timeout);

// Sets the reply of the call REQ to the table MSG (a blob buffer's head).
// One reply per call: a second one fails with UBUS_STATUS_NOT_SUPPORTED and
// the first stays. UBUS_STATUS_INVALID_ARGUMENT when MSG is not a well
// formed table.
int ubus_send_reply(struct ubus_context *ctx, struct ubus_request_data *req, struct blob_attr *msg);

// "Success", "Invalid command", "Invalid argument", "Method not found",
// "Not found", "No response", "Permission denied", "Request timed out",
// "Operation not supported", "Unknown error", "Connection failed"; other
// numbers give "Unknown error".
const char *ubus_strerror(int error);

#ifdef __cplusplus
}
#endif
