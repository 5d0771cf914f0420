// The configuration store as one user session sees it: loading packages
// with their staged changes, and finding sections and options.
#include "uci/cursor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "edit.h"
#include "file_io.h"

namespace uci {

// Loads a package on first use by parsing its config file and applying the changes saved in its
// delta file, then caches the result as the session's view. Lookups go through resolve(), which
// turns a section reference into a section name, and through loaded(), which fills the cache. A
// failed lookup returns null, or an empty string from resolve(), and leaves the reason in the
// shared error_. Since loaded() resets error_, callers must read it before the next operation.
Cursor::Cursor(std::string confdir, std::string savedir)
    : confdir_(std::move(confdir)), savedir_(std::move(savedir)) {}

void Cursor::set_confdir(std::string dir) {
  confdir_ = std::move(dir);
  // Cached views came from the old directory, so they are dropped, together with changes not yet
  // saved.
  loaded_.clear();
}

void Cursor::set_savedir(std::string dir) {
  savedir_ = std::move(dir);
  loaded_.clear();
}

std::string Cursor::config_path(const std::string &package) const {
  return confdir_ + "/" + package;
}
std::string Cursor::delta_path(const std::string &package) const {
  return savedir_ + "/" + package;
}

bool Cursor::fail(ErrorCode code, const std::string &detail) {
  error_ = Error();
  error_.code = code;
  switch (code) {
    case ErrorCode::NotFound: error_.message = "Entry not found"; break;
    case ErrorCode::InvalidArgument: error_.message = "Invalid argument"; break;
    case ErrorCode::Io: error_.message = "I/O error (" + detail + ")"; break;
    default: error_.message = detail; break;
  }
  return false;
}

bool Cursor::fail_parse(const ParseError &err) {
  error_ = Error();
  error_.code = ErrorCode::Parse;
  error_.parse = err;
  error_.message = "Parse error (" + err.reason + ") at line " + std::to_string(err.line) +
                   ", byte " + std::to_string(err.byte) + " in " + err.file;
  return false;
}

namespace {

// "@type[N]" → type and N.
bool parse_extended(const std::string &ref, std::string &type, long &index) {
  // The shortest form is one letter of type and one digit, as in @a[0]. An `open` below 2 means
  // that the type is empty.
  if (ref.size() < 4 || ref[0] != '@' || ref.back() != ']') return false;
  size_t open = ref.find('[');
  if (open == std::string::npos || open < 2) return false;
  type = ref.substr(1, open - 1);
  std::string number = ref.substr(open + 1, ref.size() - open - 2);
  if (number.empty()) return false;
  char *end = nullptr;
  errno = 0;
  index = std::strtol(number.c_str(), &end, 10);
  // The whole number must be used up, so @a[1x] fails while @a[-1] passes. errno was cleared first
  // because strtol sets it on overflow but does not reset it.
  return errno == 0 && *end == '\0';
}

}  // namespace

std::vector<std::string> Cursor::packages() const { return package_files(confdir_, false); }

Cursor::Loaded *Cursor::loaded(const std::string &package) {
  error_ = Error();  // every operation starts here: report only its own failure
  auto it = loaded_.find(package);
  if (it != loaded_.end()) return &it->second;
  if (!valid_package_name(package)) {
    fail(ErrorCode::NotFound);
    return nullptr;
  }
  std::string text;
  std::string path = config_path(package);
  switch (read_path(path, text)) {
    case ReadResult::Ok: break;
    case ReadResult::Missing: fail(ErrorCode::NotFound); return nullptr;
    case ReadResult::Failed:
      fail(ErrorCode::Io, path + ": " + std::strerror(errno));
      return nullptr;
  }
  // Built in a local and cached only at the end, so a parse or read error leaves no half-loaded
  // package behind.
  Loaded l;
  l.view.name = package;
  ParseError err;
  err.file = path;
  if (!parse_package(text, l.view, err)) {
    fail_parse(err);
    return nullptr;
  }
  std::vector<Change> saved;
  if (!read_delta(package, saved)) return nullptr;
  // Replayed in file order, as later changes may build on earlier ones. The result is not checked,
  // so a change that does not apply does not stop the load.
  for (const Change &c : saved) apply_change(l.view, c);
  return &loaded_.emplace(package, std::move(l)).first->second;
}

const Package *Cursor::load(const std::string &package) {
  Loaded *l = loaded(package);
  return l ? &l->view : nullptr;
}

void Cursor::unload(const std::string &package) { loaded_.erase(package); }

std::string Cursor::resolve(const std::string &package, const std::string &section) {
  Loaded *l = loaded(package);
  if (!l) return "";
  std::string type;
  long index = 0;
  if (!parse_extended(section, type, index)) {
    if (l->view.find(section)) return section;
    fail(ErrorCode::NotFound);
    return "";
  }
  std::vector<const Section *> of_type;
  for (const Section &s : l->view.sections)
    if (s.type == type) of_type.push_back(&s);
  long n = static_cast<long>(of_type.size());
  // Negative indexes count from the end: with three sections of the type, -1 becomes 2, the last
  // one, while -4 becomes -1 and is refused below.
  if (index < 0) index += n;
  if (index < 0 || index >= n) {
    fail(ErrorCode::NotFound);
    return "";
  }
  return of_type[static_cast<size_t>(index)]->name;
}

const Section *Cursor::find_section(const std::string &package, const std::string &section) {
  std::string name = resolve(package, section);
  if (name.empty()) return nullptr;
  // at() finds the package, because a non-empty name means that resolve() has loaded it.
  return loaded_.at(package).view.find(name);
}

const Option *Cursor::find_option(const std::string &package, const std::string &section,
                                  const std::string &option) {
  const Section *s = find_section(package, section);
  if (!s) return nullptr;
  const Option *o = s->find(option);
  if (!o) fail(ErrorCode::NotFound);
  return o;
}

}  // namespace uci
