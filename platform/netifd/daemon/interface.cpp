/*
 * Moves one interface between down, setup, up and teardown, driven by bus calls, configuration
 * changes, notices from the protocol handler and the ends of its programs. try_start() is the way
 * out of down: a script handler is started and later reports the link through notify(), while a
 * built-in protocol brings it up at once. begin_teardown() leads back, and teardown_done() follows
 * when the setup, teardown and protocol command programs have all ended. That step then starts
 * again, schedules a retry, stays down or reports the removal.
 */
#include "interface.h"

#include "builtin_protos.h"
#include "netifd_log.h"

#include <platform/json.h>
#include <platform/spawn.h>

#include <algorithm>
#include <cstdlib>

namespace netifd {
namespace {

// A handler may report many codes; the status keeps a bounded list.
constexpr size_t max_errors = 32;

// %g drops needless zeros: 5.0 gives "5 s" and 0.5 gives "0.5 s".
std::string seconds_text(double seconds) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g s", seconds);
  return buf;
}

}  // namespace

Interface::Interface(InterfaceContext &context, InterfaceConfig config)
    : ctx_(context),
      config_(std::move(config)),
      setup_(context.loop, config_.name + ": "),
      teardown_(context.loop, config_.name + ": "),
      task_(context.loop, config_.name + ": ") {
  // Wraps an action without arguments as a bus method. It answers ok as soon as the action
  // returns, so a caller learns from status whether the interface really came up.
  auto method = [this](void (Interface::*action)()) {
    return [this, action](const std::string &, json_object *, json_object **) {
      (this->*action)();
      return ubus::Status::ok;
    };
  };
  std::vector<ubus::Method> methods = {
      {"status",
       [this](const std::string &, json_object *, json_object **reply) {
         *reply = status(false);
         return ubus::Status::ok;
       }},
      {"up", method(&Interface::up)},
      {"down", method(&Interface::down)},
      {"notify_proto",
       [this](const std::string &, json_object *args, json_object **) { return notify(args); },
       {{"action", ubus::ArgType::string}}},
  };
  // The methods hold this, so the interface must stay at its address as long as the object exists.
  object_ = std::make_unique<BusObject>(ctx_.loop, ctx_.settings.bus_socket,
                                        "network.interface." + config_.name, std::move(methods));
}

// The timers' callbacks hold this and must not fire after it is gone.
Interface::~Interface() {
  for (int *timer : {&setup_timer_, &teardown_timer_, &retry_timer_, &gone_timer_})
    cancel_timer(*timer);
}

// Zero means that no timer is pending, which reconfigure() relies on when it tests retry_timer_.
void Interface::cancel_timer(int &timer) {
  if (timer) ctx_.loop.cancel_timer(timer);
  timer = 0;
}

// What the handler last announced wins over its description, until the protocol changes.
bool Interface::available() const {
  if (marked_available_) return *marked_available_;
  const ProtoHandler *handler = ctx_.protos.find(config_.proto);
  return handler && handler->available;
}

// Clears whatever held the interface back: a blocked restart, an earlier failure and a waiting
// retry. During a teardown try_start() does nothing, but wanted_ makes teardown_done() start it
// afterwards.
void Interface::up() {
  wanted_ = true;
  restart_blocked_ = false;
  failed_ = false;
  errors_.clear();
  cancel_timer(retry_timer_);
  try_start();
}

void Interface::down() {
  wanted_ = false;
  cancel_timer(retry_timer_);
  // In a teardown already under way, clearing wanted_ is enough to keep it from starting again.
  if (state_ == State::setup || state_ == State::up) begin_teardown(false);
}

// Takes over a new configuration, and also takes back a removal that has not been reported yet. An
// unchanged interface that is running is left alone unless a restart is asked for; otherwise it is
// torn down, and teardown_done() starts it with the new settings.
void Interface::reconfigure(InterfaceConfig config, bool restart) {
  removing_ = false;
  gone_ = nullptr;
  cancel_timer(gone_timer_);
  bool changed = config != config_;
  if (config.proto != config_.proto) marked_available_.reset();
  config_ = std::move(config);
  if (!changed && !restart) {
    // A start that was not possible before may be now, but a pending retry keeps its delay.
    if (state_ == State::down && !retry_timer_) try_start();
    return;
  }
  // The configuration's autostart replaces what up() or down() asked for last.
  wanted_ = config_.autostart;
  restart_blocked_ = false;
  failed_ = false;
  errors_.clear();
  cancel_timer(retry_timer_);
  if (state_ == State::down)
    try_start();
  else
    begin_teardown(false);
}

