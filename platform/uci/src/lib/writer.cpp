// Canonical text of packages and of delta-file lines.
#include "uci/format.h"

namespace uci {

// Writes packages as configuration text and staged changes as single words, and reads such words
// back. Values pass through quote on the way out, while parse_change takes a word whose quotes are
// already gone. format_change and parse_change must agree on the prefix characters, so a new kind
// of change has to be added to both.
std::string quote(const std::string &value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

namespace {

// Common types are written bare as usual; a type with characters a shell
// would act on is quoted, so that the exported text is always safe for the
// shell helpers to evaluate.
std::string type_word(const std::string &type) {
  for (unsigned char c : type) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    if (!plain) return quote(type);
  }
  return type;
}

}  // namespace

std::string export_package(const Package &pkg, bool header, bool name_anonymous) {
  std::string out;
  if (header) out += "package " + pkg.name + "\n";
  for (const Section &s : pkg.sections) {
    out += "\nconfig " + type_word(s.type);
    // Without a name the parser generates a new one on reading; with name_anonymous the name is
    // written, and the section reads back as a named one.
    if (!s.anonymous || name_anonymous) out += " " + quote(s.name);
    out += "\n";
    for (const Option &o : s.options) {
      const char *keyword = o.is_list ? "\tlist " : "\toption ";
      // A list gives one line per item, so one without items leaves no trace.
      for (const std::string &v : o.values) out += keyword + o.name + " " + quote(v) + "\n";
    }
  }
  out += "\n";
  return out;
}

std::string format_change(const std::string &package, const Change &c) {
  // Indexed by the numeric value of ChangeKind, so the order here must follow the enum; the zero
  // entry is Set, which has no prefix.
  static const char prefixes[] = {'\0', '+', '-', '@', '|', '~'};
  std::string out;
  char prefix = prefixes[static_cast<int>(c.kind)];
  if (prefix) out += prefix;
  out += package + "." + c.section;
  if (!c.option.empty()) out += "." + c.option;
  if (c.kind != ChangeKind::Remove) out += "=" + quote(c.value);
  return out;
}

bool parse_change(const std::string &package, const std::string &word, Change &c) {
  if (word.empty()) return false;
  size_t pos = 0;
  switch (word[0]) {
    case '+':
      c.kind = ChangeKind::Add;
      pos = 1;
      break;
    case '-':
      c.kind = ChangeKind::Remove;
      pos = 1;
      break;
    case '@':
      c.kind = ChangeKind::Rename;
      pos = 1;
      break;
    case '|':
      c.kind = ChangeKind::ListAdd;
      pos = 1;
      break;
    case '~':
      c.kind = ChangeKind::ListDel;
      pos = 1;
      break;
    default: c.kind = ChangeKind::Set; break;
  }
  // The first "=" ends the path, so the value may hold more: "|net.lan.dns=a=b" adds the item
  // "a=b".
  size_t eq = word.find('=', pos);
  std::string path = word.substr(pos, eq == std::string::npos ? std::string::npos : eq - pos);
  bool has_value = eq != std::string::npos;
  // Refuses both a Remove with a value and any other kind without one.
  if (has_value == (c.kind == ChangeKind::Remove)) return false;
  c.value = has_value ? word.substr(eq + 1) : std::string();

  size_t dot1 = path.find('.');
  if (dot1 == std::string::npos || path.substr(0, dot1) != package) return false;
  size_t dot2 = path.find('.', dot1 + 1);
  c.section =
      path.substr(dot1 + 1, dot2 == std::string::npos ? std::string::npos : dot2 - dot1 - 1);
  // A third dot would end up in the option, where valid_name refuses it.
  c.option = dot2 == std::string::npos ? std::string() : path.substr(dot2 + 1);
  if (!valid_name(c.section)) return false;
  if (!c.option.empty() && !valid_name(c.option)) return false;
  bool needs_option = c.kind == ChangeKind::ListAdd || c.kind == ChangeKind::ListDel;
  if (needs_option && c.option.empty()) return false;
  if (c.kind == ChangeKind::Add && !c.option.empty()) return false;
  return true;
}

}  // namespace uci
