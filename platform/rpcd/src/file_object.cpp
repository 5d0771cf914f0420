#include "file_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <platform/child_process.h>
#include <platform/json.h>

#include "caller_access.h"
#include "granted_open.h"
#include "method_table.h"
#include "path_rules.h"

namespace rpcd {
namespace {

// Largest file `read` hands out in one reply.
constexpr size_t kMaxRead = 16 * 1024 * 1024;

ubus::Status status_of(int error) {
  switch (error) {
    case ENOENT: return ubus::Status::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return ubus::Status::permission_denied;
    case ENOTDIR:
    case EISDIR:
    case EINVAL:
    case ENAMETOOLONG: return ubus::Status::invalid_argument;
    default: return ubus::Status::unknown_error;
  }
}

const char *type_name(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "directory";
  if (S_ISLNK(mode)) return "symlink";
  if (S_ISCHR(mode)) return "char";
  if (S_ISBLK(mode)) return "block";
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISSOCK(mode)) return "socket";
  return "unknown";
}

void add_stat(json_object *out, const struct stat &st) {
  json_object_object_add(out, "type", json_object_new_string(type_name(st.st_mode)));
  json_object_object_add(out, "size", json_object_new_int64(st.st_size));
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, which
  // is reported as text. The number is sent in decimal, so 0644 appears as 420.
  json_object_object_add(out, "mode", json_object_new_int(st.st_mode & 07777));
  json_object_object_add(out, "atime", json_object_new_int64(st.st_atime));
  json_object_object_add(out, "mtime", json_object_new_int64(st.st_mtime));
  json_object_object_add(out, "ctime", json_object_new_int64(st.st_ctime));
  json_object_object_add(out, "inode", json_object_new_int64(static_cast<int64_t>(st.st_ino)));
  json_object_object_add(out, "uid", json_object_new_int64(st.st_uid));
  json_object_object_add(out, "gid", json_object_new_int64(st.st_gid));
}

// The object at `path` (for stat): what it leads to, or the link itself
// when its target is missing or may not be looked at.
bool stat_path(const std::string &path, const PathRights *rights, struct stat *st) {
  if (!rights) return ::stat(path.c_str(), st) == 0 || ::lstat(path.c_str(), st) == 0;
  int fd = open_granted(path, O_PATH, 0, rights);
  if (fd < 0) return false;
  bool ok = fstat(fd, st) == 0;
  close(fd);
  return ok;
}

// A directory entry (for list): `name` in the open directory `dir_fd`,
// whose whole path is `path`. A link shows its target's details only when
// the target may be looked at.
bool stat_entry(int dir_fd, const std::string &name, const std::string &path,
                const PathRights *rights, struct stat *st) {
  if (fstatat(dir_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st->st_mode)) return true;
  struct stat target;
  if (rights ? stat_path(path, rights, &target) : fstatat(dir_fd, name.c_str(), &target, 0) == 0)
    *st = target;
  return true;
}

}  // namespace

std::vector<ubus::Method> FileObject::methods() {
  return bind_methods(this, {
                                {"read", &FileObject::read},
                                {"write", &FileObject::write},
                                {"list", &FileObject::list},
                                {"stat", &FileObject::stat},
                                {"exec", &FileObject::exec},
                            });
}

ubus::Status FileObject::checked_path(json_object *args, const char *right, std::string *path) {
  std::string given;
  if (!platform::get_string(args, "path", &given) || !normalize_path(given, path))
    return ubus::Status::invalid_argument;
  return caller_may(store_, args, "file", *path, right) ? ubus::Status::ok
                                                        : ubus::Status::permission_denied;
}

ubus::Status FileObject::read(json_object *args, json_object **reply) {
  std::string path;
  ubus::Status status = checked_path(args, "read", &path);
  if (status != ubus::Status::ok) return status;
  std::optional<PathRights> rights = caller_file_rights(store_, args, "read");
  int fd = open_granted(path, O_RDONLY, 0, rights ? &*rights : nullptr);
  if (fd < 0) return status_of(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return ubus::Status::invalid_argument;
  }
  std::string data;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && data.size() < kMaxRead)
    data.append(buffer, static_cast<size_t>(n));
  int error = n < 0 ? errno : 0;
  close(fd);
  if (error) return status_of(error);
  if (data.size() > kMaxRead) return ubus::Status::unknown_error;
  *reply = json_object_new_object();
  json_object_object_add(*reply, "data",
                         json_object_new_string_len(data.data(), static_cast<int>(data.size())));
  return ubus::Status::ok;
}

