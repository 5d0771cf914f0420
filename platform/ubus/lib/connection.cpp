// Client connection to the bus daemon over its Unix socket.
//
// Requests carry a sequence number and are answered by a "reply" message with
// the same number. While a request waits for its reply, calls the daemon
// routes to this connection's own objects are served in between, so a
// connection that provides objects can still invoke others (and itself), and
// a handler may make calls of its own: a reply that such an inner wait reads
// for an outer request is kept for it.
// Messages are read one whole frame at a time straight from the socket, so
// nothing is ever left buffered: fd() readability always means work waits.
#include "ubus/client.h"

#include "wire.h"

#include <platform/json.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace ubus {
namespace {

using Clock = std::chrono::steady_clock;

// Daemon-side requests other than calls are answered at once; this only
// guards against a daemon that stopped answering.
constexpr int request_guard_ms = 30000;
// A call's own timeout is enforced by the daemon; the client waits this much
// longer before it gives up on the daemon itself.
constexpr int call_guard_extra_ms = 2000;

struct ServedObject {
  std::map<std::string, MethodHandler> handlers;
};

class SocketConnection : public Connection {
 public:
  SocketConnection(int sock, int wake) : sock_(sock), wake_(wake) {}
  ~SocketConnection() override {
    close(sock_);
    close(wake_);
  }

  Status add_object(const std::string &name, std::vector<Method> methods) override;
  Status lookup(const std::string &name, uint32_t *id) override;
  Status invoke(const std::string &object, const std::string &method, json_object *args,
                json_object **reply, int timeout_ms) override;
  Status invoke_id(uint32_t id, const std::string &method, json_object *args, json_object **reply,
                   int timeout_ms) override;
  Status list(std::vector<std::pair<std::string, std::vector<std::string>>> *objects) override;
  Status describe(const std::string &pattern, std::vector<ObjectInfo> *objects) override;
  Status serve() override;
  void stop() override;
  int fd() const override { return sock_; }
  Status serve_once() override;

 private:
  // A call request: `msg` already names its target.
  Status call(platform::JsonPtr msg, const std::string &method, json_object *args,
              json_object **reply, int timeout_ms);
  // Sends `msg` as a request and waits for its reply; *reply gets the reply
  // message. timeout_ms <= 0: no limit.
  Status request(platform::JsonPtr msg, int timeout_ms, platform::JsonPtr *reply);
  Status await(int64_t seq, bool unlimited, Clock::time_point deadline, platform::JsonPtr *reply);
  // Reads and handles one message; a "reply" is handed back through *reply.
  Status receive_one(platform::JsonPtr *reply);
  void handle_invoke(json_object *msg);
  Status fail() {
    broken_ = true;
    return Status::connection_failed;
  }

