// Opening a path for a caller whose file rights are granted by path
// patterns, so that links cannot lead it where its rights do not reach: a
// right on "/var/quil_board_info.json" must not read /etc/shadow because
// someone replaced that file by a link to it.
//
// A path the caller holds the right for is opened when either
// - the object it leads to, links followed, lies at a real path the caller
//   holds the right for too (links within what is granted anyway), or
// - it is reached from the fixed directory of a grant that covers it (the
//   pattern's part before its first wildcard, up to the last "/") without
//   following any link below that directory. Links in the directory part
//   are the system's own layout, written into the grant by its author
//   (/var is a link to /tmp); links where a wildcard or a file name of the
//   grant stands are not followed.
// A new file (O_CREAT) is made only under a name that is not a link.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace rpcd {

// What the caller may do, asked per path in normal form.
struct PathRights {
  // True when the caller holds the right for `path`.
  std::function<bool(const std::string &path)> allows;
  // Object patterns of the caller's grants that cover `path`.
  std::function<std::vector<std::string>(const std::string &path)> covering;
};

// Opens `path` (absolute, in normal form, already checked against the
// rights as text) with `flags` (O_CLOEXEC is added), creating it with
// `mode` under O_CREAT. With O_PATH a final link that may not be followed
// is opened itself. `rights` null: no restriction, links are followed as
// usual. Returns the descriptor, or -1 with errno set (EACCES when links
// would lead out of the rights). *real_path (when given) receives the
// path of what was opened, links resolved.
int open_granted(const std::string &path, int flags, mode_t mode, const PathRights *rights,
                 std::string *real_path = nullptr);

// The fixed directory of a grant's path pattern, as described above.
std::string fixed_directory(const std::string &pattern);

}  // namespace rpcd
