// What the bus daemon knows and decides: registered objects, calls in flight
// and their deadlines. It sees clients only as numbers and hands every
// outgoing message to a sender, so it holds no sockets of its own.
#pragma once

#include <platform/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ubus {

class BusRouter {
 public:
  using ClientId = uint64_t;
  using Clock = std::chrono::steady_clock;
  // Queues `msg` (borrowed) for a client.
  using Sender = std::function<void(ClientId, json_object *msg)>;

  explicit BusRouter(Sender send) : send_(std::move(send)) {}

  // Handles one message from a client. False when the message is not a valid
  // request: the caller then drops that client.
  bool handle(ClientId from, json_object *msg, Clock::time_point now);

  // A client went away: its objects vanish, calls waiting on it fail.
  void remove_client(ClientId client);

  // Fails the calls whose time is up with a timeout status.
  void expire(Clock::time_point now);
  // Earliest deadline of a call in flight; false when none has one.
  bool next_deadline(Clock::time_point *when) const;

 private:
  struct Object {
    uint32_t id;
    ClientId owner;
    platform::JsonPtr methods;  // method name -> {argument: type}
  };
  struct PendingCall {
    ClientId caller;
    int64_t caller_seq;
    ClientId provider;
    bool has_deadline;
    Clock::time_point deadline;
  };

  bool handle_add(ClientId from, int64_t seq, json_object *msg);
  bool handle_lookup(ClientId from, int64_t seq, json_object *msg);
  bool handle_list(ClientId from, int64_t seq, json_object *msg);
  bool handle_call(ClientId from, int64_t seq, json_object *msg, Clock::time_point now);
  bool handle_result(ClientId from, json_object *msg);
  // Sends {"type":"reply","seq":seq,"status":status} plus `extra`'s members.
  void reply(ClientId to, int64_t seq, int status, platform::JsonPtr extra = nullptr);

  Sender send_;
  std::map<std::string, Object> objects_;  // ordered by name, as `ubus list` shows them
  std::map<int64_t, PendingCall> pending_;
  uint32_t next_object_id_ = 1;
  int64_t next_request_ = 1;
};

}  // namespace ubus
