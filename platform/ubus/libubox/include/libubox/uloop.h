// The event loop: file-descriptor watches and timeouts, run by one thread.
//
//   uloop_init();
//   watch.fd = fd; watch.cb = on_readable;
//   uloop_fd_add(&watch, ULOOP_READ);
//   tick.cb = on_tick;
//   uloop_timeout_set(&tick, 1000);
//   uloop_run();      // until uloop_end(), SIGINT or SIGTERM
//   uloop_done();
//
// The loop keeps pointers to the caller's structs: a struct uloop_fd or
// uloop_timeout must stay in place while it is registered or pending, and
// may be freed once deleted or cancelled, from inside its own callback too.
// Callbacks run one at a time in the loop's thread; a callback may add,
// delete, set and cancel anything, end the loop and call blocking functions
// (bus calls included), which hold the loop meanwhile.
//
// Threads: the loop is one per process. Only the thread that runs it calls
// these functions (uloop_end() included); another thread that must stop or
// wake the loop writes to a pipe the loop watches.
//
// Signals: while uloop_run() runs, SIGINT and SIGTERM end it (uloop_run()
// returns the signal's number) unless the program has its own handler or
// ignores them; their previous handling is back when it returns.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct uloop_fd;
struct uloop_timeout;

// EVENTS: ULOOP_READ and/or ULOOP_WRITE as the descriptor is ready.
typedef void (*uloop_fd_handler)(struct uloop_fd *u, unsigned int events);
typedef void (*uloop_timeout_handler)(struct uloop_timeout *t);

#define ULOOP_READ (1 << 0)
#define ULOOP_WRITE (1 << 1)
// Leaves the descriptor blocking; without it uloop_fd_add() sets O_NONBLOCK.
#define ULOOP_BLOCKING (1 << 3)

struct uloop_fd {
  uloop_fd_handler cb;  // set by the caller
  int fd;               // set by the caller
  bool eof;             // the other side hung up (reads give end of file)
  bool error;           // the descriptor reported an error
  bool registered;      // being watched
  uint8_t flags;        // ULOOP_* as given to uloop_fd_add()
};

struct uloop_timeout {
  uloop_timeout_handler cb;  // set by the caller
  bool pending;              // set, and its time has not come yet
  int64_t deadline_ms;       // private to the library
};

// True once uloop_end() was called in the running loop.
extern bool uloop_cancelled;

// Prepares the loop; further calls do nothing. Returns 0, or -1 when the
// loop's wake-up pipe cannot be made.
int uloop_init(void);

// Runs callbacks until uloop_end() is called or SIGINT/SIGTERM arrives (see
// above). Returns 0, or the number of the signal that ended it, or -1 when
// uloop_init() was not called. uloop_end() before uloop_run() has no effect.
int uloop_run(void);

// Ends the running loop once the current callback returns.
void uloop_end(void);

// Forgets every watch and timeout (marking them not registered and not
// pending) and releases the loop; uloop_init() starts afresh.
void uloop_done(void);

// Watches U->fd for FLAGS (ULOOP_READ, ULOOP_WRITE, ULOOP_BLOCKING); adding
// a watched struct again changes its flags. U->cb then runs whenever the
// descriptor is ready; after a hang-up or an error it runs with eof or error
// set (and ULOOP_READ, so a reader sees the end), until deleted. A
// descriptor closed while watched is dropped from the loop with error set.
// Returns 0, or -1 for a negative descriptor.
int uloop_fd_add(struct uloop_fd *u, unsigned int flags);
// Stops watching U (no effect on one not watched). Returns 0.
int uloop_fd_delete(struct uloop_fd *u);

// Runs T->cb once, MSECS milliseconds from now (0 or less: at the next turn
// of the loop); setting a pending timeout moves it. Returns 0.
int uloop_timeout_set(struct uloop_timeout *t, int msecs);
// Returns 0 when T was pending, -1 when it was not.
int uloop_timeout_cancel(struct uloop_timeout *t);
// Milliseconds until T runs (0 when due), or -1 when it is not pending.
int uloop_timeout_remaining(struct uloop_timeout *t);

#ifdef __cplusplus
}
#endif
