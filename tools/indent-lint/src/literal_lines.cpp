/*
 * Scans a source text once and tells for each of its lines whether it starts and whether it ends
 * inside a literal. language_of() picks a language from the file name or the "#!" line, and
 * literal_lines() runs the scanner for it. The Lua scanner keeps a single state; those for
 * JavaScript and shell keep a stack of frames, since their literals can hold code that holds
 * literals again. The scanners report to a LineRecorder, which must get each newline once and in
 * order: one missed or counted twice would shift the flags of the lines after it.
 */
#include "literal_lines.h"

#include <cctype>
#include <cstring>

namespace {

bool ends_with(const std::string &text, const char *suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Collects the per-line flags while a scanner walks the text: the scanner
// says, at every newline, whether that newline lies inside a literal.
class LineRecorder {
 public:
  void newline(bool inside) { newline(inside, inside); }
  // Closes the current line and opens the next. The two flags differ at a shell here-document: the
  // line with "<<" ends in code, yet the next one starts inside the body.
  void newline(bool ends_inside, bool next_starts_inside) {
    current_.ends_inside = ends_inside;
    lines_.push_back(current_);
    current_ = LineLiterals();
    current_.starts_inside = next_starts_inside;
  }
  std::vector<LineLiterals> finish(const std::string &text) {
    // A text without a final newline still has a last line to store, and its end counts as inside
    // if its start did. After a final newline nothing is added, which keeps the count equal to
    // that of split() in indent_rules.cpp.
    if (!text.empty() && text.back() != '\n') {
      current_.ends_inside = current_.starts_inside;
      lines_.push_back(current_);
    }
    return lines_;
  }

 private:
  std::vector<LineLiterals> lines_;
  LineLiterals current_;
};

// Lua: '...' and "..." (a backslash before the newline continues them),
// long strings [[...]] and [==[...]==]; comments -- and --[[...]] are code.
std::vector<LineLiterals> scan_lua(const std::string &text) {
  LineRecorder lines;
  enum { code, quoted, long_string, long_comment } state = code;
  char quote = 0;
  size_t level = 0;  // the number of '=' of the open long bracket
  size_t i = 0;
  // The level of a long bracket opening at `at` ('[' '='* '['), or -1.
  auto bracket_level = [&](size_t at) -> long {
    // "[[" gives 0 and "[==[" gives 2, while "[1]" and "[=x" give -1 and stay ordinary code.
    if (at >= text.size() || text[at] != '[') return -1;
    size_t j = at + 1;
    while (j < text.size() && text[j] == '=') ++j;
    return j < text.size() && text[j] == '[' ? static_cast<long>(j - at - 1) : -1;
  };
  auto closes_bracket = [&](size_t at) {
    // The level has to match the opening one: in [==[ a ]] b ]==] the "]]" closes nothing.
    if (text[at] != ']' || at + level + 1 >= text.size()) return false;
    for (size_t k = 1; k <= level; ++k)
      if (text[at + k] != '=') return false;
    return text[at + level + 1] == ']';
  };
  while (i < text.size()) {
    char c = text[i];
    switch (state) {
      case code:
        if (c == '\n') {
          lines.newline(false);
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
          // The bracket must follow the dashes at once. "--[==[" is then skipped whole: 2 dashes,
          // 2 brackets and 2 equals signs, 6 characters.
          long open = bracket_level(i + 2);
          if (open >= 0) {
            state = long_comment;
            level = static_cast<size_t>(open);
            i += 2 + level + 2;
            continue;
          }
          while (i < text.size() && text[i] != '\n') ++i;
          // The newline is left in place, so that the next turn records it.
          continue;
        } else if (c == '\'' || c == '"') {
          state = quoted;
          quote = c;
        } else if (c == '[') {
          long open = bracket_level(i);
          if (open >= 0) {
            state = long_string;
            level = static_cast<size_t>(open);
            i += level + 2;
            continue;
          }
        }
        break;
      case quoted:
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. A newline taken this way must be recorded here, since the loop will not meet it
        // again.
        if (c == '\\' && i + 1 < text.size()) {
          if (text[i + 1] == '\n') lines.newline(true);
          ++i;
        } else if (c == quote) {
          state = code;
        } else if (c == '\n') {  // unfinished string: not Lua, carry on as code
          state = code;
          lines.newline(false);
        }
        break;
      case long_string:
      case long_comment:
        if (c == '\n') {
          // A long comment closes by the same rule as a long string, but its lines count as code
          // and so may be reindented.
          lines.newline(state == long_string);
        } else if (closes_bracket(i)) {
          state = code;
          i += level + 2;
          continue;
        }
        break;
    }
    ++i;
  }
  return lines.finish(text);
}

// JavaScript: '...' and "..." (continued by a backslash), template literals
// `...${ code }...` nested to any depth, regular expressions, comments.
std::vector<LineLiterals> scan_javascript(const std::string &text) {
  LineRecorder lines;
  // A frame is a template literal or the code of a ${...} inside one; the
  // bottom frame is the file's code.
  struct Frame {
    bool is_template;
    int braces;  // open braces in this code frame
  };
  std::vector<Frame> frames{{false, 0}};
  // Tokens start in code frames, and while one is open its branch in the loop runs before the
  // frame is looked at. A backquote in a string or comment therefore opens no template.
  enum { none, quoted, regex, regex_class, line_comment, block_comment } token = none;
  char quote = 0;
  // Whether a '/' here starts a regular expression rather than dividing:
  // decided by the last significant character or word before it.
  bool regex_allowed = true;
  std::string word;
  // Runs at the first character after a word, before that character is judged: after "return" a
  // '/' starts a regular expression, after a name or number it divides. With no word pending it
  // leaves regex_allowed alone, so blanks, newlines and comments do not change the answer.
  auto end_word = [&]() {
    if (word.empty()) return;
    static const char *const keywords[] = {"return", "typeof", "case",  "do",         "else",
                                           "in",     "of",     "new",   "delete",     "void",
                                           "throw",  "yield",  "await", "instanceof", nullptr};
    bool keyword = false;
    for (const char *const *k = keywords; *k; ++k) keyword = keyword || word == *k;
    regex_allowed = keyword;
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    bool in_template = frames.back().is_template;
    if (token == line_comment) {
      if (c == '\n') {
        token = none;
        lines.newline(false);
      }
      continue;
    }
    if (token == block_comment) {
      if (c == '*' && next == '/') {
        token = none;
        ++i;
      } else if (c == '\n') {
        lines.newline(false);
      }
      continue;
    }
    if (token == quoted) {
      if (c == '\\' && next) {
        if (next == '\n') lines.newline(true);
        ++i;
      } else if (c == quote) {
        token = none;
        regex_allowed = false;
      } else if (c == '\n') {
        token = none;
        lines.newline(false);
      }
      continue;
    }
    if (token == regex || token == regex_class) {
      // An escaped newline is not skipped: a regular expression cannot span lines, so the next
      // turn ends it and records the newline.
      if (c == '\\' && next && next != '\n') {
        ++i;
      } else if (c == '\n') {
        token = none;
        lines.newline(false);
      } else if (token == regex_class) {
        // Inside a class a '/' is an ordinary character, so /[/]/ is one expression.
        if (c == ']') token = regex;
      } else if (c == '[') {
        token = regex_class;
      } else if (c == '/') {
        token = none;
        regex_allowed = false;
      }
      continue;
    }
    if (in_template) {
      // Skipping the escaped character keeps an escaped backquote from ending the template and \${
      // from opening code. A newline here is part of the string, escaped or not.
      if (c == '\\' && next) {
        if (next == '\n') lines.newline(true);
        ++i;
      } else if (c == '`') {
        frames.pop_back();
        regex_allowed = false;
      } else if (c == '$' && next == '{') {
        frames.push_back({false, 0});
        regex_allowed = true;
        ++i;
      } else if (c == '\n') {
        lines.newline(true);
      }
      continue;
    }
    // Code.
    if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      word += c;
      continue;
    }
    end_word();
    if (c == '\n') {
      lines.newline(false);
    } else if (c == ' ' || c == '\t' || c == '\r') {
    } else if (c == '/' && next == '/') {
      token = line_comment;
    } else if (c == '/' && next == '*') {
      token = block_comment;
      ++i;
    } else if (c == '/') {
      if (regex_allowed) {
        token = regex;
      } else {
        // An operand comes after a division sign, so a further '/' would start a regular
        // expression.
        regex_allowed = true;
      }
    } else if (c == '\'' || c == '"') {
      token = quoted;
      quote = c;
    } else if (c == '`') {
      frames.push_back({true, 0});
    } else if (c == '{') {
      ++frames.back().braces;
      regex_allowed = true;
    } else if (c == '}') {
      // In ${ {a: 1}.a } the first '}' takes braces from 1 to 0 and the second, finding 0, ends
      // the code frame. The bottom frame is never popped, so frames.back() stays valid after a
      // stray '}'.
      if (frames.back().braces == 0 && frames.size() > 1) {
        frames.pop_back();  // back into the template literal
      } else if (frames.back().braces > 0) {
        --frames.back().braces;
      }
      regex_allowed = false;  // a block's end before a regex is rare; a guess
    } else {
      // After f(x) or a[0] a '/' divides; after other punctuation, such as '=' or ',', it starts a
      // regular expression.
      regex_allowed = c != ')' && c != ']';
    }
  }
  return lines.finish(text);
}

// POSIX shell: '...', "..." with $(...), `...` and ${...} inside, here-
// documents, comments. `case` patterns inside $(...) are not told apart
// from its closing parenthesis.
std::vector<LineLiterals> scan_shell(const std::string &text) {
  LineRecorder lines;
  enum Kind { code, command, arithmetic, parameter, backquote, single_quoted, double_quoted };
  struct Frame {
    Kind kind;
    int parens;  // open parentheses inside a command or arithmetic frame
  };
  std::vector<Frame> frames{{code, 0}};
  struct HereDocument {
    std::string delimiter;
    bool strip_tabs;
  };
  std::vector<HereDocument> pending;  // here-documents whose bodies follow the next newline
  bool word_start = true;

  // Just the innermost frame counts: a newline in the $(...) of "$(...)" lies in a command frame
  // and is code, though the outer quotes are still open.
  auto is_literal = [&]() {
    Kind k = frames.back().kind;
    return k == single_quoted || k == double_quoted;
  };
  // Reads the here-document word after "<<" or "<<-" at `at`; quotes and
  // backslashes are dropped from it, as the shell does.
  auto read_delimiter = [&](size_t at, size_t *end) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string word;
    char quote = 0;
    // <<'EOF', <<"EOF" and <<\EOF all give EOF. A blank or operator character ends the word unless
    // it is quoted or escaped.
    while (at < text.size()) {
      char c = text[at];
      if (quote) {
        if (c == quote) {
          quote = 0;
        } else {
          word += c;
        }
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '\\' && at + 1 < text.size()) {
        word += text[++at];
      } else if (isspace(static_cast<unsigned char>(c)) || strchr(";&|<>()", c)) {
        break;
      } else {
        word += c;
      }
      ++at;
    }
    *end = at;
    return word;
  };

  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    Kind kind = frames.back().kind;
    if (c == '\n') {
      bool inside = is_literal();
      // Bodies start after the first newline outside quotes and backquotes. Until then they stay
      // pending, because a string opened on the same line as the "<<" may first run over further
      // lines.
      bool bodies = !inside && kind != backquote && !pending.empty();
      lines.newline(inside, inside || bodies);
      ++i;
      word_start = true;
      if (!bodies) continue;
      // The bodies of the here-documents opened on this line, each up to
      // its delimiter line, which is left as it stands too.
      for (size_t d = 0; d < pending.size(); ++d) {
        while (i < text.size()) {
          size_t end = text.find('\n', i);
          if (end == std::string::npos) end = text.size();
          std::string line = text.substr(i, end - i);
          // After "<<-" the delimiter may be indented with tabs, so "\t\tEOF" matches EOF; leading
          // spaces still count.
          if (pending[d].strip_tabs) line.erase(0, line.find_first_not_of('\t'));
          bool last = line == pending[d].delimiter;
          // The delimiter line ends outside a literal. After <<A <<B the line that follows A's
          // delimiter starts inside again, because B's body begins there. If a delimiter never
          // comes, the rest of the text is body.
          if (end < text.size()) lines.newline(!last, !last || d + 1 < pending.size());
          // On a last line without a newline this moves past the end of the text, which stops both
          // loops, and finish() stores that line.
          i = end + 1;
          if (last) break;
        }
      }
      pending.clear();
      continue;
    }
    // Must come before the backslash test: in single quotes a backslash is plain text, so '\' is a
    // complete string.
    if (kind == single_quoted) {
      if (c == '\'') frames.pop_back();
      ++i;
      continue;
    }
    if (c == '\\' && next && kind != single_quoted) {
      // A continued line does not pass through the newline branch above, so pending here-document
      // bodies do not start after it.
      if (next == '\n') lines.newline(is_literal());
      i += 2;
      word_start = false;
      continue;
    }
    // $(...), $((...)) and ${...} open inside double quotes as in code.
    if (c == '$' && (next == '(' || next == '{')) {
      // "$((" is taken as three characters, so its closing "))" has to be taken as a pair as well.
      bool arith = next == '(' && i + 2 < text.size() && text[i + 2] == '(';
      frames.push_back({next == '{' ? parameter : arith ? arithmetic : command, 0});
      i += arith ? 3 : 2;
      word_start = true;
      continue;
    }
    // Single quotes, '#' and "<<" are plain text in double quotes, so this branch keeps them from
    // the tests below.
    if (kind == double_quoted) {
      if (c == '"') {
        frames.pop_back();
      } else if (c == '`') {
        frames.push_back({backquote, 0});
      }
      ++i;
      continue;
    }
    // Code-like frames.
    bool at_word_start = word_start;
    word_start = c == ' ' || c == '\t' || strchr(";&|()", c) != nullptr;
    // A '#' in the middle of a word, as in a#b or $#, opens no comment. In ${#x} and $((16#ff)) it
    // is an operator, hence the two kinds left out.
    if (c == '#' && at_word_start && kind != parameter && kind != arithmetic) {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\'') {
      frames.push_back({single_quoted, 0});
    } else if (c == '"') {
      frames.push_back({double_quoted, 0});
    } else if (c == '`') {
      // Inside backquotes a bare one can only close them; a nested one is written with a backslash
      // and was skipped above.
      if (kind == backquote) {
        frames.pop_back();
      } else {
        frames.push_back({backquote, 0});
      }
    } else if (c == '}' && kind == parameter) {
      frames.pop_back();
    } else if (c == '(' && (kind == command || kind == arithmetic)) {
      ++frames.back().parens;
    } else if (c == ')' && (kind == command || kind == arithmetic)) {
      // In $((1+(2))) the inner pair takes parens to 1 and back to 0. The next ')' finds 0, ends
      // the frame and takes the last one with it.
      if (frames.back().parens > 0) {
        --frames.back().parens;
      } else {
        bool arith = kind == arithmetic;
        frames.pop_back();
        if (arith && next == ')') ++i;  // the second parenthesis of "))"
      }
    } else if (c == '<' && next == '<' && kind != arithmetic && kind != parameter) {
      // In $((1<<2)) the "<<" is a shift, which is why arithmetic frames do not get here.
      size_t at = i + 2;
      bool strip_tabs = at < text.size() && text[at] == '-';
      if (strip_tabs) ++at;
      size_t end;
      std::string delimiter = read_delimiter(at, &end);
      // A here-string such as <<<"$x" gives an empty word: nothing is queued, and its third '<' is
      // scanned as ordinary code.
      if (!delimiter.empty()) pending.push_back({delimiter, strip_tabs});
      i = end;
      continue;
    }
    ++i;
  }
  return lines.finish(text);
}

