#include "granted_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace rpcd {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where `fd` lies, links resolved; empty when that cannot be told.
std::string path_of(int fd) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(proc_path(fd).c_str(), buffer, sizeof buffer);
  return n > 0 && static_cast<size_t>(n) < sizeof buffer
             ? std::string(buffer, static_cast<size_t>(n))
             : std::string();
}

std::string join(const std::string &dir, const std::string &name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The object behind the O_PATH descriptor `fd`, opened anew with `flags`.
int reopen(Fd &fd, int flags) {
  if (flags & O_PATH) return fd.release();
  return open(proc_path(fd.get()).c_str(), (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC);
}

int finish(int fd, std::string *real_path) {
  if (fd >= 0 && real_path) *real_path = path_of(fd);
  return fd;
}

// Links followed, then where they led checked. -1 with errno EACCES when
// that is not granted.
int open_following(const std::string &path, int flags, mode_t mode, const PathRights &rights,
                   std::string *real_path) {
  Fd target(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (target.get() >= 0) {
    std::string real = path_of(target.get());
    if (real.empty() || !rights.allows(real)) {
      errno = EACCES;
      return -1;
    }
    return finish(reopen(target, flags), real_path);
  }
  if (errno != ENOENT || !(flags & O_CREAT)) return -1;
  // A new file: its directory may be reached through links, its name must
  // not be one (a dangling link would create its target).
  size_t slash = path.rfind('/');
  Fd dir(open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  std::string name = path.substr(slash + 1);
  if (!rights.allows(join(path_of(dir.get()), name))) {
    errno = EACCES;
    return -1;
  }
  return finish(openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode), real_path);
}

// From the fixed directory of `pattern` down without following links.
int open_beneath(const std::string &path, const std::string &pattern, int flags, mode_t mode,
                 std::string *real_path) {
  std::string dir = fixed_directory(pattern);
  std::string rest = dir == "/" ? path.substr(1) : path.substr(dir.size() + 1);
  Fd base(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return -1;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | ((flags & O_PATH) ? O_NOFOLLOW : 0));
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  long fd = syscall(SYS_openat2, base.get(), rest.empty() ? "." : rest.c_str(), &how, sizeof how);
  return finish(static_cast<int>(fd), real_path);
}

// True when `path` lies below (or is) the fixed directory of `pattern`.
bool under(const std::string &path, const std::string &dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

std::string fixed_directory(const std::string &pattern) {
  std::string literal = pattern.substr(0, pattern.find_first_of("*?["));
  size_t slash = literal.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : literal.substr(0, slash);
}

int open_granted(const std::string &path, int flags, mode_t mode, const PathRights *rights,
                 std::string *real_path) {
  if (!rights) return finish(open(path.c_str(), flags | O_CLOEXEC, mode), real_path);
  int fd = open_following(path, flags, mode, *rights, real_path);
  if (fd >= 0) return fd;
  int error = errno;
  for (const std::string &pattern : rights->covering(path)) {
    std::string dir = fixed_directory(pattern);
    if (!under(path, dir)) continue;
    fd = open_beneath(path, pattern, flags, mode, real_path);
    if (fd >= 0) return fd;
    if (errno != ELOOP && errno != EXDEV) error = errno;
  }
  // Links that lead out of the rights are refused; a plain failure (a
  // missing file) is told as it is.
  errno = error == ELOOP || error == EXDEV ? EACCES : error;
  return -1;
}

}  // namespace rpcd