// Reports through gone once everything has ended. Even an interface that is already down goes
// through teardown_done(), which makes the call from a timer.
void Interface::remove(std::function<void()> gone) {
  removing_ = true;
  wanted_ = false;
  gone_ = std::move(gone);
  cancel_timer(retry_timer_);
  if (state_ == State::down)
    teardown_done();
  else
    begin_teardown(false);
}

// Stops the programs without running the handler's teardown script. terminating_ stays set, so
// try_start() does nothing from here on; has_running_programs() tells when the last program has
// ended.
void Interface::terminate(double grace) {
  terminating_ = true;
  wanted_ = false;
  for (int *timer : {&setup_timer_, &teardown_timer_, &retry_timer_}) cancel_timer(*timer);
  setup_.stop(grace);
  teardown_.stop(grace);
  task_.stop(grace);
}

bool Interface::has_running_programs() const {
  return setup_.running() || teardown_.running() || task_.running();
}

void Interface::try_start() {
  // All conditions are checked here, so callers can simply call this whenever one of them may have
  // changed.
  if (state_ != State::down || removing_ || terminating_ || !wanted_ || restart_blocked_) return;
  const ProtoHandler *handler = ctx_.protos.find(config_.proto);
  if (!handler) {
    log_message(3, config_.name + ": no handler for protocol " + config_.proto);
    return;
  }
  if (!available()) return;
  cancel_timer(retry_timer_);
  // A copy, so that the teardown uses the same script as the setup even if the list of handlers
  // changes meanwhile.
  running_ = *handler;
  if (!running_.script.empty()) {
    start_script_setup(running_);
    return;
  }
  BuiltinResult result = run_builtin_proto(config_);
  if (!result.errors.empty()) {
    // A configuration fault: retrying would fail the same way.
    add_errors(result.errors);
    return;
  }
  // bring_up() needs this state: from down, its begin_teardown() would return without doing
  // anything.
  state_ = State::setup;
  bring_up(result.link);
}

// The script sees its protocol name as $1, the action as $2, the interface as $3, the
// configuration as JSON in $4 and the device in $5. The last is empty, not left out, for a handler
// that uses no device.
std::vector<std::string> Interface::handler_argv(const char *action) const {
  platform::JsonPtr config(handler_config(config_, running_));
  std::string config_text = json_object_to_json_string_ext(config.get(), JSON_C_TO_STRING_PLAIN);
  return {"/bin/sh",
          running_.script,
          running_.name,
          action,
          config_.name,
          config_text,
          running_.no_device ? "" : config_.device()};
}

void Interface::start_script_setup(const ProtoHandler &handler) {
  if (!setup_.start(handler_argv("setup"), ctx_.settings.proto_dir,
                    [this](int status) { setup_ended(status); })) {
    log_message(3, config_.name + ": cannot start the " + handler.name + " handler");
    // The state is still down and nothing runs, so there is nothing to tear down before the retry.
    schedule_retry();
    return;
  }
  state_ = State::setup;
  log_message(6, config_.name + ": setting up (" + handler.name + ")");
  // Cancelled when the setup program ends or a teardown begins.
  setup_timer_ = ctx_.loop.add_timer(ctx_.settings.setup_timeout, [this]() {
    setup_timer_ = 0;
    log_message(3, config_.name + ": setup did not finish within " +
                       seconds_text(ctx_.settings.setup_timeout));
    begin_teardown(true);
  });
}

void Interface::bring_up(const LinkState &link) {
  // The handler may have announced during setup that it is not available. That does not count as a
  // failure, so no retry is scheduled; an "available" notice starts it again.
  if (!available()) {
    begin_teardown(false);
    return;
  }
  bool was_up = state_ == State::up;
  link_ = link;
  if (was_up) return;  // a renewal: new addresses, same uptime
  state_ = State::up;
  up_since_ = platform::EventLoop::now();
  // Errors of earlier attempts no longer matter once the link is up.
  errors_.clear();
  log_message(5, config_.name + ": up" + (link.l3_device.empty() ? "" : " on " + link.l3_device));
}

