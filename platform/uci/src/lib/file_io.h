// File primitives of the store: whole-file reads, flock-based locks that
// survive the file being replaced, and atomic replacement.
#pragma once

#include <string>
#include <vector>

namespace uci {

enum class ReadResult { Ok, Missing, Failed };
ReadResult read_fd(int fd, std::string &out);
ReadResult read_path(const std::string &path, std::string &out);

// Holds a flock on a path. A lock taken on a file that was meanwhile
// renamed over or unlinked is dropped and taken again on the file now at
// that path, so the holder always locks the live file.
class PathLock {
 public:
  PathLock() = default;
  PathLock(const PathLock &) = delete;
  PathLock &operator=(const PathLock &) = delete;
  ~PathLock() { release(); }

  // `create`: make the file when it is missing; otherwise a missing file
  // fails with errno ENOENT. `exclusive`: LOCK_EX, else LOCK_SH. `mode`: of
  // a file it creates.
  bool acquire(const std::string &path, bool exclusive, bool create, unsigned mode = 0644);
  void release();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes `content` to a temporary file beside `path` (".NAME.uci-XXXXXX"),
// fsyncs it and renames it over `path`, then fsyncs the directory. `mode`
// is the new file's mode. The caller holds the lock on `path`, so any other
// temporary file of `path` present then is a dead writer's (a commit killed
// mid-write) and is removed first.
bool replace_file(const std::string &path, const std::string &content, unsigned mode);

// Creates `dir` and its missing parents.
bool make_dirs(const std::string &dir, unsigned mode);

// Names of the regular files in `dir` that are valid package names (which
// leaves out the hidden temporary files of commits), sorted; with
// `skip_empty` only files holding something.
std::vector<std::string> package_files(const std::string &dir, bool skip_empty);

}  // namespace uci
