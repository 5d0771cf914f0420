// procd: the service manager.
//   procd --boot        the router's start: system log, bus, boot sequence
//   procd [-s SOCKET] [-S LOG_SOCKET]
//                       only supervise, on a bus someone else runs (tests)
#include "boot_sequence.h"
#include "early_boot.h"
#include "procd_log.h"
#include "service_manager.h"
#include "system_info.h"

#include <platform/event_loop.h>
#include <platform/spawn.h>
#include <ubus/client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Created empty once /sbin/reload_config has ended or could not be started.
const char *const boot_done_file = "/var/run/boot.done";
const char *const config_md5_file = "/var/run/config.md5";

// Polls every 20 ms and blocks the caller, so loop callbacks do not run meanwhile. The condition
// is tested before the deadline, so it gets at least one try.
bool wait_for(const std::function<bool()> &ready, double seconds) {
  double deadline = platform::EventLoop::now() + seconds;
  while (!ready()) {
    if (platform::EventLoop::now() > deadline) return false;
    usleep(20000);
  }
  return true;
}

// Any kind of file counts, sockets included; a path that cannot be examined counts as absent.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ubusd and logd: started by procd, started again when they end.
class SystemDaemon {
 public:
  SystemDaemon(platform::EventLoop &loop, std::vector<std::string> argv)
      : loop_(loop), argv_(std::move(argv)) {}
  void start() {
    pid_ = platform::spawn(argv_, platform::SpawnOptions{});
    if (pid_ < 0) return;
    // The pid is cleared first so that stop() cannot signal a number that no longer belongs to
    // this child. The one second pause keeps a daemon that dies at once from being restarted in a
    // tight loop.
    loop_.watch_child(pid_, [this](int) {
      pid_ = 0;
      if (!stopping_) loop_.add_timer(1, [this]() { start(); });
    });
  }
  void stop() {
    // Set before the signal, so that the exit callback does not schedule another start.
    stopping_ = true;
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

 private:
  platform::EventLoop &loop_;
  std::vector<std::string> argv_;
  pid_t pid_ = 0;
  bool stopping_ = false;
};

class Procd {
 public:
  Procd(std::string socket) : socket_(std::move(socket)), services_(loop_), boot_(loop_) {}

  int run(bool boot) {
    loop_.on_terminate([this]() { shut_down(); });
    if (boot) start_platform();
    // A ubusd that was only just spawned may not listen yet, so connecting is retried for up to 10
    // seconds. The objects are registered before the boot sequence begins, so start scripts can
    // already call them.
    if (!wait_for([this]() { return connect_bus(); }, 10)) {
      fprintf(stderr, "procd: cannot connect to the bus at %s\n", socket_.c_str());
      return 1;
    }
    if (boot) {
      boot_.run([this]() { finish_boot(); });
    }
    loop_.run();
    return 0;
  }

 private:
  void start_platform() {
    procd::write_board_identity();
    procd::apply_hostname();
    logd_ = std::make_unique<SystemDaemon>(loop_, std::vector<std::string>{"/sbin/logd"});
    logd_->start();
    // Gives logd up to 5 seconds to create its socket. The result is ignored: the boot goes on
    // without it.
    wait_for([]() { return exists(procd::log_socket()); }, 5);
    // For a socket /var/run/ubus/ubus.sock this is /var/run/ubus. mkdir creates one level at a
    // time, hence the parent first; directories that already exist are no problem because the
    // results are ignored.
    std::string dir = socket_.substr(0, socket_.rfind('/'));
    mkdir("/var/run", 0755);
    mkdir(dir.c_str(), 0755);
    ubusd_ = std::make_unique<SystemDaemon>(loop_,
                                            std::vector<std::string>{"/sbin/ubusd", "-s", socket_});
    ubusd_->start();
    procd::log_message(5, "starting the boot sequence");
  }

