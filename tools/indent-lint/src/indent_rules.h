// The whitespace rules an .editorconfig sets for a file, checked and
// applied line by line. Lines that begin inside a string literal keep
// their indentation, lines that end inside one keep their trailing
// whitespace (see literal_lines.h).
//
// Indentation with tabs: tabs, then any spaces that align the line (a
// single leading space, as in " * " of a block comment, is alignment too).
// A line indented with two spaces or more, or with a space before a tab,
// breaks the rule; the fix turns the file's own space step (its smallest
// indentation made of spaces) into one tab. Indentation with spaces: no
// tab; the fix expands tabs to the tab width.
#pragma once

#include <string>
#include <vector>

#include "literal_lines.h"

enum class IndentStyle { unset, tab, space };

struct WhitespaceRules {
  IndentStyle indent_style = IndentStyle::unset;
  int tab_width = 8;
  bool trim_trailing_whitespace = false;
  bool insert_final_newline = false;
  bool lf_line_ends = false;  // end_of_line = lf
};

struct Finding {
  int line;  // from 1
  std::string message;
};

// What breaks RULES in TEXT, in line order.
std::vector<Finding> check_whitespace(const std::string &text,
                                      const std::vector<LineLiterals> &literals,
                                      const WhitespaceRules &rules);

// TEXT with every finding of check_whitespace() mended.
std::string fix_whitespace(const std::string &text, const std::vector<LineLiterals> &literals,
                           const WhitespaceRules &rules);
