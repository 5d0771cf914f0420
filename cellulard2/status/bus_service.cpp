#include "bus_service.h"

#include <fcntl.h>
#include <libubus.h>
#include <unistd.h>

#include <mutex>

#include "log.h"
#include "status_table.h"

namespace {

// Everything below belongs to the bus thread, except the stop pipe.
const char *bus_socket = nullptr;
std::atomic<bool> *ready_flag = nullptr;
ubus_context *bus = nullptr;
bool connect_failure_reported = false;
uloop_timeout connect_timer = {};
uloop_fd stop_watch = {};
blob_buf reply = {};

int serve_status(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                 blob_attr *) {
  static char text[8192];
  if (status_table_reply(text, sizeof text) != status_json_ok) return UBUS_STATUS_UNKNOWN_ERROR;
  if (blob_buf_init(&reply, 0) != 0 || blobmsg_add_string(&reply, "message", text) != 0)
    return UBUS_STATUS_UNKNOWN_ERROR;
  return ubus_send_reply(ctx, req, reply.head);
}

const ubus_method cellular_methods[] = {UBUS_METHOD_NOARG("status", serve_status)};
ubus_object_type cellular_type = UBUS_OBJECT_TYPE("cellular", cellular_methods);
ubus_object cellular_object = {
    "cellular", 0, nullptr, &cellular_type, cellular_methods, ARRAY_SIZE(cellular_methods)};

// Another thread asks the loop to end through this pipe; made once, by
// whichever side comes first.
int stop_pipe[2] = {-1, -1};
std::once_flag stop_pipe_made;
void make_stop_pipe() {
  std::call_once(stop_pipe_made, [] {
    if (pipe2(stop_pipe, O_CLOEXEC) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  });
}

void on_stop(uloop_fd *watch, unsigned int) {
  char drained[16];
  while (read(watch->fd, drained, sizeof drained) > 0) {
  }
  uloop_end();
}

void connect_and_register(uloop_timeout *) {
  ubus_free(bus);  // the context of a lost connection
  bus = ubus_connect(bus_socket);
  if (!bus) {
    if (!connect_failure_reported)
      log_line("cannot connect to the bus: %s; retrying",
               ubus_strerror(UBUS_STATUS_CONNECTION_FAILED));
    connect_failure_reported = true;
    uloop_timeout_set(&connect_timer, 500);
    return;
  }
  int status = ubus_add_object(bus, &cellular_object);
  if (status != UBUS_STATUS_OK) {
    log_line("cannot register object cellular: %s", ubus_strerror(status));
    ubus_free(bus);
    bus = nullptr;
    uloop_timeout_set(&connect_timer, 1000);
    return;
  }
  bus->connection_lost = [](ubus_context *) {
    log_line("lost the bus; reconnecting");
    uloop_timeout_set(&connect_timer, 0);
  };
  ubus_add_uloop(bus);
  log_line("serving cellular status on the bus");
  connect_failure_reported = false;
  if (ready_flag) *ready_flag = true;
}

}  // namespace

void run_bus_service(const char *socket_path, std::atomic<bool> *ready) {
  bus_socket = socket_path;
  ready_flag = ready;
  make_stop_pipe();
  if (stop_pipe[0] < 0 || uloop_init() != 0) {
    log_line("cannot start the bus thread's event loop");
    return;
  }
  stop_watch.fd = stop_pipe[0];
  stop_watch.cb = on_stop;
  uloop_fd_add(&stop_watch, ULOOP_READ);
  connect_timer.cb = connect_and_register;
  uloop_timeout_set(&connect_timer, 0);
  uloop_run();
  uloop_timeout_cancel(&connect_timer);
  uloop_fd_delete(&stop_watch);
  ubus_free(bus);
  bus = nullptr;
  uloop_done();
  blob_buf_free(&reply);
}

void stop_bus_service() {
  make_stop_pipe();
  if (stop_pipe[1] >= 0 && write(stop_pipe[1], "x", 1) < 0) log_line("cannot stop the bus thread");
}
