// File primitives of the store.
#include "file_io.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uci/format.h"

namespace uci {

// Reads whole files, locks paths with flock, replaces files by rename, and creates or lists
// directories. Replacing a file puts a new inode at its path, so PathLock::acquire compares the
// file it locked with the one now at the path and starts over when they differ. replace_file
// relies on its caller holding that lock, because it first deletes leftover temporary files of the
// same name.
ReadResult read_fd(int fd, std::string &out) {
  out.clear();
  // The descriptor may already have been read, so reading restarts at the beginning whatever the
  // current offset is.
  if (lseek(fd, 0, SEEK_SET) < 0) return ReadResult::Failed;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::Ok;
    out.append(buf, static_cast<size_t>(n));
  }
}

ReadResult read_path(const std::string &path, std::string &out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as Missing; a file that exists but may not be opened is Failed.
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  ReadResult r = read_fd(fd, out);
  close(fd);
  return r;
}

bool PathLock::acquire(const std::string &path, bool exclusive, bool create, unsigned mode) {
  // One object holds at most one lock; without this the old descriptor would leak and keep its
  // lock.
  release();
  for (;;) {
    int flags = (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0) return false;
    int rc;
    do rc = flock(fd, exclusive ? LOCK_EX : LOCK_SH);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      // close may overwrite errno, and the caller needs the reason flock failed.
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    struct stat held, now;
    // Device and inode together identify a file. If we waited on inode 10 while a commit renamed
    // inode 11 over the path, the lock on 10 protects nothing, so the loop opens the path again.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      fd_ = fd;
      return true;
    }
    close(fd);  // replaced or removed while we waited: lock the new one
    if (!create && access(path.c_str(), F_OK) != 0) {
      errno = ENOENT;
      return false;
    }
  }
}

void PathLock::release() {
  if (fd_ >= 0) close(fd_);  // closing drops the flock
  fd_ = -1;
}

namespace {

bool write_all(int fd, const std::string &content) {
  size_t done = 0;
  // write may take fewer bytes than asked: after 4 of 10, the next round sends 6 from offset 4.
  // Empty content succeeds without a write.
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name part that mkostemp fills in.
constexpr size_t kTempSuffixLength = 6;

// Removes the temporary files that writers of `base` in `dir` left behind
// when they were killed: regular files named ".BASE.uci-" plus six
// characters. Only called under the lock on the file, when no live writer
// of it can have one open.
void remove_stale_temporaries(const std::string &dir, const std::string &base) {
  const std::string prefix = "." + base + ".uci-";
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // For base "network" the prefix has 13 characters, so only names of exactly 19 match.
    if (name.size() != prefix.size() + kTempSuffixLength ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    struct stat st;
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirfd(d), name.c_str(), 0);
  }
  closedir(d);
}

}  // namespace

bool replace_file(const std::string &path, const std::string &content, unsigned mode) {
  std::string dir = directory_of(path);
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  remove_stale_temporaries(dir, base);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems.
  std::string tmp = dir + "/." + base + ".uci-XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return false;
  // Content and mode must be in place and synced before the rename, or a crash could leave the
  // path naming an incomplete file. fchmod also lifts the private mode mkostemp gives the file.
  bool ok = write_all(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int saved = errno;
  // close stands first so that the descriptor is closed even when writing failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
    return true;
  }
  // ok is still true here only if the rename failed, so errno is the rename's.
  if (ok) saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return false;
}

bool make_dirs(const std::string &dir, unsigned mode) {
  if (dir.empty()) return false;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = directory_of(dir);
  // The result is ignored because a parent that is still missing makes the mkdir below fail.
  if (parent != dir && parent != "." && parent != "/") make_dirs(parent, mode);
  // EEXIST covers another process creating the directory after the stat above.
  return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

std::vector<std::string> package_files(const std::string &dir, bool skip_empty) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name[0] == '.' || !valid_package_name(name)) continue;  // temp files are hidden
    struct stat st;
    std::string path = dir + "/" + name;
    // stat follows symbolic links, so a link to a regular file is listed too.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (skip_empty && st.st_size == 0) continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace uci
