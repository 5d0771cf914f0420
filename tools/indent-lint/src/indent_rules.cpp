/*
 * Splits a text into lines, each paired with its literal flags, then either reports the whitespace
 * faults or writes the text back with them mended. Both entry points judge a line with
 * indent_fault() and trailing_fault(), so a change to either function moves the report and the fix
 * together. Flags are matched to lines by position, so they must come from the same text.
 */
#include "indent_rules.h"

#include <algorithm>

namespace {

struct Line {
  std::string body;  // without its newline and carriage return
  bool carriage_return = false;
  bool newline = false;
  LineLiterals literals;
};

// A final newline yields no empty line after it: "a\n" is one line, "a\nb" is two, the second with
// newline false, and "" is none. Lines beyond the end of the flags get default ones.
std::vector<Line> split(const std::string &text, const std::vector<LineLiterals> &literals) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    Line line;
    line.newline = end != std::string::npos;
    if (!line.newline) end = text.size();
    line.body = text.substr(start, end - start);
    // The carriage return comes off first so that in "a \r\n" the blank before it is still seen as
    // trailing.
    if (!line.body.empty() && line.body.back() == '\r') {
      line.carriage_return = true;
      line.body.pop_back();
    }
    if (lines.size() < literals.size()) line.literals = literals[lines.size()];
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Gives npos for an empty or all-blank body, so those must be ruled out before the result is used
// as a length; indent_fault() does so by returning none for them.
size_t indentation_length(const std::string &body) { return body.find_first_not_of(" \t"); }

bool blank(const std::string &body) { return indentation_length(body) == std::string::npos; }

enum class IndentFault { none, spaces, space_before_tab, tab };

IndentFault indent_fault(const Line &line, IndentStyle style) {
  if (line.literals.starts_inside || blank(line.body)) return IndentFault::none;
  std::string indent = line.body.substr(0, indentation_length(line.body));
  if (style == IndentStyle::space)
    return indent.find('\t') == std::string::npos ? IndentFault::none : IndentFault::tab;
  if (style != IndentStyle::tab) return IndentFault::none;
  // With tabs wanted, "\t  x" and " x" pass, "  \tx" and "\t \tx" have a space before a tab, and "
  // x" is indented with spaces.
  size_t first_space = indent.find(' ');
  if (first_space == std::string::npos) return IndentFault::none;
  if (indent.find('\t', first_space) != std::string::npos) return IndentFault::space_before_tab;
  // Spaces after the tabs align; two or more in front of everything indent.
  if (first_space == 0 && indent.size() >= 2) return IndentFault::spaces;
  return IndentFault::none;
}

bool trailing_fault(const Line &line, const WhitespaceRules &rules) {
  if (!rules.trim_trailing_whitespace || line.literals.ends_inside || line.body.empty())
    return false;
  char last = line.body.back();
  return last == ' ' || last == '\t';
}

// The width of INDENT on screen, tabs reaching the next multiple of TAB_WIDTH.
size_t width(const std::string &indent, int tab_width) {
  size_t column = 0;
  // With a tab width of 8, " \t" goes from column 1 to 8 and "\t  " ends at 10. The tab width must
  // not be 0.
  for (char c : indent) column = c == '\t' ? (column / tab_width + 1) * tab_width : column + 1;
  return column;
}

// The file's space step: its smallest indentation of two spaces or more
// that the rule finds fault with.
size_t space_step(const std::vector<Line> &lines, const WhitespaceRules &rules) {
  // Stays 0 when no line has that fault. fix_whitespace() divides by the step just for lines that
  // have it, so the divisor is then at least 2.
  size_t step = 0;
  for (const Line &line : lines) {
    if (indent_fault(line, rules.indent_style) != IndentFault::spaces) continue;
    size_t n = indentation_length(line.body);
    if (step == 0 || n < step) step = n;
  }
  return step;
}

}  // namespace

std::vector<Finding> check_whitespace(const std::string &text,
                                      const std::vector<LineLiterals> &literals,
                                      const WhitespaceRules &rules) {
  std::vector<Finding> findings;
  std::vector<Line> lines = split(text, literals);
  for (size_t n = 0; n < lines.size(); ++n) {
    const Line &line = lines[n];
    int number = static_cast<int>(n + 1);
    switch (indent_fault(line, rules.indent_style)) {
      case IndentFault::spaces:
        findings.push_back({number, "indented with spaces, not tabs"});
        break;
      case IndentFault::space_before_tab:
        findings.push_back({number, "space before a tab in the indentation"});
        break;
      case IndentFault::tab:
        findings.push_back({number, "tab in the indentation, not spaces"});
        break;
      case IndentFault::none: break;
    }
    if (trailing_fault(line, rules)) findings.push_back({number, "trailing whitespace"});
    if (rules.lf_line_ends && line.carriage_return && !line.literals.ends_inside)
      findings.push_back({number, "carriage return at the end of the line"});
  }
  // An empty text has no lines and so needs no final newline.
  if (rules.insert_final_newline && !lines.empty() && !lines.back().newline)
    findings.push_back({static_cast<int>(lines.size()), "no newline at the end of the file"});
  return findings;
}

std::string fix_whitespace(const std::string &text, const std::vector<LineLiterals> &literals,
                           const WhitespaceRules &rules) {
  std::vector<Line> lines = split(text, literals);
  // Measured over the whole file before the loop rewrites the spaces it is taken from.
  size_t step = space_step(lines, rules);
  std::string out;
  out.reserve(text.size());
  for (Line &line : lines) {
    IndentFault fault = indent_fault(line, rules.indent_style);
    if (fault != IndentFault::none) {
      size_t length = indentation_length(line.body);
      std::string indent = line.body.substr(0, length);
      // With a step of 4, six spaces become one tab and two spaces. A space before a tab is
      // measured in tab_width instead: "  \t  " at width 8 spans 10 columns, which gives one tab
      // and two spaces.
      size_t unit = fault == IndentFault::spaces ? step : static_cast<size_t>(rules.tab_width);
      size_t columns = width(indent, rules.tab_width);
      std::string replacement = fault == IndentFault::tab ? std::string(columns, ' ')
                                                          : std::string(columns / unit, '\t') +
                                                                std::string(columns % unit, ' ');
      line.body.replace(0, length, replacement);
    }
    // For a line of blanks find_last_not_of() gives npos, and adding 1 wraps it to 0, so the whole
    // body goes.
    if (trailing_fault(line, rules)) line.body.erase(line.body.find_last_not_of(" \t") + 1);
    out += line.body;
    // A carriage return inside a literal belongs to the string's value and stays even when the
    // rules ask for lf.
    if (line.carriage_return && !(rules.lf_line_ends && !line.literals.ends_inside)) out += '\r';
    if (line.newline) out += '\n';
  }
  // A last line of blanks was trimmed to nothing: the newline before it ends the file.
  if (rules.insert_final_newline && !lines.empty() && !lines.back().newline &&
      !lines.back().body.empty())
    out += '\n';
  return out;
}