// The end of the setup program is a failure only if the link is not up and no protocol command is
// running that could still bring it up. The exit status serves just for the log.
void Interface::setup_ended(int wait_status) {
  cancel_timer(setup_timer_);
  if (state_ == State::teardown) {
    // This may have been the last program the teardown was waiting for.
    check_teardown_done();
    return;
  }
  if (state_ != State::setup) return;  // up: the handler's work is done
  if (!available()) {
    log_message(5, config_.name + ": not available");
    begin_teardown(false);
  } else if (!task_.running()) {
    log_message(3, config_.name + ": setup ended (" + platform::exit_text(wait_status) +
                       ") without the link up");
    begin_teardown(true);
  }
}

// The command is meant to last as long as the link, so its end during setup or up counts as a
// failure even with exit status 0.
void Interface::task_ended(int wait_status) {
  if (state_ == State::teardown) {
    check_teardown_done();
    return;
  }
  if (state_ != State::setup && state_ != State::up) return;
  log_message(3,
              config_.name + ": protocol command ended (" + platform::exit_text(wait_status) + ")");
  begin_teardown(true);
}

// With failure set, the next start waits for the restart delay; without it, a wanted interface
// starts again as soon as it is down. A call during a teardown is ignored, so the first reason
// stands.
void Interface::begin_teardown(bool failure) {
  if (state_ == State::down || state_ == State::teardown) return;
  state_ = State::teardown;
  failed_ = failure;
  link_ = LinkState{};
  cancel_timer(setup_timer_);
  setup_.stop(ctx_.settings.kill_grace);
  if (!running_.script.empty() && !terminating_) {
    if (teardown_.start(handler_argv("teardown"), ctx_.settings.proto_dir,
                        [this](int) { check_teardown_done(); })) {
      teardown_timer_ = ctx_.loop.add_timer(ctx_.settings.teardown_timeout, [this]() {
        teardown_timer_ = 0;
        log_message(3, config_.name + ": teardown did not finish within " +
                           seconds_text(ctx_.settings.teardown_timeout));
        teardown_.stop(ctx_.settings.kill_grace);
      });
    } else {
      log_message(3, config_.name + ": cannot start the " + running_.name + " handler's teardown");
    }
  }
  // Needed here as well: a built-in protocol has no program whose end would call this, so it goes
  // down within the same call.
  check_teardown_done();
}

// Runs again after each program's end until none is left. The order is fixed: the teardown script
// ends first, then the protocol command is stopped, then the setup program is waited for.
void Interface::check_teardown_done() {
  if (state_ != State::teardown || teardown_.running()) return;
  cancel_timer(teardown_timer_);
  // The handler's teardown usually stops the command itself; what is left
  // is stopped here, and this runs again when it has ended.
  if (task_.running()) {
    task_.stop(ctx_.settings.kill_grace);
    return;
  }
  // It was told to stop in begin_teardown(), and setup_ended() comes back here.
  if (setup_.running()) return;
  teardown_done();
}

void Interface::teardown_done() {
  // remove() also calls this for an interface that is already down, which is not worth a log line.
  if (state_ != State::down) log_message(5, config_.name + ": down");
  state_ = State::down;
  link_ = LinkState{};
  if (removing_) {
    cancel_timer(gone_timer_);
    // A timer of zero seconds lets the current call chain unwind first; it may have come from a
    // callback of one of this interface's own programs.
    gone_timer_ = ctx_.loop.add_timer(0, [this]() {
      gone_timer_ = 0;
      if (!removing_ || !gone_) return;
      // Moved to a local, because the member could be destroyed while it is being called.
      std::function<void()> gone = std::move(gone_);
      gone();  // may destroy this interface
    });
    return;
  }
  if (!wanted_) return;
  // A changed configuration starts again at once, a failed setup waits for the restart delay, and
  // a blocked one stays down.
  if (!failed_)
    try_start();
  else if (!restart_blocked_ && available())
    schedule_retry();
  else if (restart_blocked_)
    log_message(5, config_.name + ": restart blocked until the next ifup");
}

void Interface::schedule_retry() {
  cancel_timer(retry_timer_);
  log_message(6,
              config_.name + ": setting up again in " + seconds_text(ctx_.settings.restart_delay));
  retry_timer_ = ctx_.loop.add_timer(ctx_.settings.restart_delay, [this]() {
    // try_start() checks again whether a start is still wanted and possible.
    retry_timer_ = 0;
    try_start();
  });
}

// Every code is logged, but a repeated one is listed once, and those beyond the limit are not
// listed.
void Interface::add_errors(const std::vector<std::string> &codes) {
  for (const std::string &code : codes) {
    log_message(4, config_.name + ": error " + code);
    if (std::find(errors_.begin(), errors_.end(), code) == errors_.end() &&
        errors_.size() < max_errors)
      errors_.push_back(code);
  }
}

