/*
 * Joins two running routers by a veth pair, working from inside their namespaces. parse_link_end()
 * turns one command-line value into a checked LinkEnd. link_routers() then joins the routers' user
 * namespace if needed, enters the first router's network namespace, creates the pair there with
 * the peer placed straight into the second one, and configures each end from its own side. The
 * order matters because a netlink socket keeps talking to the namespace it was opened in, so each
 * step opens a new one after the switch. Nothing switches back: the caller stays in the namespaces
 * joined last.
 */
#include "veth_link.h"

#include <fcntl.h>
#include <net/if.h>
#include <netlink/addr.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/link/veth.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sandbox_process.h"

namespace sandbox {
namespace {

// Returns false so that a caller can report and give up in one return statement.
bool fail(const std::string &what) {
  std::fprintf(stderr, "router-sandbox: %s\n", what.c_str());
  return false;
}

bool valid_interface_name(const std::string &name) {
  // IFNAMSIZ (16 on Linux) counts the terminating NUL, so a name of 15 characters still fits and
  // one of 16 does not.
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == ':' || c <= ' ' || c == 0x7f) return false;
  return true;
}

// An address with an explicit prefix, as nl_addr_parse reads it.
bool valid_address(const std::string &text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || slash + 1 == text.size()) return false;
  nl_addr *address = nullptr;
  if (nl_addr_parse(text.c_str(), AF_UNSPEC, &address) != 0) return false;
  // AF_UNSPEC lets other families parse too, hence the check below. The family is read before the
  // put, which may free the address.
  int family = nl_addr_get_family(address);
  nl_addr_put(address);
  return family == AF_INET || family == AF_INET6;
}

// Returns a descriptor the caller must close, or -1 with the reason already printed.
int open_namespace(int pid, const char *kind) {
  std::string path = "/proc/" + std::to_string(pid) + "/ns/" + kind;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path + ": " + std::strerror(errno));
  return fd;
}

// Two descriptors refer to the same namespace when inode and device both match; a failed fstat()
// counts as different.
bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

// Both routers' network namespaces must be in reach: as root they are;
// otherwise both routers must share one user namespace (--user-ns-of),
// which this process then joins.
bool reach_namespaces(const LinkEnd &a, const LinkEnd &b) {
  // Needed for the comparison below: setns() refuses to enter the user namespace the process is
  // already in.
  int ours = open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC);
  int user_a = open_namespace(a.pid, "user");
  int user_b = open_namespace(b.pid, "user");
  bool ok = ours >= 0 && user_a >= 0 && user_b >= 0;
  if (ok && !same_file(user_a, user_b)) {
    ok = fail("routers " + std::to_string(a.pid) + " and " + std::to_string(b.pid) +
              " have user namespaces of their own: run as root, or start the second router with "
              "--user-ns-of " +
              std::to_string(a.pid));
  } else if (ok && !same_file(ours, user_a) && setns(user_a, CLONE_NEWUSER) != 0) {
    ok = fail("join the routers' user namespace: " + std::string(std::strerror(errno)));
  }
  // Membership does not depend on the descriptors, so they can be closed even after a successful
  // setns().
  for (int fd : {ours, user_a, user_b})
    if (fd >= 0) close(fd);
  return ok;
}

// A route netlink socket in the calling process's network namespace.
class RouteSocket {
 public:
  // A failed allocation or connect leaves socket_ null; users must test get() before the first
  // request.
  RouteSocket() : socket_(nl_socket_alloc()) {
    if (socket_ && nl_connect(socket_, NETLINK_ROUTE) != 0) {
      nl_socket_free(socket_);
      socket_ = nullptr;
    }
  }
  ~RouteSocket() {
    if (socket_) nl_socket_free(socket_);
  }
  // A copy would free the same socket twice.
  RouteSocket(const RouteSocket &) = delete;
  RouteSocket &operator=(const RouteSocket &) = delete;
  nl_sock *get() const { return socket_; }

 private:
  nl_sock *socket_;
};

// Must run in a's network namespace: the first end appears where the socket was opened, while the
// peer goes to net_b. NLM_F_EXCL turns a name already in use into an error instead of a change to
// that interface.
bool create_pair(const LinkEnd &a, const LinkEnd &b, int net_b) {
  RouteSocket socket;
  if (!socket.get()) return fail("netlink socket");
  rtnl_link *veth = rtnl_link_veth_alloc();
  if (!veth) return fail("veth: out of memory");
  rtnl_link_set_name(veth, a.interface.c_str());
  rtnl_link *peer = rtnl_link_veth_get_peer(veth);
  rtnl_link_set_name(peer, b.interface.c_str());
  rtnl_link_set_ns_fd(peer, net_b);
  int error = rtnl_link_add(socket.get(), veth, NLM_F_CREATE | NLM_F_EXCL);
  // rtnl_link_veth_get_peer() took a reference of its own, which has to be given back besides the
  // pair's.
  rtnl_link_put(peer);
  rtnl_link_veth_release(veth);
  if (error < 0) {
    // The error does not tell which end clashed, so the message names both.
    if (error == -NLE_EXIST)
      return fail("router " + std::to_string(a.pid) + " or " + std::to_string(b.pid) +
                  " already has an interface named " + a.interface + " or " + b.interface);
    return fail("create veth pair " + a.interface + "/" + b.interface + ": " + nl_geterror(error));
  }
  return true;
}

