/*
 * Keeps one named object on the bus from construction to destruction, through a connection of its
 * own. connect() registers the object and lets the event loop serve it; when that fails, or the
 * connection is lost later, a one-second timer tries again until it succeeds.
 */
#include "bus_object.h"

#include "netifd_log.h"

namespace netifd {

BusObject::BusObject(platform::EventLoop &loop, std::string socket, std::string name,
                     std::vector<ubus::Method> methods)
    : loop_(loop),
      socket_(std::move(socket)),
      name_(std::move(name)),
      methods_(std::move(methods)) {
  if (!connect()) connect_later();
}

BusObject::~BusObject() {
  loop_.cancel_timer(retry_timer_);
  disconnect();
}

bool BusObject::connect() {
  ubus::Status status = ubus::Status::ok;
  std::unique_ptr<ubus::Connection> connection = ubus::connect(socket_, &status);
  // methods_ is kept as a member because every reconnection registers them anew.
  if (connection) status = connection->add_object(name_, methods_);
  if (!connection || status != ubus::Status::ok) {
    if (!complained_)
      log_message(3, "cannot provide " + name_ + " on the bus: " + ubus::status_text(status));
    complained_ = true;
    return false;
  }
  complained_ = false;
  connection_ = std::move(connection);
  loop_.watch_fd(connection_->fd(), [this]() {
    if (connection_->serve_once() != ubus::Status::connection_failed) return;
    log_message(3, "lost the bus connection of " + name_ + ", reconnecting");
    disconnect();
    connect_later();
  });
  return true;
}

void BusObject::connect_later() {
  retry_timer_ = loop_.add_timer(1, [this]() {
    // The timer has fired, so its number must not be cancelled later.
    retry_timer_ = 0;
    if (!connect()) connect_later();
  });
}

void BusObject::disconnect() {
  if (!connection_) return;
  // Must come before the reset, while the connection can still tell its descriptor.
  loop_.unwatch_fd(connection_->fd());
  connection_.reset();
}

}  // namespace netifd
