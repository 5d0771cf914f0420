/*
 * Keeps a table of named services, where an instance stands for one supervised process and
 * triggers tie events to commands. set() compares a new declaration with the table and calls
 * stop() and start() for the differences; on_exit() handles processes that end by themselves and
 * may arm a restart timer. event() sends matching commands through a delay timer into a queue that
 * runs one at a time. Loop callbacks hold raw pointers to instances, so an instance must pass
 * through stop() before it is erased.
 */
#include "service_manager.h"

#include <platform/json.h>
#include <platform/spawn.h>

#include "procd_log.h"
#include "respawn_policy.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace procd {
namespace {

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The caller owns the returned array; list() hands it on to the reply.
json_object *string_array(const std::vector<std::string> &words) {
  json_object *array = json_object_new_array();
  for (const std::string &w : words)
    json_object_array_add(array, json_object_new_string(w.c_str()));
  return array;
}

}  // namespace

void ServiceManager::start(Instance &instance) {
  // set() can start an ended instance that still waits for its respawn. Without the cancel, the
  // timer would later start a second process.
  loop_.cancel_timer(instance.restart_timer);
  instance.restart_timer = 0;

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // Both streams go to /dev/null by default, and stay there when logging is off or a pipe cannot
  // be made.
  int null_fd = platform::open_null();
  platform::SpawnOptions options;
  options.env = instance.config.env;
  // stop() signals the process group numbered like the pid, which exists because the instance gets
  // its own session.
  options.new_session = true;
  options.stdout_fd = null_fd;
  options.stderr_fd = null_fd;
  // O_CLOEXEC keeps the pipe ends out of other programs that procd starts; one that held a write
  // end would delay the reader's end of file.
  if (instance.config.log_stdout && pipe2(out_pipe, O_CLOEXEC) == 0)
    options.stdout_fd = out_pipe[1];
  if (instance.config.log_stderr && pipe2(err_pipe, O_CLOEXEC) == 0)
    options.stderr_fd = err_pipe[1];

  pid_t pid = platform::spawn(instance.config.command, options);
  if (null_fd >= 0) close(null_fd);
  // The child has its own copies now. If procd kept these write ends open, the log readers would
  // never see end of file.
  for (int fd : {out_pipe[1], err_pipe[1]})
    if (fd >= 0) close(fd);
  std::string tag = base_name(instance.config.command[0]);
  // No reader will take over the read ends, so they are closed here. No restart is armed; the
  // instance stays without a pid, and a later set() that declares it tries again.
  if (pid < 0) {
    for (int fd : {out_pipe[0], err_pipe[0]})
      if (fd >= 0) close(fd);
    log_message(3, "failed to start " + instance.label() + ": " + strerror(errno));
    return;
  }
  // Standard output is logged as info (6), standard error as error (3).
  if (out_pipe[0] >= 0) platform::log_output(loop_, out_pipe[0], tag, pid, 6, log_socket());
  if (err_pipe[0] >= 0) platform::log_output(loop_, err_pipe[0], tag, pid, 3, log_socket());

  instance.pid = pid;
  instance.started = platform::EventLoop::now();
  if (!instance.config.pidfile.empty()) std::ofstream(instance.config.pidfile) << pid << "\n";
  // The pointer stays valid while the map changes, because the map holds instances through
  // unique_ptr.
  Instance *target = &instance;
  loop_.watch_child(pid, [this, target](int status) { on_exit(*target, status); });
  log_message(6, "started " + instance.label() + " (pid " + std::to_string(pid) +
                     "): " + join(instance.config.command));
}