// Addresses one end (in the calling process's network namespace) and
// brings it up.
bool configure(const LinkEnd &end) {
  RouteSocket socket;
  if (!socket.get()) return fail("netlink socket");
  rtnl_link *link = nullptr;
  // Index 0 makes the lookup go by name.
  int error = rtnl_link_get_kernel(socket.get(), 0, end.interface.c_str(), &link);
  if (error < 0) return fail("find " + end.interface + ": " + nl_geterror(error));
  int index = rtnl_link_get_ifindex(link);

  nl_addr *local = nullptr;
  rtnl_addr *address = rtnl_addr_alloc();
  error = nl_addr_parse(end.address.c_str(), AF_UNSPEC, &local);
  if (error == 0) {
    rtnl_addr_set_ifindex(address, index);
    rtnl_addr_set_local(address, local);
    rtnl_addr_set_prefixlen(address, nl_addr_get_prefixlen(local));
    // Usable at once: no duplicate address detection on a two-node link.
    if (nl_addr_get_family(local) == AF_INET6) rtnl_addr_set_flags(address, IFA_F_NODAD);
    error = rtnl_addr_add(socket.get(), address, 0);
  }
  // Released before the error is examined, so both outcomes share this clean-up; local is still
  // null if parsing failed.
  rtnl_addr_put(address);
  if (local) nl_addr_put(local);
  if (error < 0) {
    rtnl_link_put(link);
    return fail("address " + end.address + " on " + end.interface + ": " + nl_geterror(error));
  }

  // The change request carries only IFF_UP, so the interface's other settings stay as they are.
  rtnl_link *change = rtnl_link_alloc();
  rtnl_link_set_flags(change, IFF_UP);
  error = rtnl_link_change(socket.get(), link, change, 0);
  rtnl_link_put(change);
  rtnl_link_put(link);
  if (error < 0) return fail("bring up " + end.interface + ": " + nl_geterror(error));
  return true;
}

bool enter_network(int fd, int pid) {
  if (setns(fd, CLONE_NEWNET) == 0) return true;
  return fail("join network namespace of " + std::to_string(pid) + ": " + std::strerror(errno));
}

}  // namespace

bool parse_link_end(const std::string &text, LinkEnd *end) {
  // Only the first two colons separate, which leaves IPv6 addresses whole: in "41:eth1:fd00::1/64"
  // they are at 2 and 7, giving "41", "eth1" and "fd00::1/64".
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos)
    return fail("--link wants PID:INTERFACE:ADDRESS/PREFIX, got '" + text + "'");
  std::string pid = text.substr(0, first);
  char *rest = nullptr;
  long value = std::strtol(pid.c_str(), &rest, 10);
  // Trailing characters, as in "12x", leave *rest set. The upper bound also catches strtol's
  // clamped overflow and keeps the cast to int exact.
  if (pid.empty() || *rest != '\0' || value <= 0 || value > 0x3fffffff)
    return fail("--link wants a process id before the first ':', got '" + pid + "'");
  // *end is filled before the remaining checks, so after a false return it may hold rejected
  // values.
  end->pid = static_cast<int>(value);
  end->interface = text.substr(first + 1, second - first - 1);
  end->address = text.substr(second + 1);
  if (!valid_interface_name(end->interface))
    return fail("--link: '" + end->interface +
                "' is not an interface name (1 to 15 characters, no '/', ':' or blanks)");
  if (!valid_address(end->address))
    return fail("--link: '" + end->address + "' is not an ADDRESS/PREFIX");
  return true;
}

int link_routers(const LinkEnd &a, const LinkEnd &b) {
  for (const LinkEnd *end : {&a, &b}) {
    std::string problem;
    if (!check_supervisor(end->pid, &problem)) {
      fail(problem);
      return 125;
    }
  }
  if (a.pid == b.pid) {
    fail("--link joins two different routers");
    return 125;
  }
  if (!reach_namespaces(a, b)) return 125;
  // Opened after the user namespace is joined, because entering a network namespace takes
  // CAP_SYS_ADMIN in the user namespace that owns it.
  int net_a = open_namespace(a.pid, "net");
  int net_b = open_namespace(b.pid, "net");
  // Stops at the first failing step, which has printed its reason. configure(b) finds its
  // interface only after the move into b's namespace.
  bool ok = net_a >= 0 && net_b >= 0 && enter_network(net_a, a.pid) && create_pair(a, b, net_b) &&
            configure(a) && enter_network(net_b, b.pid) && configure(b);
  if (net_a >= 0) close(net_a);
  if (net_b >= 0) close(net_b);
  return ok ? 0 : 125;
}

}  // namespace sandbox
