/*
 * Runs the boot scripts one after another without blocking the event loop. run() lists all the
 * steps and next() starts one; the child's exit calls next() again until the list is used up and
 * the callback runs. A script that fails or cannot start is logged and does not stop the sequence.
 */
#include "boot_sequence.h"

#include "boot_order.h"
#include "procd_log.h"

#include <platform/spawn.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace procd {
namespace {

const char *const uci_defaults_dir = "/etc/uci-defaults";
const char *const rc_dir = "/etc/rc.d";

// First-boot scripts are sourced by a shell in their directory, with the
// shell library loaded; the file name is an argument, never shell text.
const char *const uci_defaults_runner =
    "[ -f /lib/functions.sh ] && . /lib/functions.sh; . \"./$1\"";

}  // namespace

void BootSequence::run(std::function<void()> done) {
  done_ = std::move(done);
  steps_.clear();
  position_ = 0;
  // After -c the shell takes "sh" as $0, which makes the file name $1.
  for (const std::string &name : uci_defaults_order(directory_entries(uci_defaults_dir)))
    steps_.push_back({{"/bin/sh", "-c", uci_defaults_runner, "sh", name},
                      uci_defaults_dir,
                      std::string(uci_defaults_dir) + "/" + name});
  for (const std::string &name : start_link_order(directory_entries(rc_dir)))
    steps_.push_back({{std::string(rc_dir) + "/" + name, "boot"}, "", ""});
  next();
}

void BootSequence::next() {
  if (position_ >= steps_.size()) {
    // Moved out before the call, so that a callback which starts run() again does not have its new
    // done_ cleared.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done();
    return;
  }
  const Step &step = steps_[position_++];
  std::string label =
      step.delete_on_success.empty() ? step.argv[0] + " boot" : step.delete_on_success;
  log_message(6, "boot: running " + label);
  // The script's output goes to the log as procd's, after the script's path.
  platform::SpawnOptions options;
  options.cwd = step.cwd;
  int output[2] = {-1, -1};
  // If no pipe can be made, both ends stay -1 and the script runs without its output being
  // captured.
  if (pipe2(output, O_CLOEXEC) == 0) options.stdout_fd = options.stderr_fd = output[1];
  pid_t pid = platform::spawn(step.argv, options);
  // The parent's copy of the write end must go, or the reader would not see end of file when the
  // script ends.
  if (output[1] >= 0) close(output[1]);
  std::string script = step.delete_on_success.empty() ? step.argv[0] : step.delete_on_success;
  if (output[0] >= 0) {
    if (pid < 0)
      close(output[0]);
    else
      platform::log_output(loop_, output[0], "procd", getpid(), 5, log_socket(), script + ": ");
  }
  if (pid < 0) {
    log_message(3, "boot: cannot start " + label);
    next();
    return;
  }
  std::string remove_path = step.delete_on_success;
  // The path and label are captured as copies because this runs later, from the event loop.
  loop_.watch_child(pid, [this, label, remove_path](int status) {
    // The status is the raw wait status: exit code 1 is logged as 256.
    bool success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!success)
      log_message(5, "boot: " + label + " failed (status " + std::to_string(status) + ")");
    // Start links carry an empty path and are not removed. A failed first-boot script stays in
    // place.
    if (success && !remove_path.empty()) unlink(remove_path.c_str());
    next();
  });
}

}  // namespace procd
