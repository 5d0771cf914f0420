// One network interface of the configuration and its run-time state, with
// its bus object `network.interface.NAME` (status, up, down, notify_proto).
//
// States: down -> setup (the protocol is bringing the link up) -> up, and
// teardown on the way back to down. With a handler script, setup runs the
// script's setup action; the link is up once the handler reports it
// (proto_send_update). Setup fails when the script ends without the link up
// and without a protocol command (proto_run_command) still running, or
// takes longer than the setup timeout. The link is lost when the protocol
// command ends or the handler reports it down. Every way down runs the
// script's teardown action, then stops what is left of the protocol command.
//
// Restarts: after a failure or a lost link the interface is set up again
// after the restart delay, unless the handler blocked restarts
// (proto_block_restart) or marked it unavailable (proto_set_available). A
// blocked interface stays down until `up` (ifup); an unavailable one until
// it is marked available. Error codes the handler reports (proto_notify_error)
// are kept for `status` until the next `up`, a changed configuration or a
// link that comes up.
#pragma once

#include "bus_object.h"
#include "child_process.h"
#include "link_state.h"
#include "network_config.h"
#include "proto_handler.h"
#include "proto_message.h"

#include <platform/event_loop.h>
#include <json-c/json.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace netifd {

struct ManagerSettings {
  std::string bus_socket = "/var/run/ubus/ubus.sock";
  std::string config_dir = "/etc/config";
  std::string proto_dir = "/lib/netifd/proto";
  double setup_timeout = 120;    // seconds a handler's setup action may run
  double teardown_timeout = 10;  // seconds a handler's teardown action may run
  double restart_delay = 5;      // seconds between a failure and the next setup
  double kill_grace = 5;         // seconds from SIGTERM to SIGKILL
  double scan_timeout = 5;       // seconds a handler may take to describe itself
};

// What every interface shares with the manager.
struct InterfaceContext {
  platform::EventLoop &loop;
  const ManagerSettings &settings;
  const ProtoRegistry &protos;
};

class Interface {
 public:
  // The interface starts down; reconfigure() or up() bring it up.
  Interface(InterfaceContext &context, InterfaceConfig config);
  ~Interface();
  Interface(const Interface &) = delete;
  Interface &operator=(const Interface &) = delete;

  const std::string &name() const { return config_.name; }

  // Someone wants it up (bus `up`, ifup): clears a blocked restart and the
  // errors, and sets it up unless it is up already.
  void up();
  // Someone wants it down (bus `down`, ifdown): no restarts until up().
  void down();
  // A configuration read at start or reload. A changed one (or `restart`)
  // starts afresh: down if it is running, then up when its `auto` allows.
  // An unchanged one is left as it is, only set up when it is down while
  // wanted (for instance because its handler was missing until now).
  void reconfigure(InterfaceConfig config, bool restart);
  // Takes it down for good; `gone` runs from the loop once nothing of it is
  // left running. A reconfigure() before that keeps it.
  void remove(std::function<void()> gone);
  // Stops every program it runs (SIGTERM, SIGKILL after `grace`), without
  // its handler's teardown: the manager is ending.
  void terminate(double grace);
  bool has_running_programs() const;

  // The `status` reply; with the member "interface" first for `dump`.
  json_object *status(bool with_name) const;

 private:
  enum class State { down, setup, up, teardown };

  ubus::Status notify(json_object *args);
  bool available() const;
  void try_start();
  void start_script_setup(const ProtoHandler &handler);
  std::vector<std::string> handler_argv(const char *action) const;
  void bring_up(const LinkState &link);
  void setup_ended(int wait_status);
  void task_ended(int wait_status);
  void begin_teardown(bool failure);
  void check_teardown_done();
  void teardown_done();
  void schedule_retry();
  void add_errors(const std::vector<std::string> &codes);
  void cancel_timer(int &timer);

  InterfaceContext &ctx_;
  InterfaceConfig config_;
  State state_ = State::down;
  bool wanted_ = false;  // brought up at start, by up(), or restarted after failures
  bool restart_blocked_ = false;
  bool failed_ = false;  // the teardown under way follows a failure
  bool removing_ = false;
  bool terminating_ = false;              // the manager is ending: start nothing more
  std::optional<bool> marked_available_;  // what proto_set_available said last
  std::function<void()> gone_;
  std::vector<std::string> errors_;
  LinkState link_;
  double up_since_ = 0;
  ProtoHandler running_;  // the handler of the current run
  ChildProcess setup_, teardown_, task_;
  int setup_timer_ = 0, teardown_timer_ = 0, retry_timer_ = 0, gone_timer_ = 0;
  std::unique_ptr<BusObject> object_;
};

}  // namespace netifd
