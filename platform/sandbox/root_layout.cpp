/*
 * Assembles a new root directory on a tmpfs, mount by mount, and then swaps it in for the current
 * root. enter_new_root cuts mount propagation, picks the staging place and hands it to Builder,
 * whose steps run in a fixed order because later mounts sit on top of earlier ones. System
 * directories become overlays of router files over host files, with writes landing in the tmpfs. A
 * failed step prints its reason and returns false up the chain; mounts already made are not
 * undone.
 */
#include "root_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sandbox {
namespace {

// Directories whose host content must not show through: the router's own
// configuration, start scripts, cron tables and web root.
const char *const kRouterOnlyDirs[] = {
    "etc/config", "etc/init.d", "etc/rc.d", "etc/uci-defaults", "etc/crontabs", "etc/hotplug.d",
};

// Host top-level directories carried into the router (the router tree is
// laid over each of them).
const char *const kHostTopDirs[] = {"usr",   "etc",   "bin",    "sbin", "lib",
                                    "lib32", "lib64", "libx32", "opt"};

// Host device nodes the router needs.
const char *const kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

// Prints the current errno, so call it before anything else can change that. It returns false so
// that callers can fail in one statement.
bool fail(const std::string &what) {
  std::fprintf(stderr, "router-sandbox: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a dangling link still counts as existing.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool make_dirs(const std::string &path, mode_t mode = 0755) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 passes over a leading slash: "/mnt/root" gives "/mnt" and then, when
    // no slash is left, the whole path. Directories that already exist keep their mode.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return fail("mkdir " + partial);
  }
  return true;
}

bool mount_fs(const char *type, const std::string &target, const std::string &data,
              unsigned long flags = 0) {
  if (mount(type, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0)
    return fail(std::string("mount ") + type + " on " + target);
  return true;
}

bool bind(const std::string &source, const std::string &target, bool read_only = false) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return fail("bind " + source + " on " + target);
  // Linux ignores the read-only flag when a bind mount is created, so it takes a second call that
  // remounts it.
  if (read_only && mount(nullptr, target.c_str(), nullptr,
                         MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC, nullptr) != 0)
    return fail("read-only " + target);
  return true;
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  // A directory that cannot be opened gives the same empty list as one with no entries.
  if (!dir) return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Resolves a host path through links (Debian's /bin is a link to usr/bin).
std::string real(const std::string &path) {
  // An empty result means the path could not be resolved; callers skip such directories.
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::string();
  return buffer;
}

// Keeps a reference to the layout, which must therefore outlive the builder. Meant for one build()
// call, since the steps create links that must not exist yet.
class Builder {
 public:
  Builder(const RootLayout &layout, std::string base)
      : layout_(layout), base_(std::move(base)), root_(base_ + "/root") {}

  bool build() {
    // Binding the root onto itself makes it a mount point, as pivot_root requires, and comes
    // before anything is mounted below it. host_dirs must precede router_only_dirs, whose overlays
    // sit inside etc. project_dirs comes last so that the tmpfs mounts do not cover its binds.
    return make_dirs(root_) && make_dirs(base_ + "/empty") && bind(root_, root_) && host_dirs() &&
           router_only_dirs() && router_top_dirs() && ram_dirs() && devices() && kernel_fs() &&
           project_dirs();
  }

  const std::string &root() const { return root_; }

 private:
  // One writable overlay per directory: router tree over host content, with
  // writes kept in RAM.
  bool overlay(const std::string &name, const std::string &lower) {
    // Numbered rather than named after the directory, so that "etc" and "etc/config" get separate,
    // unnested layers: the first overlay uses upper/0 and work/0. Both lie under base_, as
    // overlayfs wants them on one file system.
    std::string upper = base_ + "/upper/" + std::to_string(count_);
    std::string work = base_ + "/work/" + std::to_string(count_);
    ++count_;
    std::string target = root_ + "/" + name;
    if (!make_dirs(upper) || !make_dirs(work) || !make_dirs(target)) return false;
    std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    return mount_fs("overlay", target, options);
  }

  // Empty when the router tree has no such directory.
  std::string router_dir(const std::string &name) const {
    std::string dir = layout_.rootfs + "/" + name;
    return is_dir(dir) ? dir : std::string();
  }

  bool host_dirs() {
    for (const char *name : kHostTopDirs) {
      std::string host = "/" + std::string(name);
      std::string host_real = real(host);
      if (host_real.empty() || !is_dir(host_real)) continue;
      std::string router = router_dir(name);
      // Keep Debian's merged-/usr links (lib64 -> usr/lib64) unless the router
      // ships that directory itself; /bin, /sbin and /lib become real
      // directories so the router's files can sit in them.
      char link[PATH_MAX];
      // readlink fails with -1 on a real directory, which then gets an overlay. It adds no
      // terminator, hence the byte held back in the buffer.
      ssize_t n = readlink(host.c_str(), link, sizeof link - 1);
      bool router_needs_dir = !router.empty() || std::strcmp(name, "bin") == 0 ||
                              std::strcmp(name, "sbin") == 0 || std::strcmp(name, "lib") == 0;
      if (n > 0 && !router_needs_dir) {
        link[n] = '\0';
        if (symlink(link, (root_ + host).c_str()) != 0) return fail("symlink " + host);
        continue;
      }
      // Overlayfs searches the leftmost layer first, so a router file hides the host file of the
      // same name.
      std::string lower = router.empty() ? host_real : router + ":" + host_real;
      if (!overlay(name, lower)) return false;
    }
    return true;
  }

  bool router_only_dirs() {
    for (const char *name : kRouterOnlyDirs) {
      std::string router = router_dir(name);
      // An overlay needs a lower directory, so an empty one is used when the router has none.
      // Skipping the mount would leave the host's content visible.
      if (!overlay(name, router.empty() ? base_ + "/empty" : router)) return false;
    }
    return true;
  }

  // Top-level directories that only the router has (such as /www).
  bool router_top_dirs() {
    // These names are left to the other build steps; var and run, for instance, become links into
    // tmp.
    static const char *const handled[] = {"usr",   "etc",   "bin",    "sbin", "lib",
                                          "lib32", "lib64", "libx32", "opt",  "tmp",
                                          "var",   "dev",   "proc",   "sys",  "run"};
    for (const std::string &name : list_dir(layout_.rootfs)) {
      bool skip = false;
      for (const char *h : handled) skip = skip || name == h;
      if (skip || !is_dir(layout_.rootfs + "/" + name)) continue;
      if (!overlay(name, layout_.rootfs + "/" + name)) return false;
    }
    return true;
  }

  bool ram_dirs() {
    std::string tmp = root_ + "/tmp";
    if (!make_dirs(tmp) || !mount_fs("tmpfs", tmp, "mode=1777", MS_NOSUID | MS_NODEV)) return false;
    if (!make_dirs(tmp + "/run") || !make_dirs(tmp + "/log") || !make_dirs(tmp + "/lock"))
      return false;
    // Relative link text resolves from the link's own directory, so it works both in the staging
    // tree and after the pivot.
    if (symlink("tmp", (root_ + "/var").c_str()) != 0) return fail("symlink /var");
    if (symlink("tmp/run", (root_ + "/run").c_str()) != 0) return fail("symlink /run");
    std::string home = root_ + "/root";
    // The 0700 mode applies only if the directory is created here; one already laid out from the
    // router tree keeps its own.
    return make_dirs(home, 0700);
  }

  bool devices() {
    std::string dev = root_ + "/dev";
    if (!make_dirs(dev) || !mount_fs("tmpfs", dev, "mode=755", MS_NOSUID)) return false;
    for (const char *name : kDevices) {
      std::string host = "/dev/" + std::string(name);
      std::string target = dev + "/" + name;
      if (!exists(host)) continue;
      // A file can only be bind-mounted onto an existing file, so an empty one is made as the
      // target. This avoids mknod, which a user namespace does not permit for devices.
      int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0666);
      if (fd < 0) return fail("create " + target);
      close(fd);
      if (!bind(host, target)) return false;
    }
    std::string pts = dev + "/pts";
    // The new instance keeps the router's terminals apart from the host's. Its own ptmx must be
    // opened to get them, so /dev/ptmx links there.
    if (!make_dirs(pts) ||
        !mount_fs("devpts", pts, "newinstance,ptmxmode=0666,mode=620", MS_NOSUID))
      return false;
    if (symlink("pts/ptmx", (dev + "/ptmx").c_str()) != 0) return fail("symlink /dev/ptmx");
    std::string shm = dev + "/shm";
    if (!make_dirs(shm) || !mount_fs("tmpfs", shm, "mode=1777", MS_NOSUID | MS_NODEV)) return false;
    // symlink does not check its target, so these can be made before /proc is mounted.
    const char *links[][2] = {{"/proc/self/fd", "fd"},
                              {"/proc/self/fd/0", "stdin"},
                              {"/proc/self/fd/1", "stdout"},
                              {"/proc/self/fd/2", "stderr"}};
    for (auto &l : links)
      if (symlink(l[0], (dev + "/" + l[1]).c_str()) != 0)
        return fail("symlink /dev/" + std::string(l[1]));
    return true;
  }

  bool kernel_fs() {
    std::string proc = root_ + "/proc";
    std::string sys = root_ + "/sys";
    // /sys is an empty writable tree: the simulated board lays out the few
    // entries the router's scripts look at.
    return make_dirs(proc) && mount_fs("proc", proc, "", MS_NOSUID | MS_NODEV | MS_NOEXEC) &&
           make_dirs(sys) && mount_fs("tmpfs", sys, "mode=755", MS_NOSUID | MS_NODEV);
  }

  bool project_dirs() {
    for (const std::string &dir : layout_.host_binds) {
      std::string host = real(dir);
      if (host.empty() || !is_dir(host)) continue;
      std::string target = root_ + host;
      if (is_dir(target)) continue;  // already visible, e.g. below another bind
      if (!make_dirs(target) || !bind(host, target)) return false;
    }
    return true;
  }

  const RootLayout &layout_;
  std::string base_;
  std::string root_;
  // Number of the next overlay's upper and work directories.
  int count_ = 0;
};

// Where the new root is assembled: a tmpfs that only this mount namespace
// sees, mounted over an existing host directory.
std::string staging_base() {
  // The mount needs an existing directory, and covers its content in this namespace.
  for (const char *candidate : {"/mnt", "/media", "/srv"})
    if (is_dir(candidate)) return candidate;
  return "/tmp";
}

}  // namespace

bool enter_new_root(const RootLayout &layout) {
  // Without this, mounts made here could propagate to the host, and pivot_root refuses shared
  // mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail("make mounts private");
  if (!is_dir(layout.rootfs)) {
    // A path that exists but is not a directory leaves no error in errno, so one is set for the
    // message.
    errno = ENOENT;
    return fail("router tree " + layout.rootfs);
  }
  std::string base = staging_base();
  if (!mount_fs("tmpfs", base, "mode=755")) return false;
  Builder builder(layout, base);
  if (!builder.build()) return false;

  // pivot_root wants the place for the old root to lie beneath the new one.
  std::string old_root = builder.root() + "/.old-root";
  if (!make_dirs(old_root)) return false;
  if (syscall(SYS_pivot_root, builder.root().c_str(), old_root.c_str()) != 0)
    return fail("pivot_root");
  // Moves the working directory into the new root before the old one is detached.
  if (chdir("/") != 0) return fail("chdir /");
  // The detach is lazy because the old root may still be in use, which would make a plain unmount
  // fail as busy.
  if (umount2("/.old-root", MNT_DETACH) != 0) return fail("detach old root");
  rmdir("/.old-root");
  return true;
}

}  // namespace sandbox
