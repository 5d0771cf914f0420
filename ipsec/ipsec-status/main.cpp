// ipsec-status: the IPsec daemon's status texts on the bus.
//
//   ipsec-status [-s SOCKET]
//
// Object `ipsec-status`: `status` replies {"message": the output of
// "ipsec status"}, at most 4,023 characters; `statusall` the same for
// "ipsec statusall", at most 4,095. Arguments are ignored.
#include <libubus.h>
#include <unistd.h>

#include <cstdio>

#include "command_output.h"

namespace {

constexpr size_t status_limit = 4023;
constexpr size_t statusall_limit = 4095;

blob_buf reply = {};

int reply_with_output(ubus_context *ctx, ubus_request_data *req, const char *command,
                      size_t limit) {
  std::string text = command_output(command, limit);
  blob_buf_init(&reply, 0);
  blobmsg_add_string(&reply, "message", text.c_str());
  return ubus_send_reply(ctx, req, reply.head);
}

int serve_status(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                 blob_attr *) {
  return reply_with_output(ctx, req, "ipsec status", status_limit);
}

int serve_statusall(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                    blob_attr *) {
  return reply_with_output(ctx, req, "ipsec statusall", statusall_limit);
}

const ubus_method methods[] = {
    UBUS_METHOD_NOARG("status", serve_status),
    UBUS_METHOD_NOARG("statusall", serve_statusall),
};
ubus_object_type object_type = UBUS_OBJECT_TYPE("ipsec-status", methods);
ubus_object object = {"ipsec-status", 0, nullptr, &object_type, methods, ARRAY_SIZE(methods)};

}  // namespace

int main(int argc, char **argv) {
  const char *socket_path = nullptr;
  int option;
  while ((option = getopt(argc, argv, "s:")) != -1) {
    if (option != 's') {
      fprintf(stderr, "usage: %s [-s SOCKET]\n", argv[0]);
      return 1;
    }
    socket_path = optarg;
  }

  uloop_init();
  ubus_context *ctx = ubus_connect(socket_path);
  if (!ctx) {
    fprintf(stderr, "Failed to connect to ubus\n");
    return 1;
  }
  int status = ubus_add_object(ctx, &object);
  if (status != UBUS_STATUS_OK)
    fprintf(stderr, "Failed to add object: %s\n", ubus_strerror(status));
  ubus_add_uloop(ctx);
  // Runs until SIGTERM or until the bus goes away (the service manager
  // then starts the program again, and it connects afresh).
  bool bus_lost = uloop_run() <= 0;
  if (bus_lost) fprintf(stderr, "Lost the connection to ubus\n");
  ubus_free(ctx);
  uloop_done();
  blob_buf_free(&reply);
  return bus_lost ? 1 : 0;
}
