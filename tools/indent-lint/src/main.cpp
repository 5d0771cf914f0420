// indent-lint [--fix] FILE...
//
// Checks each FILE against the whitespace rules of its .editorconfig
// (indentation style, trailing whitespace, final newline, line ends) and
// prints "FILE:LINE: what" for each fault; with --fix it mends the files in
// place instead. Files that no section gives an indent style are skipped;
// a script without the ending of its language follows that ending's section.
// Exit status: 0 all clean (or mended), 1 faults found, 2 a file could not
// be read, written or matched against its .editorconfig.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "editorconfig_rules.h"
#include "indent_rules.h"
#include "literal_lines.h"

namespace {

// More findings than this in one file are summed up: a file indented the
// other way would otherwise fill the screen.
constexpr size_t findings_shown_per_file = 10;

bool read_file(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  return !in.bad();
}

// Writes TEXT next to PATH and renames it over PATH, keeping PATH's mode.
bool replace_file(const std::string &path, const std::string &text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::string temporary = path + ".indent-lint";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      unlink(temporary.c_str());
      return false;
    }
  }
  if (chmod(temporary.c_str(), st.st_mode & 07777) != 0 ||
      rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

enum Outcome { clean, faulty, failed };

// The ending whose section a script without one follows: its language's.
const char *ending_of(Language language) {
  switch (language) {
    case Language::lua: return ".lua";
    case Language::javascript: return ".js";
    case Language::shell: return ".sh";
    case Language::plain: break;
  }
  return "";
}

Outcome lint(const std::string &path, bool fix) {
  std::string text;
  if (!read_file(path, &text)) {
    fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), strerror(errno));
    return failed;
  }
  Language language = language_of(path, text.substr(0, text.find('\n')));
  WhitespaceRules rules;
  std::string error;
  bool found = editorconfig_rules(path, &rules, &error);
  // A script named without its language's ending ("#!/bin/sh" start
  // scripts, rc.common, a Lua CGI program) follows that ending's section.
  if (found && rules.indent_style == IndentStyle::unset && language != Language::plain)
    found = editorconfig_rules(path, &rules, &error, ending_of(language));
  if (!found) {
    fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return failed;
  }
  if (rules.indent_style == IndentStyle::unset) return clean;
  std::vector<LineLiterals> literals = literal_lines(language, text);
  if (fix) {
    std::string fixed = fix_whitespace(text, literals, rules);
    if (fixed != text && !replace_file(path, fixed)) {
      fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), strerror(errno));
      return failed;
    }
    return clean;
  }
  std::vector<Finding> findings = check_whitespace(text, literals, rules);
  for (size_t i = 0; i < findings.size() && i < findings_shown_per_file; ++i)
    printf("%s:%d: %s\n", path.c_str(), findings[i].line, findings[i].message.c_str());
  if (findings.size() > findings_shown_per_file)
    printf("%s: %zu more\n", path.c_str(), findings.size() - findings_shown_per_file);
  return findings.empty() ? clean : faulty;
}

}  // namespace

int main(int argc, char **argv) {
  bool fix = false;
  int first = 1;
  if (first < argc && strcmp(argv[first], "--fix") == 0) {
    fix = true;
    ++first;
  }
  if (first < argc && argv[first][0] == '-') {
    fprintf(stderr, "usage: %s [--fix] FILE...\n", argv[0]);
    return 2;
  }
  Outcome worst = clean;
  for (int i = first; i < argc; ++i) {
    Outcome outcome = lint(argv[i], fix);
    if (outcome > worst) worst = outcome;
  }
  return worst == clean ? 0 : worst == faulty ? 1 : 2;
}
