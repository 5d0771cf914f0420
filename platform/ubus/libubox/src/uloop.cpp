// The event loop: poll() over the watched descriptors, timeouts in a small
// list, and a pipe through which signals wake the loop.
#include <libubox/uloop.h>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

// Stays true after the loop has returned; the next uloop_run() clears it.
bool uloop_cancelled = false;

namespace {

// State of the one loop in the process. The lists hold borrowed pointers to the callers' structs
// and never free them. wake is a pipe: the signal handler writes to wake[1] and poll() watches
// wake[0].
struct Loop {
  bool ready = false;
  int wake[2] = {-1, -1};
  std::vector<uloop_fd *> fds;
  std::vector<uloop_timeout *> timeouts;
};

Loop loop;
// Written inside a signal handler, hence the volatile sig_atomic_t; 0 means that no signal has
// come.
volatile sig_atomic_t caught_signal = 0;
constexpr int ending_signals[] = {SIGINT, SIGTERM};

int64_t now_ms() {
  // The monotonic clock keeps deadlines unaffected when the system's wall clock is changed.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Compares addresses without following them, so it can be asked about a struct that may already be
// freed.
template <typename T>
bool contains(const std::vector<T *> &list, const T *item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
bool remove_from(std::vector<T *> &list, const T *item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Does only what a signal handler may do: set a flag and call write(). The byte closes the gap
// between the loop's stopping() test and poll(), since a signal landing there would otherwise go
// unnoticed until poll() returned. errno is restored for the code that was interrupted.
void on_ending_signal(int number) {
  caught_signal = number;
  int saved = errno;
  if (loop.wake[1] >= 0 && write(loop.wake[1], "s", 1) < 0) {
    // the pipe is full, so the loop wakes anyway
  }
  errno = saved;
}

// Takes SIGINT and SIGTERM where the program left them at their default.
struct SignalGuard {
  struct sigaction previous[2];
  bool installed[2] = {false, false};

  SignalGuard() {
    for (int i = 0; i < 2; i++) {
      if (sigaction(ending_signals[i], nullptr, &previous[i]) != 0) continue;
      // sa_handler is meaningful only without SA_SIGINFO, so the flag is tested first.
      bool at_default = !(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_DFL;
      if (!at_default) continue;
      struct sigaction action = {};
      action.sa_handler = on_ending_signal;
      sigemptyset(&action.sa_mask);
      installed[i] = sigaction(ending_signals[i], &action, nullptr) == 0;
    }
  }
  ~SignalGuard() {
    for (int i = 0; i < 2; i++)
      if (installed[i]) sigaction(ending_signals[i], &previous[i], nullptr);
  }
};

bool stopping() { return uloop_cancelled || caught_signal; }

// Runs the timeouts due now, earliest first. One that sets itself again
// runs on a later turn, so descriptors are never starved.
void run_due_timeouts() {
  int64_t now = now_ms();
  // Callbacks may add or remove timeouts, so the due ones are gathered in a separate list before
  // any runs.
  std::vector<uloop_timeout *> due;
  for (uloop_timeout *t : loop.timeouts)
    if (t->deadline_ms <= now) due.push_back(t);
  // A stable sort keeps timeouts with equal deadlines in the order of the loop's list.
  std::stable_sort(due.begin(), due.end(), [](const uloop_timeout *a, const uloop_timeout *b) {
    return a->deadline_ms < b->deadline_ms;
  });
  for (uloop_timeout *t : due) {
    if (stopping()) return;
    // Cancelled (and perhaps freed) or moved by an earlier callback.
    if (!contains(loop.timeouts, t) || t->deadline_ms > now) continue;
    // Taken off the list and marked before the callback, which may set the timeout again or free
    // it; t is not touched afterwards.
    remove_from(loop.timeouts, t);
    t->pending = false;
    if (t->cb) t->cb(t);
  }
}

// Milliseconds poll() may sleep: until the earliest timeout, or for ever.
int poll_wait() {
  if (loop.timeouts.empty()) return -1;
  int64_t earliest = loop.timeouts[0]->deadline_ms;
  for (const uloop_timeout *t : loop.timeouts) earliest = std::min(earliest, t->deadline_ms);
  int64_t left = earliest - now_ms();
  // A sleep is capped at one hour, which also keeps the value within int. A timeout two hours away
  // just costs an extra turn that finds nothing due.
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 60 * 60 * 1000));
}

void dispatch(uloop_fd *u, short revents) {
  // The descriptor is not open, and poll() would report it at once on every turn, so it is dropped
  // before the callback runs.
  if (revents & POLLNVAL) {
    remove_from(loop.fds, u);
    u->registered = false;
    u->error = true;
    if (u->cb) u->cb(u, 0);
    return;
  }
  unsigned int events = 0;
  if ((u->flags & ULOOP_READ) && (revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR)))
    events |= ULOOP_READ;
  if ((u->flags & ULOOP_WRITE) && (revents & POLLOUT)) events |= ULOOP_WRITE;
  // Set before the callback so that it can see them; the callback may free u, so nothing reads u
  // after it.
  if (revents & (POLLHUP | POLLRDHUP)) u->eof = true;
  if (revents & POLLERR) u->error = true;
  if (u->cb) u->cb(u, events);
}

// One turn: wait for descriptors or the next timeout, then run callbacks.
// False when poll() itself failed.
bool wait_and_dispatch() {
  std::vector<pollfd> polled;
  // A copy, because callbacks may change loop.fds while the results are being walked. Slot 0 of
  // polled is the wake pipe, so watched[i] belongs to polled[i + 1].
  std::vector<uloop_fd *> watched(loop.fds);
  polled.push_back({loop.wake[0], POLLIN, 0});
  for (uloop_fd *u : watched) {
    short wanted = 0;
    if (u->flags & ULOOP_READ) wanted |= POLLIN | POLLRDHUP;
    if (u->flags & ULOOP_WRITE) wanted |= POLLOUT;
    polled.push_back({u->fd, wanted, 0});
  }
  int n = poll(polled.data(), polled.size(), poll_wait());
  // An interrupted poll() is an ordinary turn; the caller then tests stopping() again.
  if (n < 0) return errno == EINTR;
  if (polled[0].revents & POLLIN) {
    char drained[64];
    // The pipe is non-blocking, so this ends once it is empty. Bytes left behind would make every
    // later poll() return immediately.
    while (read(loop.wake[0], drained, sizeof drained) > 0) {
    }
  }
  for (size_t i = 0; i < watched.size(); i++) {
    if (stopping()) break;
    short revents = polled[i + 1].revents;
    // Deleted (and perhaps freed) by an earlier callback of this turn.
    if (!revents || !contains(loop.fds, watched[i])) continue;
    dispatch(watched[i], revents);
  }
  return true;
}

}  // namespace

extern "C" {

int uloop_init(void) {
  if (loop.ready) return 0;
  if (pipe2(loop.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    loop.wake[0] = loop.wake[1] = -1;
    return -1;
  }
  loop.ready = true;
  return 0;
}

int uloop_run(void) {
  if (!loop.ready) return -1;
  // Both stop marks are cleared before the handlers go in, so an old request cannot end this run
  // and a signal caught from here on is kept.
  uloop_cancelled = false;
  caught_signal = 0;
  SignalGuard signals;
  bool failed = false;
  while (!stopping() && !failed) {
    run_due_timeouts();
    // A timeout callback may have ended the loop, in which case poll() must not be entered, as it
    // could sleep for long.
    if (!stopping()) failed = !wait_and_dispatch();
  }
  // Still 0 when uloop_end() stopped the loop, which gives the normal return value.
  int ended_by = caught_signal;
  caught_signal = 0;
  if (failed) return -1;
  return ended_by;
}

void uloop_end(void) { uloop_cancelled = true; }

void uloop_done(void) {
  // The structs are marked while the lists still name them; after the clear they could no longer
  // be reached.
  for (uloop_fd *u : loop.fds) u->registered = false;
  for (uloop_timeout *t : loop.timeouts) t->pending = false;
  loop.fds.clear();
  loop.timeouts.clear();
  if (loop.wake[0] >= 0) close(loop.wake[0]);
  if (loop.wake[1] >= 0) close(loop.wake[1]);
  loop.wake[0] = loop.wake[1] = -1;
  loop.ready = false;
}

int uloop_fd_add(uloop_fd *u, unsigned int flags) {
  if (u->fd < 0) return -1;
  if (!(flags & ULOOP_BLOCKING)) {
    int current = fcntl(u->fd, F_GETFL);
    // O_NONBLOCK is added to the flags already set on the descriptor, and uloop_fd_delete() does
    // not take it away again.
    if (current >= 0 && !(current & O_NONBLOCK)) fcntl(u->fd, F_SETFL, current | O_NONBLOCK);
  }
  u->flags = static_cast<uint8_t>(flags);
  u->eof = u->error = false;
  u->registered = true;
  // A struct already watched keeps its place and only has its flags renewed, so it is never
  // listed, or called, twice in a turn.
  if (!contains(loop.fds, u)) loop.fds.push_back(u);
  return 0;
}

int uloop_fd_delete(uloop_fd *u) {
  remove_from(loop.fds, u);
  u->registered = false;
  u->flags = 0;
  return 0;
}

int uloop_timeout_set(uloop_timeout *t, int msecs) {
  // A negative delay counts as 0. For a pending timeout this simply replaces the deadline, as the
  // list is not sorted by time.
  t->deadline_ms = now_ms() + (msecs > 0 ? msecs : 0);
  t->pending = true;
  if (!contains(loop.timeouts, t)) loop.timeouts.push_back(t);
  return 0;
}

int uloop_timeout_cancel(uloop_timeout *t) {
  bool was_pending = remove_from(loop.timeouts, t);
  t->pending = false;
  return was_pending ? 0 : -1;
}

int uloop_timeout_remaining(uloop_timeout *t) {
  // Membership in the list decides, not t->pending, so a struct that was never set gives -1
  // without its fields being read.
  if (!contains(loop.timeouts, t)) return -1;
  int64_t left = t->deadline_ms - now_ms();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

}  // extern "C"