  int sock_;
  int wake_;
  bool broken_ = false;
  int64_t next_seq_ = 1;
  std::map<std::string, ServedObject> objects_;
  // Requests being waited for (nested when a handler makes calls of its own)
  // and replies that reached an inner wait first.
  std::set<int64_t> waiting_;
  std::map<int64_t, platform::JsonPtr> arrived_;
};

Status status_of(json_object *reply) {
  int64_t s = 0;
  if (!wire::get_int(reply, "status", &s)) return Status::unknown_error;
  return static_cast<Status>(s);
}

Status SocketConnection::request(platform::JsonPtr msg, int timeout_ms, platform::JsonPtr *reply) {
  reply->reset();
  if (broken_) return Status::connection_failed;
  const int64_t seq = next_seq_++;
  json_object_object_add(msg.get(), "seq", json_object_new_int64(seq));
  std::string frame = wire::frame(msg.get());
  msg.reset();
  // The daemon would drop the whole connection for it.
  if (frame.size() > wire::header_size + wire::max_message) return Status::invalid_argument;
  if (!wire::write_all(sock_, frame)) return fail();

  const bool unlimited = timeout_ms <= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  waiting_.insert(seq);
  Status result = await(seq, unlimited, deadline, reply);
  waiting_.erase(seq);
  arrived_.erase(seq);
  return result;
}

Status SocketConnection::await(int64_t seq, bool unlimited, Clock::time_point deadline,
                               platform::JsonPtr *reply) {
  for (;;) {
    // A handler that ran inside this wait may have read our reply in its own.
    auto early = arrived_.find(seq);
    if (early != arrived_.end()) {
      *reply = std::move(early->second);
      arrived_.erase(early);
      return Status::ok;
    }
    int wait = -1;
    if (!unlimited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Status::timeout;
      wait = static_cast<int>(left.count());
    }
    pollfd p{sock_, POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (n == 0) continue;  // deadline check at the top
    platform::JsonPtr got;
    Status s = receive_one(&got);
    if (s != Status::ok) return s;
    if (!got) continue;
    int64_t got_seq = 0;
    if (wire::get_int(got.get(), "seq", &got_seq) && got_seq == seq) {
      *reply = std::move(got);
      return Status::ok;
    }
    // For a request further out, waiting around a handler; otherwise a late
    // answer to a request that gave up waiting, dropped.
    if (waiting_.count(got_seq) && !arrived_.count(got_seq)) arrived_[got_seq] = std::move(got);
  }
}

Status SocketConnection::receive_one(platform::JsonPtr *reply) {
  reply->reset();
  platform::JsonPtr msg;
  int r = wire::read_message(sock_, &msg);
  if (r <= 0) return fail();
  std::string type;
  platform::get_string(msg.get(), "type", &type);
  if (type == "invoke")
    handle_invoke(msg.get());
  else if (type == "reply")
    *reply = std::move(msg);
  return Status::ok;
}

void SocketConnection::handle_invoke(json_object *msg) {
  int64_t req = 0;
  std::string object, method;
  if (!wire::get_int(msg, "req", &req) || !platform::get_string(msg, "object", &object) ||
      !platform::get_string(msg, "method", &method))
    return;
  json_object *args = nullptr;
  if (!wire::get_optional_object(msg, "args", &args)) args = nullptr;
  platform::JsonPtr owned_args(args ? json_object_get(args) : json_object_new_object());

  Status status = Status::method_not_found;
  json_object *given = nullptr;
  auto obj = objects_.find(object);
  if (obj != objects_.end()) {
    auto handler = obj->second.handlers.find(method);
    if (handler != obj->second.handlers.end() && handler->second) {
      try {
        status = handler->second(method, owned_args.get(), &given);
      } catch (...) {
        status = Status::unknown_error;
      }
    }
  } else {
    status = Status::not_found;
  }
  owned_args.reset();
  platform::JsonPtr data(given);

  if (data && (status != Status::ok || !json_object_is_type(data.get(), json_type_object))) {
    if (status == Status::ok) {
      fprintf(stderr, "ubus: %s.%s replied with something other than an object\n", object.c_str(),
              method.c_str());
      status = Status::unknown_error;
    }
    data.reset();
  }
  platform::JsonPtr result(json_object_new_object());
  json_object_object_add(result.get(), "type", json_object_new_string("result"));
  json_object_object_add(result.get(), "req", json_object_new_int64(req));
  json_object_object_add(result.get(), "status", json_object_new_int(static_cast<int>(status)));
  if (data) json_object_object_add(result.get(), "data", data.release());
  std::string frame = wire::frame(result.get());
  if (frame.size() > wire::header_size + wire::max_message) {
    fprintf(stderr, "ubus: reply of %s.%s is too large for the bus\n", object.c_str(),
            method.c_str());
    json_object_object_del(result.get(), "data");
    json_object_object_add(result.get(), "status",
                           json_object_new_int(static_cast<int>(Status::unknown_error)));
    frame = wire::frame(result.get());
  }
  if (!wire::write_all(sock_, frame)) broken_ = true;
}

Status SocketConnection::add_object(const std::string &name, std::vector<Method> methods) {
  if (name.empty() || objects_.count(name)) return Status::invalid_argument;
  for (const Method &m : methods)
    if (m.name.empty()) return Status::invalid_argument;
  platform::JsonPtr msg(json_object_new_object());
  json_object_object_add(msg.get(), "type", json_object_new_string("add"));
  json_object_object_add(msg.get(), "name", json_object_new_string(name.c_str()));
  json_object *sigs = json_object_new_object();
  ServedObject served;
  for (const Method &m : methods) {
    json_object *sig = json_object_new_object();
    for (const auto &arg : m.args)
      json_object_object_add(sig, arg.first.c_str(),
                             json_object_new_int(static_cast<int>(arg.second)));
    json_object_object_add(sigs, m.name.c_str(), sig);
    served.handlers[m.name] = m.handler;
  }
  json_object_object_add(msg.get(), "methods", sigs);

  // In place before the request: calls may arrive as soon as the daemon has it.
  objects_[name] = std::move(served);
  platform::JsonPtr reply;
  Status s = request(std::move(msg), request_guard_ms, &reply);
  if (s == Status::ok) s = status_of(reply.get());
  if (s != Status::ok) objects_.erase(name);
  return s;
}

Status SocketConnection::lookup(const std::string &name, uint32_t *id) {
  platform::JsonPtr msg(json_object_new_object());
  json_object_object_add(msg.get(), "type", json_object_new_string("lookup"));
  json_object_object_add(msg.get(), "name", json_object_new_string(name.c_str()));
  platform::JsonPtr reply;
  Status s = request(std::move(msg), request_guard_ms, &reply);
  if (s == Status::ok) s = status_of(reply.get());
  int64_t got = 0;
  if (s == Status::ok && wire::get_int(reply.get(), "id", &got) && id)
    *id = static_cast<uint32_t>(got);
  return s;
}

Status SocketConnection::invoke(const std::string &object, const std::string &method,
                                json_object *args, json_object **reply, int timeout_ms) {
  platform::JsonPtr target(json_object_new_object());
  json_object_object_add(target.get(), "object", json_object_new_string(object.c_str()));
  return call(std::move(target), method, args, reply, timeout_ms);
}

Status SocketConnection::invoke_id(uint32_t id, const std::string &method, json_object *args,
                                   json_object **reply, int timeout_ms) {
  platform::JsonPtr target(json_object_new_object());
  json_object_object_add(target.get(), "id", json_object_new_int64(id));
  return call(std::move(target), method, args, reply, timeout_ms);
}

Status SocketConnection::call(platform::JsonPtr msg, const std::string &method, json_object *args,
                              json_object **reply, int timeout_ms) {
  if (reply) *reply = nullptr;
  if (args && !json_object_is_type(args, json_type_object)) return Status::invalid_argument;
  json_object_object_add(msg.get(), "type", json_object_new_string("call"));
  json_object_object_add(msg.get(), "method", json_object_new_string(method.c_str()));
  json_object_object_add(msg.get(), "args",
                         args ? json_object_get(args) : json_object_new_object());
  json_object_object_add(msg.get(), "timeout",
                         json_object_new_int(timeout_ms > 0 ? timeout_ms : 0));
  platform::JsonPtr answer;
  Status s =
      request(std::move(msg), timeout_ms > 0 ? timeout_ms + call_guard_extra_ms : 0, &answer);
  if (s == Status::ok) s = status_of(answer.get());
  json_object *data = nullptr;
  if (s == Status::ok && reply && wire::get_optional_object(answer.get(), "data", &data) && data)
    *reply = json_object_get(data);  // the caller's to put
  return s;
}

bool read_signature(json_object *sig, std::vector<std::pair<std::string, ArgType>> *args) {
  if (!json_object_is_type(sig, json_type_object)) return false;
  json_object_object_foreach(sig, arg, type) {
    args->emplace_back(arg, static_cast<ArgType>(json_object_get_int(type)));
  }
  return true;
}

Status SocketConnection::describe(const std::string &pattern, std::vector<ObjectInfo> *objects) {
  objects->clear();
  platform::JsonPtr msg(json_object_new_object());
  json_object_object_add(msg.get(), "type", json_object_new_string("list"));
  if (!pattern.empty())
    json_object_object_add(msg.get(), "pattern", json_object_new_string(pattern.c_str()));
  platform::JsonPtr reply;
  Status s = request(std::move(msg), request_guard_ms, &reply);
  if (s == Status::ok) s = status_of(reply.get());
  json_object *list = nullptr;
  if (s == Status::ok && json_object_object_get_ex(reply.get(), "objects", &list) &&
      json_object_is_type(list, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(list); i++) {
      json_object *entry = json_object_array_get_idx(list, i);
      ObjectInfo info;
      int64_t id = 0;
      json_object *methods = nullptr;
      if (!platform::get_string(entry, "name", &info.name) || !wire::get_int(entry, "id", &id) ||
          !wire::get_optional_object(entry, "methods", &methods))
        continue;
      info.id = static_cast<uint32_t>(id);
      if (methods) {
        json_object_object_foreach(methods, name, sig) {
          std::vector<std::pair<std::string, ArgType>> args;
          read_signature(sig, &args);
          info.methods.emplace_back(name, std::move(args));
        }
      }
      objects->push_back(std::move(info));
    }
  }
  return s;
}

Status SocketConnection::list(
    std::vector<std::pair<std::string, std::vector<std::string>>> *objects) {
  std::vector<ObjectInfo> infos;
  Status s = describe("", &infos);
  objects->clear();
  for (const ObjectInfo &info : infos) {
    std::vector<std::string> names;
    for (const auto &m : info.methods) names.push_back(m.first);
    objects->emplace_back(info.name, std::move(names));
  }
  return s;
}

Status SocketConnection::serve_once() {
  if (broken_) return Status::connection_failed;
  // Handle what is there; never block once the socket is drained.
  do {
    platform::JsonPtr stray;  // a reply nobody waits for any more
    Status s = receive_one(&stray);
    if (s != Status::ok) return s;
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  } while (!broken_);
  return broken_ ? Status::connection_failed : Status::ok;
}

Status SocketConnection::serve() {
  for (;;) {
    if (broken_) return Status::connection_failed;
    pollfd p[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (p[1].revents & POLLIN) {
      uint64_t count;
      if (read(wake_, &count, sizeof count) < 0) {
        // nothing to do: the counter is reset either way
      }
      return Status::ok;
    }
    if (p[0].revents) {
      Status s = serve_once();
      if (s != Status::ok) return s;
    }
  }
}

void SocketConnection::stop() {
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // the counter can only overflow after 2^64 stops; nothing to recover
  }
}

}  // namespace

std::unique_ptr<Connection> connect(const std::string &socket_path, Status *status) {
  auto failed = [status]() -> std::unique_ptr<Connection> {
    if (status) *status = Status::connection_failed;
    return nullptr;
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path) return failed();
  memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);

  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return failed();
  if (::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(sock);
    return failed();
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    close(sock);
    return failed();
  }
  if (status) *status = Status::ok;
  return std::make_unique<SocketConnection>(sock, wake);
}

}  // namespace ubus
