// The text format of configuration files and of the delta files.
//
//   config TYPE ['NAME']
//       option NAME 'VALUE'
//       list NAME 'VALUE'
//
// Words are unquoted, 'single quoted' (everything literal, newlines too) or
// "double quoted" (backslash escapes the next character); adjacent parts
// join into one word, so 'it'\''s' is "it's". Outside single quotes a
// backslash escapes the next character and a backslash before a line end
// joins the lines. '#' outside quotes starts a comment.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uci/package.h"

namespace uci {

struct ParseError {
  std::string file;    // path, or a label such as "-" for standard input
  int line = 0;        // 1-based
  int byte = 0;        // 1-based position in that line
  std::string reason;  // "invalid command", "unterminated '", ...

  // "FILE: line N, byte M: REASON"
  std::string describe() const;
};

// Splits `text` into statements, one per logical line; each statement is
// its list of words with the line it starts on. Fails only on unterminated
// quotes.
struct WordPosition {
  int line = 0;
  int byte = 0;
};
struct Statement {
  std::vector<std::string> words;
  std::vector<WordPosition> positions;  // where each word starts
  int line = 0;
};
bool tokenize(const std::string &text, std::vector<Statement> &out, ParseError &err);
// The same, calling `each` for every statement in order (one object, reused
// between calls); stops when `each` returns false.
bool tokenize_each(const std::string &text, const std::function<bool(const Statement &)> &each,
                   ParseError &err);

// Parses a configuration file's text into `pkg` (whose name the caller has
// set). `package NAME` lines are accepted and ignored.
bool parse_package(const std::string &text, Package &pkg, ParseError &err);

// Parses an import stream: `package NAME` switches to (or starts) that
// package; statements before any `package` line go to `default_name`,
// which may be empty only when the stream names its packages.
bool parse_import(const std::string &text, const std::string &default_name,
                  std::vector<Package> &out, ParseError &err);

// Canonical text: tab indent, single quotes, a blank line before each
// section. With `header` the text starts with "package NAME"; with
// `name_anonymous` anonymous sections are written with their generated name.
std::string export_package(const Package &pkg, bool header, bool name_anonymous);

// 'VALUE' with every ' written as '\''.
std::string quote(const std::string &value);

// Section and option names: letters, digits, '_'. Types: printable ASCII
// without blanks. Package names: letters, digits, '_', '-'.
bool valid_name(const std::string &name);
bool valid_type(const std::string &type);
bool valid_package_name(const std::string &name);

// Name of the `ordinal`-th (1-based) section of a package when anonymous.
std::string anonymous_name(unsigned ordinal, const std::string &type);

// One delta-file line ("pkg.sec.opt='v'", "+pkg.sec='type'", "-pkg.sec", ...)
// and back. parse_change returns false for lines of another package or
// lines it cannot read, which loading skips.
std::string format_change(const std::string &package, const Change &change);
bool parse_change(const std::string &package, const std::string &word, Change &change);

}  // namespace uci