  // After the start scripts: record the configuration as the boot left it
  // (so that only later changes count as changes), then tell the sandbox.
  void finish_boot() {
    // Must come before the spawn, so that the child does not find the previous record.
    unlink(config_md5_file);
    pid_t pid = platform::spawn({"/sbin/reload_config"}, platform::SpawnOptions{});
    // The exit status is ignored, and a failed spawn calls this directly, so the marker file is
    // written in either case.
    auto done = [this](int) {
      std::ofstream(boot_done_file) << "";
      procd::log_message(5, "boot complete");
    };
    if (pid < 0)
      done(0);
    else
      loop_.watch_child(pid, done);
  }

  // Each call makes a new connection and registers both objects on it, which is why reconnect()
  // needs nothing more than this.
  bool connect_bus() {
    ubus::Status status;
    bus_ = ubus::connect(socket_, &status);
    if (!bus_) return false;
    bus_->add_object("service", service_methods());
    bus_->add_object("system", system_methods());
    loop_.watch_fd(bus_->fd(), [this]() {
      // Only a failed connection leads to a reconnect; other statuses keep the connection in use.
      if (bus_->serve_once() != ubus::Status::connection_failed) return;
      procd::log_message(3, "lost the bus connection, reconnecting");
      // The descriptor is read from the connection, so it has to be unwatched before reset()
      // destroys that connection.
      loop_.unwatch_fd(bus_->fd());
      bus_.reset();
      reconnect();
    });
    return true;
  }

  // Tries once a second without a limit. The loop keeps running between attempts, so services stay
  // supervised while the bus is away.
  void reconnect() {
    loop_.add_timer(1, [this]() {
      if (!connect_bus()) reconnect();
    });
  }

  std::vector<ubus::Method> service_methods() {
    // The cast relies on Result using the bus's numbers, for example 4 for not_found.
    auto wrap = [](procd::Result result) { return static_cast<ubus::Status>(result); };
    return {
        {"set", [this, wrap](const std::string &, json_object *args,
                             json_object **) { return wrap(services_.set(args, false)); }},
        {"add", [this, wrap](const std::string &, json_object *args,
                             json_object **) { return wrap(services_.set(args, true)); }},
        {"delete", [this, wrap](const std::string &, json_object *args,
                                json_object **) { return wrap(services_.remove(args)); }},
        {"list",
         [this](const std::string &, json_object *args, json_object **reply) {
           *reply = services_.list(args);
           return ubus::Status::ok;
         }},
        {"event", [this, wrap](const std::string &, json_object *args,
                               json_object **) { return wrap(services_.event(args)); }},
    };
  }

  std::vector<ubus::Method> system_methods() {
    return {
        {"board",
         [](const std::string &, json_object *, json_object **reply) {
           *reply = procd::system_board();
           return ubus::Status::ok;
         }},
        {"info",
         [](const std::string &, json_object *, json_object **reply) {
           *reply = procd::system_info();
           return ubus::Status::ok;
         }},
    };
  }

  // Services stop first, while the bus and the log still run; stop_all() returns only after their
  // processes have ended. The two daemons are then signalled but not waited for, and without
  // --boot they were never created.
  void shut_down() {
    procd::log_message(5, "stopping all services");
    services_.stop_all();
    if (ubusd_) ubusd_->stop();
    if (logd_) logd_->stop();
    loop_.stop();
  }

  std::string socket_;
  // Declared before the members that are constructed with a reference to it, so it is built
  // earlier and destroyed later than they are.
  platform::EventLoop loop_;
  procd::ServiceManager services_;
  procd::BootSequence boot_;
  std::unique_ptr<ubus::Connection> bus_;
  std::unique_ptr<SystemDaemon> logd_, ubusd_;
};

}  // namespace

int main(int argc, char **argv) {
  bool boot = false;
  std::string socket = ubus::default_socket;
  // 'b' is missing from the short options, so only the long form --boot is accepted and -b prints
  // the usage.
  static const option long_options[] = {{"boot", no_argument, nullptr, 'b'},
                                        {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "s:S:", long_options, nullptr)) != -1) {
    switch (opt) {
      case 'b': boot = true; break;
      case 's': socket = optarg; break;
      case 'S': procd::set_log_socket(optarg); break;
      default: fprintf(stderr, "Usage: procd [--boot] [-s BUS_SOCKET] [-S LOG_SOCKET]\n"); return 2;
    }
  }
  return Procd(socket).run(boot);
}