// Handles one notice from the protocol handler. Link updates and commands are taken only during
// setup or up, so a late one cannot revive an interface that is going down; the other notices are
// accepted in any state.
ubus::Status Interface::notify(json_object *args) {
  ProtoMessage message;
  std::string error;
  if (!parse_proto_message(args, &message, &error)) {
    log_message(4, config_.name + ": bad protocol notice: " + error);
    return ubus::Status::invalid_argument;
  }
  bool running = state_ == State::setup || state_ == State::up;
  switch (message.action) {
    case ProtoMessage::Action::update:
      if (!running) return ubus::Status::invalid_command;
      if (message.up)
        bring_up(message.link);
      else
        begin_teardown(true);
      return ubus::Status::ok;
    case ProtoMessage::Action::run:
      if (!running) return ubus::Status::invalid_command;
      // One command at a time: the running one is kept and the new one refused.
      if (task_.running()) {
        log_message(4, config_.name + ": a protocol command is running already");
        return ubus::Status::invalid_argument;
      }
      if (!task_.start(message.command, "/", [this](int status) { task_ended(status); }))
        return ubus::Status::unknown_error;
      return ubus::Status::ok;
    case ProtoMessage::Action::kill: task_.signal(message.signal); return ubus::Status::ok;
    case ProtoMessage::Action::error: add_errors(message.codes); return ubus::Status::ok;
    // Takes effect when a failed setup would otherwise be retried; up() or a changed configuration
    // lifts it.
    case ProtoMessage::Action::block_restart: restart_blocked_ = true; return ubus::Status::ok;
    case ProtoMessage::Action::available:
      marked_available_ = message.available;
      if (message.available)
        try_start();
      else if (state_ == State::up)
        begin_teardown(false);
      // during setup the handler usually fails next; its end decides
      return ubus::Status::ok;
  }
  return ubus::Status::unknown_error;
}

// Builds a new object that the caller must release or hand on. Uptime and the layer 3 device
// appear only while the link is up, and errors only if there are some.
json_object *Interface::status(bool with_name) const {
  json_object *s = json_object_new_object();
  if (with_name)
    json_object_object_add(s, "interface", json_object_new_string(config_.name.c_str()));
  bool is_up = state_ == State::up;
  json_object_object_add(s, "up", json_object_new_boolean(is_up));
  json_object_object_add(s, "pending", json_object_new_boolean(state_ == State::setup));
  json_object_object_add(s, "available", json_object_new_boolean(available()));
  json_object_object_add(s, "autostart", json_object_new_boolean(wanted_));
  json_object_object_add(s, "dynamic", json_object_new_boolean(false));
  if (is_up) {
    // Cut to whole seconds: 12.9 is reported as 12.
    auto uptime = static_cast<int64_t>(platform::EventLoop::now() - up_since_);
    json_object_object_add(s, "uptime", json_object_new_int64(uptime));
    if (!link_.l3_device.empty())
      json_object_object_add(s, "l3_device", json_object_new_string(link_.l3_device.c_str()));
  }
  json_object_object_add(s, "proto", json_object_new_string(config_.proto.c_str()));
  const ProtoHandler *handler = ctx_.protos.find(config_.proto);
  std::string device = config_.device();
  // The device is left out only when a known handler says it uses none; for an unknown protocol it
  // is still shown.
  if (!device.empty() && !(handler && handler->no_device))
    json_object_object_add(s, "device", json_object_new_string(device.c_str()));
  // A missing metric reads as an empty string, which atoi turns into 0.
  json_object_object_add(s, "metric",
                         json_object_new_int(std::atoi(config_.get("metric").c_str())));
  // Outside the up state link_ is empty, as begin_teardown() resets it, so no old addresses show
  // up here.
  add_link_members(s, link_);
  json_object_object_add(s, "data", json_object_new_object());
  if (!errors_.empty()) {
    json_object *errors = json_object_new_array();
    for (const std::string &code : errors_) {
      json_object *entry = json_object_new_object();
      json_object_object_add(entry, "subsystem", json_object_new_string(config_.proto.c_str()));
      json_object_object_add(entry, "code", json_object_new_string(code.c_str()));
      json_object_array_add(errors, entry);
    }
    json_object_object_add(s, "errors", errors);
  }
  return s;
}

}  // namespace netifd