// Reached only for processes that end by themselves, since stop() withdraws the watch before it
// signals.
void ServiceManager::on_exit(Instance &instance, int status) {
  double runtime = platform::EventLoop::now() - instance.started;
  log_message(5, instance.label() + " (pid " + std::to_string(instance.pid) + ") ended with " +
                     platform::exit_text(status));
  instance.pid = 0;
  if (!instance.config.pidfile.empty()) unlink(instance.config.pidfile.c_str());
  if (!instance.config.respawn) return;

  const RespawnSettings &respawn = *instance.config.respawn;
  // With retry 5, five short runs in a row are each followed by a restart; the sixth makes the
  // streak 6 and ends it. A run that reaches the threshold sets the streak to 0, and a retry of 0
  // or less never gives up.
  RespawnDecision decision = decide_respawn(respawn, runtime, instance.failures);
  instance.failures = decision.failures;
  if (!decision.restart) {
    log_message(3, instance.label() + " failed " + std::to_string(decision.failures) +
                       " times in a row, not restarted again");
    return;
  }
  log_message(5, "restarting " + instance.label() + " in " + std::to_string(respawn.delay) + " s");
  Instance *target = &instance;
  instance.restart_timer = loop_.add_timer(respawn.delay, [this, target]() {
    // The timer has fired, so its number must not be cancelled later.
    target->restart_timer = 0;
    start(*target);
  });
}

