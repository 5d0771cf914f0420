// The bus daemon's socket side: one poll loop over the listening socket, the
// clients and a signal descriptor; frames come in, go to the router, and the
// router's answers are queued per client and written as the socket allows.
#pragma once

#include "bus_router.h"

#include <map>
#include <set>
#include <string>

namespace ubus {

class BusDaemon {
 public:
  // Takes a listening, non-blocking socket and a signalfd that ends the loop.
  BusDaemon(int listen_fd, int signal_fd);
  ~BusDaemon();
  // Runs until a signal arrives on signal_fd.
  void run();

 private:
  struct Client {
    int fd;
    std::string in;
    std::string out;
    size_t out_sent = 0;
  };

  void accept_clients();
  void read_from(BusRouter::ClientId id);
  void write_to(BusRouter::ClientId id);
  void queue(BusRouter::ClientId id, json_object *msg);
  void drop(BusRouter::ClientId id);
  void drop_marked();

  int listen_fd_;
  int signal_fd_;
  bool accept_paused_ = false;  // out of descriptors: wait until a client leaves
  BusRouter router_;
  std::map<BusRouter::ClientId, Client> clients_;
  std::set<BusRouter::ClientId> doomed_;
  BusRouter::ClientId next_id_ = 1;
};

}  // namespace ubus
