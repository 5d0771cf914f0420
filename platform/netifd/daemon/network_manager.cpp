#include "network_manager.h"

#include "netifd_log.h"
#include "network_config.h"

#include <algorithm>

namespace netifd {

NetworkManager::NetworkManager(platform::EventLoop &loop, ManagerSettings settings)
    : loop_(loop), settings_(std::move(settings)), context_{loop_, settings_, protos_} {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::start() {
  reload(false);
  network_object_ = std::make_unique<BusObject>(
      loop_, settings_.bus_socket, "network",
      std::vector<ubus::Method>{
          {"restart",
           [this](const std::string &, json_object *, json_object **) {
             return reload(true) ? ubus::Status::ok : ubus::Status::unknown_error;
           }},
          {"reload",
           [this](const std::string &, json_object *, json_object **) {
             return reload(false) ? ubus::Status::ok : ubus::Status::unknown_error;
           }},
          {"get_proto_handlers",
           [this](const std::string &, json_object *, json_object **reply) {
             *reply = protos_.describe();
             return ubus::Status::ok;
           }},
      });
  dump_object_ = std::make_unique<BusObject>(
      loop_, settings_.bus_socket, "network.interface",
      std::vector<ubus::Method>{
          {"dump",
           [this](const std::string &, json_object *, json_object **reply) {
             *reply = dump();
             return ubus::Status::ok;
           }},
      });
}

bool NetworkManager::reload(bool restart) {
  std::vector<InterfaceConfig> configs;
  std::string error;
  if (!read_network_config(settings_.config_dir, &configs, &error)) {
    log_message(3, "cannot read the network configuration: " + error);
    return false;
  }
  protos_.scan(settings_.proto_dir, settings_.scan_timeout);

  std::vector<std::unique_ptr<Interface>> kept;
  for (InterfaceConfig &config : configs) {
    std::unique_ptr<Interface> interface;
    for (auto *list : {&interfaces_, &leaving_}) {
      auto it = std::find_if(list->begin(), list->end(), [&](const std::unique_ptr<Interface> &i) {
        return i->name() == config.name;
      });
      if (it != list->end()) {
        interface = std::move(*it);
        list->erase(it);
        break;
      }
    }
    if (interface) {
      interface->reconfigure(std::move(config), restart);
    } else {
      InterfaceConfig unset;
      unset.name = config.name;
      interface = std::make_unique<Interface>(context_, unset);
      interface->reconfigure(std::move(config), true);
    }
    kept.push_back(std::move(interface));
  }
  for (auto &interface : interfaces_) {
    Interface *raw = interface.get();
    log_message(5, raw->name() + ": removed from the configuration");
    raw->remove([this, raw]() {
      leaving_.erase(
          std::remove_if(leaving_.begin(), leaving_.end(),
                         [raw](const std::unique_ptr<Interface> &i) { return i.get() == raw; }),
          leaving_.end());
    });
    leaving_.push_back(std::move(interface));
  }
  interfaces_ = std::move(kept);
  return true;
}

json_object *NetworkManager::dump() const {
  json_object *list = json_object_new_array();
  for (const auto &interface : interfaces_) json_object_array_add(list, interface->status(true));
  json_object *reply = json_object_new_object();
  json_object_object_add(reply, "interface", list);
  return reply;
}

void NetworkManager::shut_down(std::function<void()> done) {
  network_object_.reset();
  dump_object_.reset();
  double grace = 2;
  for (auto *list : {&interfaces_, &leaving_})
    for (auto &interface : *list) interface->terminate(grace);
  shutdown_done_ = std::move(done);
  shutdown_deadline_ = platform::EventLoop::now() + grace + 1;
  finish_shutdown();
}

void NetworkManager::finish_shutdown() {
  bool running = false;
  for (auto *list : {&interfaces_, &leaving_})
    for (auto &interface : *list) running = running || interface->has_running_programs();
  if (running && platform::EventLoop::now() < shutdown_deadline_) {
    loop_.add_timer(0.05, [this]() { finish_shutdown(); });
    return;
  }
  interfaces_.clear();
  leaving_.clear();
  shutdown_done_();
}

}  // namespace netifd