std::vector<LineLiterals> scan_plain(const std::string &text) {
  LineRecorder lines;
  for (char c : text)
    if (c == '\n') lines.newline(false);
  return lines.finish(text);
}

}  // namespace

// The file name's ending decides first, and the "#!" line is read only when the ending is not a
// known one. What neither settles is plain, a language without literals.
Language language_of(const std::string &path, const std::string &first_line) {
  if (ends_with(path, ".lua")) return Language::lua;
  if (ends_with(path, ".js") || ends_with(path, ".mjs")) return Language::javascript;
  if (ends_with(path, ".sh")) return Language::shell;
  if (ends_with(path, ".css") || ends_with(path, ".htm") || ends_with(path, ".html"))
    return Language::plain;
  if (first_line.compare(0, 2, "#!") != 0) return Language::plain;
  // The interpreter is the first word's last path element ("#!/usr/bin/env
  // node" names it second).
  std::string words = first_line.substr(2);
  size_t start = words.find_first_not_of(" \t");
  size_t end = words.find_first_of(" \t", start);
  std::string program = words.substr(start, end == std::string::npos ? end : end - start);
  // Without a '/' rfind() gives npos, and npos + 1 is 0, so the whole word stays.
  program = program.substr(program.rfind('/') + 1);
  if (program == "env" && end != std::string::npos) {
    // For "#!/usr/bin/env node" the first word ends at 12 and the second starts at 13, which gives
    // "node".
    size_t second = words.find_first_not_of(" \t", end);
    program = second == std::string::npos
                  ? ""
                  : words.substr(second, words.find_first_of(" \t", second) - second);
  }
  // Matched as a prefix so that names with a version, such as lua5.1, count too; the names below
  // must match whole.
  if (program.compare(0, 3, "lua") == 0) return Language::lua;
  if (program == "node") return Language::javascript;
  if (program == "sh" || program == "ash" || program == "dash" || program == "bash")
    return Language::shell;
  return Language::plain;
}

// Gives one entry for each line, in order, and none for an empty text; check_whitespace() and
// fix_whitespace() look the entries up by line position.
std::vector<LineLiterals> literal_lines(Language language, const std::string &text) {
  switch (language) {
    case Language::lua: return scan_lua(text);
    case Language::javascript: return scan_javascript(text);
    case Language::shell: return scan_shell(text);
    case Language::plain: break;
  }
  return scan_plain(text);
}
