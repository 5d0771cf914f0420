// Access to the configuration store: committed packages in a config
// directory, staged changes of one user session in a delta directory.
//
//   uci::Cursor c("/etc/config", "/tmp/.uci");
//   const uci::Package* p = c.load("network");      // committed + staged
//   c.set("network", "lan", "ipaddr", "10.0.0.1");   // staged in memory
//   c.save("network");                               // into /tmp/.uci/network
//   c.commit("network");                             // into /etc/config/network
//
// A package as read is its committed file with the session's delta file
// (savedir/<package>) replayed on top, then the changes made through this
// cursor that are not saved yet. save() appends those to the delta file;
// commit() writes the package with all of them and removes the delta file;
// revert() drops staged changes.
//
// commit() takes an exclusive flock on the config file and on the delta
// file, re-reads both under the locks, writes the new text into a temporary
// file in the config directory, fsyncs it and renames it over the old one:
// readers see the old or the new file, never a mix, and commits of several
// sessions or processes never lose each other's changes.
//
// Section arguments accept a section's name or "@type[N]" (N-th section of
// that type from 0; negative N counts from the end). Methods return false,
// an empty string or nullptr on failure, and error() tells why. No method
// throws for ordinary failures. A file that does not parse is reported as
// ErrorCode::Parse with its path and line and is never written.
//
// Pointers into a package (Package, Section, Option) stay valid until the
// next change, save, commit, revert or unload of that package. A cursor
// belongs to one thread; any number of cursors and processes may share the
// same directories.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "uci/format.h"
#include "uci/package.h"

namespace uci {

enum class ErrorCode { None, NotFound, InvalidArgument, Parse, Io };

struct Error {
  ErrorCode code = ErrorCode::None;
  // "Entry not found", "Invalid argument",
  // "Parse error (REASON) at line N, byte M in FILE", "I/O error (PATH: ...)".
  std::string message;
  ParseError parse;  // set for ErrorCode::Parse
};

class Cursor {
 public:
  explicit Cursor(std::string confdir = "/etc/config", std::string savedir = "/tmp/.uci");

  const std::string &confdir() const { return confdir_; }
  const std::string &savedir() const { return savedir_; }
  // Both drop every loaded package and its unsaved changes.
  void set_confdir(std::string dir);
  void set_savedir(std::string dir);

  // Names of the packages in the config directory, sorted.
  std::vector<std::string> packages() const;

  // The package as this session sees it; loaded once and kept until
  // unload(). nullptr when the file is missing or does not parse.
  const Package *load(const std::string &package);
  // Forgets the loaded package and its unsaved changes.
  void unload(const std::string &package);

  // Name of the section that `section` (a name or "@type[N]") refers to;
  // empty when there is none.
  std::string resolve(const std::string &package, const std::string &section);
  const Section *find_section(const std::string &package, const std::string &section);
  const Option *find_option(const std::string &package, const std::string &section,
                            const std::string &option);

  // Changes, staged in memory until save() or commit().
  // set() with an empty value removes the option (and succeeds when there
  // is none), as scripts expect; set_section() with an empty type removes
  // the section. Empty values still exist: in files and as list items.
  bool set(const std::string &package, const std::string &section, const std::string &option,
           const std::string &value);
  // Replaces the option by a list of `values` (removes it when empty).
  bool set_list(const std::string &package, const std::string &section, const std::string &option,
                const std::vector<std::string> &values);
  // Creates the named section, or changes the type of an existing one.
  bool set_section(const std::string &package, const std::string &section, const std::string &type);
  // New anonymous section; returns its generated name, empty on failure.
  std::string add(const std::string &package, const std::string &type);
  // Deletes a section (empty `option`) or an option.
  bool remove(const std::string &package, const std::string &section,
              const std::string &option = "");
  // Renames a section (empty `option`, making it named) or an option.
  bool rename(const std::string &package, const std::string &section, const std::string &option,
              const std::string &new_name);
  bool add_list(const std::string &package, const std::string &section, const std::string &option,
                const std::string &value);
  bool del_list(const std::string &package, const std::string &section, const std::string &option,
                const std::string &value);

  // Appends the unsaved changes of `package` to its delta file.
  bool save(const std::string &package);
  // Writes the package with every staged change; see the top of this file.
  bool commit(const std::string &package);
  // Drops staged changes of the package, of one section or of one option.
  bool revert(const std::string &package, const std::string &section = "",
              const std::string &option = "");
  // Replaces the committed package by `pkg` (import); staged changes stay.
  bool replace(const Package &pkg);

  // Staged changes in order: the delta file's, then the unsaved ones.
  std::vector<Change> changes(const std::string &package);
  // Packages that have staged changes, sorted.
  std::vector<std::string> changed_packages();

  const Error &error() const { return error_; }

 private:
  struct Loaded {
    Package view;
    std::vector<Change> unsaved;
  };

  Loaded *loaded(const std::string &package);
  Section *writable_section(Loaded &l, const std::string &section);
  bool stage(Loaded &l, const Change &change);
  std::string config_path(const std::string &package) const;
  std::string delta_path(const std::string &package) const;
  bool read_delta(const std::string &package, std::vector<Change> &out);
  bool fail(ErrorCode code, const std::string &detail = "");
  bool fail_parse(const ParseError &err);

  std::string confdir_;
  std::string savedir_;
  std::map<std::string, Loaded> loaded_;
  Error error_;
};

}  // namespace uci