// Blocks until every listed process is gone, so callers may change or erase the instances right
// after. An empty list returns at once.
void ServiceManager::stop(const std::vector<Instance *> &instances) {
  std::vector<Instance *> running;
  for (Instance *instance : instances) {
    // Done for ended instances too: a pending restart would otherwise fire on an instance that the
    // caller is about to erase.
    loop_.cancel_timer(instance->restart_timer);
    instance->restart_timer = 0;
    if (instance->pid <= 0) continue;
    loop_.forget_child(instance->pid);  // its end is collected here, not respawned
    // The group signal also reaches the instance's own children. The second one reaches the
    // process itself if its group does not exist yet, as can happen just after the fork.
    kill(-instance->pid, SIGTERM);
    kill(instance->pid, SIGTERM);
    running.push_back(instance);
  }
  double deadline = platform::EventLoop::now() + stop_grace_seconds;
  bool killed = false;
  while (!running.empty()) {
    for (auto it = running.begin(); it != running.end();) {
      int status;
      pid_t done = waitpid((*it)->pid, &status, WNOHANG);
      // ECHILD means there is no such child left to collect, so the instance counts as stopped;
      // otherwise this loop would never finish.
      if (done == (*it)->pid || (done < 0 && errno == ECHILD)) {
        log_message(6, "stopped " + (*it)->label() + " (pid " + std::to_string((*it)->pid) + ")");
        if (!(*it)->config.pidfile.empty()) unlink((*it)->config.pidfile.c_str());
        (*it)->pid = 0;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (running.empty()) break;
    // One deadline covers the whole list, so ten stubborn instances share a single 5 second grace
    // period. KILL is sent once, and the loop then goes on collecting.
    if (!killed && platform::EventLoop::now() >= deadline) {
      for (Instance *instance : running) {
        kill(-instance->pid, SIGKILL);
        kill(instance->pid, SIGKILL);
      }
      killed = true;
    }
    usleep(10000);
  }
}

// Works in a fixed order: parse, compare, stop, apply new settings, erase, start. Old processes
// are therefore gone before their replacements run.
Result ServiceManager::set(json_object *args, bool add) {
  std::string name = platform::string_member(args, "name");
  if (name.empty()) return Result::invalid_argument;

  // Creates the service on first use, even if none of its instances turns out to be valid.
  Service &service = services_[name];
  service.name = name;
  std::string script = platform::string_member(args, "script");
  if (!script.empty()) service.script = script;

  std::map<std::string, InstanceConfig> declared;
  json_object *instances;
  if (json_object_object_get_ex(args, "instances", &instances) &&
      json_object_is_type(instances, json_type_object)) {
    json_object_object_foreach(instances, instance_name, declaration) {
      std::string error;
      auto config = parse_instance(declaration, &error);
      // A rejected declaration counts as not declared, so `set` also stops and removes a running
      // instance of that name.
      if (config)
        declared[instance_name] = *config;
      else
        log_message(3, "ignoring " + name + "::" + instance_name + ": " + error);
    }
  }

  // Instances no longer declared stop; changed ones restart; unchanged
  // running ones keep running; unchanged ended ones start again.
  std::vector<Instance *> to_stop;
  std::vector<Instance *> to_start;
  std::vector<std::pair<Instance *, InstanceConfig>>
      updates;  // applied once the old process is gone
  if (!add)
    for (auto &[instance_name, instance] : service.instances)
      if (!declared.count(instance_name)) to_stop.push_back(instance.get());
  for (auto &[instance_name, config] : declared) {
    auto it = service.instances.find(instance_name);
    if (it == service.instances.end()) {
      auto instance = std::make_unique<Instance>();
      instance->service = name;
      instance->name = instance_name;
      instance->config = config;
      to_start.push_back(instance.get());
      service.instances[instance_name] = std::move(instance);
      continue;
    }
    Instance &instance = *it->second;
    bool changed = instance.config != config;
    if (changed) {
      to_stop.push_back(&instance);
      updates.emplace_back(&instance, config);
    }
    if (changed || instance.pid <= 0) {
      // A new declaration gives the instance its full number of retries again, also after
      // respawning had given up.
      instance.failures = 0;
      to_start.push_back(&instance);
    }
  }
  stop(to_stop);
  // Not earlier, because stop() removes the pidfile named in the old configuration.
  for (auto &[instance, config] : updates) instance->config = config;
  // Only undeclared instances go, and stop() has finished with them; the pointers in to_start all
  // belong to declared ones.
  if (!add)
    for (auto it = service.instances.begin(); it != service.instances.end();)
      it = declared.count(it->first) ? std::next(it) : service.instances.erase(it);
  for (Instance *instance : to_start) start(*instance);

  json_object *triggers;
  // Given triggers replace the old list in both modes. When the member is absent, `set` clears the
  // list and `add` keeps it.
  if (json_object_object_get_ex(args, "triggers", &triggers))
    service.triggers = parse_triggers(triggers);
  else if (!add)
    service.triggers.clear();
  return Result::ok;
}

Result ServiceManager::remove(json_object *args) {
  std::string name = platform::string_member(args, "name");
  auto it = services_.find(name);
  if (it == services_.end()) return Result::not_found;
  Service &service = it->second;
  std::string instance_name = platform::string_member(args, "instance");
  if (!instance_name.empty()) {
    auto inst = service.instances.find(instance_name);
    if (inst == service.instances.end()) return Result::not_found;
    stop({inst->second.get()});
    // The service itself stays listed, even when this was its last instance.
    service.instances.erase(inst);
    return Result::ok;
  }
  std::vector<Instance *> all;
  for (auto &entry : service.instances) all.push_back(entry.second.get());
  stop(all);
  services_.erase(it);
  log_message(6, "removed service " + name);
  return Result::ok;
}

// The caller owns the reply. An unknown name gives an empty object, not an error.
json_object *ServiceManager::list(json_object *args) const {
  std::string only = platform::string_member(args, "name");
  json_object *verbose_value;
  bool verbose = args && json_object_object_get_ex(args, "verbose", &verbose_value) &&
                 json_object_get_boolean(verbose_value);
  json_object *reply = json_object_new_object();
  for (auto &[name, service] : services_) {
    if (!only.empty() && name != only) continue;
    json_object *entry = json_object_new_object();
    json_object *instances = json_object_new_object();
    for (auto &[instance_name, instance] : service.instances) {
      json_object *item = json_object_new_object();
      json_object_object_add(item, "running", json_object_new_boolean(instance->pid > 0));
      if (instance->pid > 0)
        json_object_object_add(item, "pid", json_object_new_int(instance->pid));
      json_object_object_add(item, "command", string_array(instance->config.command));
      if (instance->config.respawn) {
        json_object *respawn = json_object_new_object();
        json_object_object_add(respawn, "threshold",
                               json_object_new_int(instance->config.respawn->threshold));
        json_object_object_add(respawn, "timeout",
                               json_object_new_int(instance->config.respawn->delay));
        json_object_object_add(respawn, "retry",
                               json_object_new_int(instance->config.respawn->retry));
        json_object_object_add(item, "respawn", respawn);
      }
      json_object_object_add(instances, instance_name.c_str(), item);
    }
    json_object_object_add(entry, "instances", instances);
    if (verbose) {
      json_object *triggers = json_object_new_array();
      for (const Trigger &trigger : service.triggers) {
        json_object *t = json_object_new_array();
        json_object_array_add(t, json_object_new_string(trigger.event_type.c_str()));
        // The array takes over one reference, so an extra one is taken for it. Otherwise freeing
        // the reply would also free the rule that the trigger still uses.
        json_object_array_add(t, json_object_get(trigger.rule.get()));
        json_object_array_add(t, json_object_new_int(trigger.delay_ms));
        json_object_array_add(triggers, t);
      }
      json_object_object_add(entry, "triggers", triggers);
    }
    json_object_object_add(reply, name.c_str(), entry);
  }
  return reply;
}

Result ServiceManager::event(json_object *args) {
  std::string type = platform::string_member(args, "type");
  if (type.empty()) return Result::invalid_argument;
  json_object *data = nullptr;
  json_object_object_get_ex(args, "data", &data);
  for (auto &[name, service] : services_)
    for (const Trigger &trigger : service.triggers)
      for (const auto &command : evaluate_trigger(trigger, type, data))
        queue_trigger_command(name + "\n" + join(command), command, trigger.delay_ms);
  return Result::ok;
}

// A burst of events runs each command once, `delay_ms` after the last one;
// commands run one at a time, in the order they became due.
void ServiceManager::queue_trigger_command(const std::string &key,
                                           const std::vector<std::string> &command, int delay_ms) {
  auto pending = pending_triggers_.find(key);
  // Each new event restarts the wait: with a delay of 1000 ms, events at 0 s and 0.4 s give one
  // run at 1.4 s.
  if (pending != pending_triggers_.end()) loop_.cancel_timer(pending->second);
  pending_triggers_[key] = loop_.add_timer(delay_ms / 1000.0, [this, key, command]() {
    // The entry goes first, so that a later event does not try to cancel a timer that has already
    // fired.
    pending_triggers_.erase(key);
    trigger_queue_.push_back(command);
    run_next_trigger_command();
  });
}

void ServiceManager::run_next_trigger_command() {
  // Called both when a command becomes due and when one ends; this test is what keeps two from
  // running together.
  if (trigger_running_ || trigger_queue_.empty()) return;
  std::vector<std::string> command = trigger_queue_.front();
  trigger_queue_.pop_front();
  log_message(6, "trigger runs " + join(command));
  pid_t pid = platform::spawn(command, platform::SpawnOptions{});
  if (pid < 0) {
    // A command that cannot be started is dropped, so that it does not hold up those behind it.
    run_next_trigger_command();
    return;
  }
  trigger_running_ = true;
  loop_.watch_child(pid, [this](int) {
    trigger_running_ = false;
    run_next_trigger_command();
  });
}

void ServiceManager::stop_all() {
  std::vector<Instance *> all;
  for (auto &[name, service] : services_)
    for (auto &entry : service.instances) all.push_back(entry.second.get());
  stop(all);
  // Commands still queued or waiting for their delay are dropped, but one that is already running
  // is left to finish.
  trigger_queue_.clear();
  for (auto &entry : pending_triggers_) loop_.cancel_timer(entry.second);
  pending_triggers_.clear();
}

}  // namespace procd