ubus::Status FileObject::write(json_object *args, json_object **) {
  std::string path, data;
  ubus::Status status = checked_path(args, "write", &path);
  if (status != ubus::Status::ok) return status;
  if (!platform::get_string(args, "data", &data)) return ubus::Status::invalid_argument;
  bool append = false;
  if (json_object *value = platform::get_typed(args, "append", json_type_boolean))
    append = json_object_get_boolean(value);
  mode_t mode = 0666;
  if (json_object *value = platform::get_typed(args, "mode", json_type_int))
    mode = static_cast<mode_t>(json_object_get_int(value)) & 07777;
  std::optional<PathRights> rights = caller_file_rights(store_, args, "write");
  int fd = open_granted(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), mode,
                        rights ? &*rights : nullptr);
  if (fd < 0) return status_of(errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      int error = errno;
      close(fd);
      return status_of(error);
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 ? ubus::Status::ok : status_of(errno);
}

ubus::Status FileObject::list(json_object *args, json_object **reply) {
  std::string path;
  ubus::Status status = checked_path(args, "list", &path);
  if (status != ubus::Status::ok) return status;
  std::optional<PathRights> rights = caller_file_rights(store_, args, "list");
  int fd = open_granted(path, O_RDONLY | O_DIRECTORY, 0, rights ? &*rights : nullptr);
  DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    int error = errno;
    if (fd >= 0) close(fd);
    return status_of(error);
  }
  json_object *entries = json_object_new_array();
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (!stat_entry(dirfd(dir), name, (path == "/" ? "" : path) + "/" + name,
                    rights ? &*rights : nullptr, &st))
      continue;
    json_object *item = json_object_new_object();
    json_object_object_add(item, "name", json_object_new_string(name.c_str()));
    add_stat(item, st);
    json_object_array_add(entries, item);
  }
  closedir(dir);
  *reply = json_object_new_object();
  json_object_object_add(*reply, "entries", entries);
  return ubus::Status::ok;
}

ubus::Status FileObject::stat(json_object *args, json_object **reply) {
  std::string path;
  ubus::Status status = checked_path(args, "list", &path);
  if (status != ubus::Status::ok) return status;
  std::optional<PathRights> rights = caller_file_rights(store_, args, "list");
  struct stat st;
  if (!stat_path(path, rights ? &*rights : nullptr, &st)) return status_of(errno);
  *reply = json_object_new_object();
  json_object_object_add(*reply, "path", json_object_new_string(path.c_str()));
  add_stat(*reply, st);
  return ubus::Status::ok;
}

ubus::Status FileObject::exec(json_object *args, json_object **reply) {
  std::string given, command;
  if (!platform::get_string(args, "command", &given) || !normalize_path(given, &command))
    return ubus::Status::invalid_argument;
  std::vector<std::string> argv{command};
  std::string params;
  if (json_object *list = platform::get_typed(args, "params", json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
      json_object *item = json_object_array_get_idx(list, i);
      if (!json_object_is_type(item, json_type_string)) return ubus::Status::invalid_argument;
      argv.push_back(json_object_get_string(item));
      params += " " + argv.back();
    }
  }
  if (!caller_may(store_, args, "file", command, "exec") &&
      !caller_may(store_, args, "file", command + params, "exec"))
    return ubus::Status::permission_denied;

  // The program that runs is the one the check found, links resolved.
  std::string program = command;
  std::optional<PathRights> rights = caller_file_rights(store_, args, "exec", params);
  if (rights) {
    int fd = open_granted(command, O_PATH, 0, &*rights, &program);
    if (fd < 0) return status_of(errno);
    struct stat st;
    bool is_link = fstat(fd, &st) != 0 || S_ISLNK(st.st_mode);
    close(fd);
    if (is_link) return ubus::Status::permission_denied;
  }

  platform::ChildCommand child;
  child.argv = argv;
  child.program = program;
  child.env = {"PATH=/sbin:/bin:/usr/sbin:/usr/bin", "HOME=/root", "LANG=C.UTF-8"};
  child.timeout_ms = exec_timeout_s_ * 1000;
  platform::ChildResult result = platform::run_child(child);
  if (!result.started) return status_of(result.exec_errno);
  if (result.timed_out) return ubus::Status::timeout;
  *reply = json_object_new_object();
  json_object_object_add(*reply, "code", json_object_new_int(result.exit_code));
  if (!result.out.empty())
    json_object_object_add(
        *reply, "stdout",
        json_object_new_string_len(result.out.data(), static_cast<int>(result.out.size())));
  if (!result.err.empty())
    json_object_object_add(
        *reply, "stderr",
        json_object_new_string_len(result.err.data(), static_cast<int>(result.err.size())));
  return ubus::Status::ok;
}

}  // namespace rpcd
