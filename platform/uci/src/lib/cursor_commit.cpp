// The files behind a session: its delta file (read, save, revert,
// changes) and the committed package (commit, replace).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "edit.h"
#include "file_io.h"
#include "uci/cursor.h"

namespace uci {

namespace {

// Reads delta-file text. Every change is written as whole lines in one
// write; a crash in the middle of one can leave a torn last change, which
// is dropped: text after the last line feed, and a change whose quote
// never closes. Other lines that do not parse are skipped.
std::vector<Change> parse_delta(const std::string &package, const std::string &text) {
  std::vector<Change> out;
  std::string usable = text;
  if (!usable.empty() && usable.back() != '\n') {
    size_t last = usable.rfind('\n');
    usable.erase(last == std::string::npos ? 0 : last + 1);
  }
  std::vector<Statement> statements;
  ParseError err;
  if (!tokenize(usable, statements, err)) {
    size_t cut = 0;
    for (int line = 1; line < err.line && cut != std::string::npos; ++line)
      cut = usable.find('\n', cut) + 1;
    usable.erase(cut);
    statements.clear();
    if (!tokenize(usable, statements, err)) return out;
  }
  for (const Statement &st : statements) {
    Change c;
    if (st.words.size() == 1 && parse_change(package, st.words[0], c)) out.push_back(std::move(c));
  }
  return out;
}

bool matches(const Change &c, const std::string &section, const std::string &option) {
  if (section.empty()) return true;
  if (c.section != section) return false;
  return option.empty() || c.option == option;
}

}  // namespace

bool Cursor::read_delta(const std::string &package, std::vector<Change> &out) {
  out.clear();
  PathLock lock;
  if (!lock.acquire(delta_path(package), false, false)) {
    // No delta file, or one this user may not read: nothing staged.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return true;
    return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
  }
  std::string text;
  if (read_fd(lock.fd(), text) != ReadResult::Ok)
    return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
  out = parse_delta(package, text);
  return true;
}

bool Cursor::save(const std::string &package) {
  Loaded *l = loaded(package);
  if (!l) return false;
  if (l->unsaved.empty()) return true;
  if (!make_dirs(savedir_, 0700))
    return fail(ErrorCode::Io, savedir_ + ": " + std::strerror(errno));
  std::string text;
  for (const Change &c : l->unsaved) text += format_change(package, c) + "\n";
  PathLock lock;
  std::string path = delta_path(package);
  if (!lock.acquire(path, true, true, 0600))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  // Appended in one write under the lock; a line torn by a crash is
  // skipped when the file is read.
  if (lseek(lock.fd(), 0, SEEK_END) < 0 ||
      write(lock.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  l->unsaved.clear();
  return true;
}

bool Cursor::commit(const std::string &package) {
  Loaded *l = loaded(package);
  if (!l) return false;
  std::vector<Change> unsaved = l->unsaved;

  std::string path = config_path(package);
  PathLock config_lock;
  if (!config_lock.acquire(path, true, false)) {
    if (errno == ENOENT) return fail(ErrorCode::NotFound);
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  }
  PathLock delta_lock;
  bool have_delta = delta_lock.acquire(delta_path(package), true, false);
  if (!have_delta && errno != ENOENT)
    return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));

  // Re-read both under the locks: another session may have committed and
  // another process of this session may have saved since we loaded.
  std::string text, delta_text;
  struct stat st;
  if (read_fd(config_lock.fd(), text) != ReadResult::Ok || fstat(config_lock.fd(), &st) != 0)
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  if (have_delta && read_fd(delta_lock.fd(), delta_text) != ReadResult::Ok)
    return fail(ErrorCode::Io, delta_path(package) + ": " + std::strerror(errno));
  Package current;
  current.name = package;
  ParseError err;
  err.file = path;
  if (!parse_package(text, current, err)) return fail_parse(err);

  std::vector<Change> all = parse_delta(package, delta_text);
  all.insert(all.end(), unsaved.begin(), unsaved.end());
  if (all.empty()) return true;
  for (const Change &c : all) apply_change(current, c);

  std::string out = export_package(current, false, false);
  if (!replace_file(path, out, st.st_mode & 07777))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  if (have_delta) unlink(delta_path(package).c_str());

  // Names of anonymous sections follow the new file from now on.
  Loaded fresh;
  fresh.view.name = package;
  parse_package(out, fresh.view, err);
  *l = std::move(fresh);
  return true;
}

bool Cursor::revert(const std::string &package, const std::string &section,
                    const std::string &option) {
  error_ = Error();
  if (!valid_package_name(package)) return fail(ErrorCode::NotFound);
  std::string name = section;
  if (!section.empty() && section[0] == '@') {
    name = resolve(package, section);
    if (name.empty()) return false;
  }
  // Unsaved changes outside the reverted part stay staged; the view is
  // rebuilt from what remains.
  std::vector<Change> kept_unsaved;
  auto it = loaded_.find(package);
  if (it != loaded_.end() && !name.empty())
    for (const Change &c : it->second.unsaved)
      if (!matches(c, name, option)) kept_unsaved.push_back(c);
  unload(package);
  struct Restage {
    Cursor &cursor;
    const std::string &package;
    std::vector<Change> &changes;
    ~Restage() {
      if (changes.empty()) return;
      Error outcome = cursor.error_;
      if (Loaded *l = cursor.loaded(package))
        for (const Change &c : changes)
          if (apply_change(l->view, c)) l->unsaved.push_back(c);
      cursor.error_ = outcome;
    }
  } restage{*this, package, kept_unsaved};

  PathLock lock;
  std::string path = delta_path(package);
  if (!lock.acquire(path, true, false)) {
    if (errno == ENOENT) return true;
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  }
  if (name.empty()) {
    unlink(path.c_str());
    return true;
  }
  std::string text;
  if (read_fd(lock.fd(), text) != ReadResult::Ok)
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  std::string kept;
  for (const Change &c : parse_delta(package, text))
    if (!matches(c, name, option)) kept += format_change(package, c) + "\n";
  if (kept.empty()) {
    unlink(path.c_str());
    return true;
  }
  if (!replace_file(path, kept, 0600))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  return true;
}

bool Cursor::replace(const Package &pkg) {
  error_ = Error();
  if (!valid_package_name(pkg.name)) return fail(ErrorCode::InvalidArgument);
  std::string path = config_path(pkg.name);
  PathLock lock;
  if (!lock.acquire(path, true, true))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  struct stat st;
  unsigned mode = fstat(lock.fd(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (!replace_file(path, export_package(pkg, false, false), mode))
    return fail(ErrorCode::Io, path + ": " + std::strerror(errno));
  unload(pkg.name);
  return true;
}

std::vector<Change> Cursor::changes(const std::string &package) {
  error_ = Error();
  std::vector<Change> out;
  if (!valid_package_name(package)) return out;
  read_delta(package, out);
  auto it = loaded_.find(package);
  if (it != loaded_.end())
    out.insert(out.end(), it->second.unsaved.begin(), it->second.unsaved.end());
  return out;
}

std::vector<std::string> Cursor::changed_packages() {
  std::vector<std::string> names = package_files(savedir_, true);
  for (const auto &entry : loaded_)
    if (!entry.second.unsaved.empty()) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace uci
