// Reads configuration files and import streams into packages.
#include "uci/format.h"

#include <algorithm>
#include <unordered_map>

#include "edit.h"

namespace uci {

// Builds packages from configuration text. parse_package hands each statement to a single
// PackageBuilder as the tokenizer delivers it, while parse_import collects the statements first
// and keeps one builder per package, switching at package lines. A builder checks the words, opens
// or continues a section, and leaves options to the editing helpers. The first error ends the
// parse with line, byte and reason set, and what was added before it stays in the output.
std::string ParseError::describe() const {
  return file + ": line " + std::to_string(line) + ", byte " + std::to_string(byte) + ": " + reason;
}

namespace {

class PackageBuilder {
 public:
  explicit PackageBuilder(Package &pkg) : pkg_(pkg) {}

  bool statement(const Statement &st, ParseError &err) {
    // The tokenizer does not deliver statements without words, so words[0] exists.
    const std::string &cmd = st.words[0];
    size_t args = st.words.size() - 1;
    if (cmd == "config") {
      if (args < 1) return fail(err, st, 0, "missing section type");
      if (args > 2) return fail(err, st, 3, "too many arguments");
      if (!valid_type(st.words[1])) return fail(err, st, 1, "invalid character in type field");
      // An explicit empty name counts as no name and makes the section anonymous.
      std::string name = args == 2 ? st.words[2] : std::string();
      if (!name.empty() && !valid_name(name))
        return fail(err, st, 2, "invalid character in name field");
      section_ = open_section(st.words[1], name);
      return true;
    }
    if (cmd == "option" || cmd == "list") {
      if (section_ < 0)
        return fail(err, st, 0, "option/list command found before the first section");
      // Points at the last word present: "option proto" has one argument, so the error lands on
      // "proto".
      if (args < 2) return fail(err, st, args, "missing value");
      if (args > 2) return fail(err, st, 3, "too many arguments");
      if (!valid_name(st.words[1])) return fail(err, st, 1, "invalid character in name field");
      Section &s = pkg_.sections[section_];
      if (cmd == "option")
        set_option(s, st.words[1], st.words[2]);
      else
        add_list_item(s, st.words[1], st.words[2]);
      return true;
    }
    if (cmd == "package") {
      if (args != 1) return fail(err, st, 0, "invalid package command");
      // The name is not applied here; parse_import handles package lines itself and does not pass
      // them on.
      return true;
    }
    return fail(err, st, 0, "invalid command");
  }

 private:
  int open_section(const std::string &type, const std::string &name) {
    if (!name.empty()) {
      auto existing = index_.find(name);
      if (existing != index_.end()) {  // a repeated name continues the section
        // The later type wins and the options collected so far stay: "config a x" followed by
        // "config b x" gives one section x of type b.
        pkg_.sections[existing->second].type = type;
        return existing->second;
      }
    }
    Section s;
    s.type = type;
    if (name.empty()) {
      s.anonymous = true;
      // A generated name may equal one written out earlier in the text, so it is drawn again until
      // unused.
      do s.name = anonymous_name(++pkg_.allocated, type);
      while (index_.count(s.name));
    } else {
      // Counting named sections too makes the ordinal follow the position: in a fresh package an
      // anonymous third section gets a name starting with cfg03.
      ++pkg_.allocated;
      s.name = name;
    }
    int index = static_cast<int>(pkg_.sections.size());
    // Must precede the push_back, which moves the name out of s.
    index_.emplace(s.name, index);
    pkg_.sections.push_back(std::move(s));
    return index;
  }

  // Points the error at word `word` of the statement (its last word when
  // there are fewer).
  bool fail(ParseError &err, const Statement &st, size_t word, const char *reason) {
    const WordPosition &at = st.positions[std::min(word, st.positions.size() - 1)];
    err.line = at.line;
    err.byte = at.byte;
    err.reason = reason;
    return false;
  }

  Package &pkg_;
  // Index of the open section, -1 before the first config line. A pointer would dangle when
  // push_back moves the sections.
  int section_ = -1;
  // Section names seen so far; large packages would be quadratic without it.
  std::unordered_map<std::string, int> index_;
};

}  // namespace

bool parse_package(const std::string &text, Package &pkg, ParseError &err) {
  PackageBuilder builder(pkg);
  return tokenize_each(
      text, [&](const Statement &st) { return builder.statement(st, err); }, err);
}

bool parse_import(const std::string &text, const std::string &default_name,
                  std::vector<Package> &out, ParseError &err) {
  std::vector<Statement> statements;
  if (!tokenize(text, statements, err)) return false;

  std::vector<PackageBuilder> builders;
  // Each statement adds at most one package, and the default name one more, so neither vector
  // reallocates. builders[i] serves out[i], which requires that `out` comes in empty.
  out.reserve(statements.size() + 1);  // builders keep references into `out`
  builders.reserve(statements.size() + 1);
  int current = -1;
  auto select = [&](const std::string &name) {
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i].name == name) return static_cast<int>(i);
    Package p;
    p.name = name;
    out.push_back(std::move(p));
    builders.emplace_back(out.back());
    return static_cast<int>(out.size()) - 1;
  };
  // The default package is created even when the text holds no statements.
  if (!default_name.empty()) current = select(default_name);

  for (const Statement &st : statements) {
    if (st.words[0] == "package") {
      if (st.words.size() != 2 || !valid_package_name(st.words[1])) {
        err.line = st.line;
        err.byte = 1;
        err.reason = "invalid package name";
        return false;
      }
      // Returning to an earlier package reuses its builder, so an option line right after it
      // continues the section last open there.
      current = select(st.words[1]);
      continue;
    }
    if (current < 0) {
      err.line = st.line;
      err.byte = 1;
      err.reason = "no package name given";
      return false;
    }
    if (!builders[current].statement(st, err)) return false;
  }
  return true;
}

}  // namespace uci
