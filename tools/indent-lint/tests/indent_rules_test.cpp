/*
 * Runs the whitespace checker and fixer on short texts and compares the findings or the mended
 * text exactly. The helpers build a rule set and scan the text for literals before passing both
 * on, so a wrong literal scan can fail these tests too.
 */
#include "indent_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

WhitespaceRules tabs() {
  WhitespaceRules rules;
  rules.indent_style = IndentStyle::tab;
  rules.tab_width = 4;
  rules.trim_trailing_whitespace = true;
  rules.insert_final_newline = true;
  rules.lf_line_ends = true;
  return rules;
}

WhitespaceRules spaces(int width) {
  WhitespaceRules rules = tabs();
  rules.indent_style = IndentStyle::space;
  rules.tab_width = width;
  return rules;
}

// The literal entries go by line, so they have to come from the very text that is checked.
std::vector<std::string> check(const std::string &text, const WhitespaceRules &rules,
                               Language language = Language::plain) {
  std::vector<std::string> out;
  for (const Finding &f : check_whitespace(text, literal_lines(language, text), rules))
    out.push_back(std::to_string(f.line) + ": " + f.message);
  return out;
}

std::string fix(const std::string &text, const WhitespaceRules &rules,
                Language language = Language::plain) {
  return fix_whitespace(text, literal_lines(language, text), rules);
}

TEST(IndentRules, TabsWithAlignmentAndCommentSpacesAreClean) {
  EXPECT_EQ(check("/*\n * note\n */\nf(a,\n\t\t  b)\n\tg()\n\n", tabs()),
            std::vector<std::string>{});
}

TEST(IndentRules, ReportsEachKindOfFault) {
  EXPECT_EQ(check("  a\n \tb\nc \n\td\r\ne", tabs()),
            (std::vector<std::string>{
                "1: indented with spaces, not tabs", "2: space before a tab in the indentation",
                "3: trailing whitespace", "4: carriage return at the end of the line",
                "5: no newline at the end of the file"}));
  EXPECT_EQ(check("\tx\n", spaces(2)),
            std::vector<std::string>{"1: tab in the indentation, not spaces"});
}

TEST(IndentRules, UnsetRulesFindNothing) {
  EXPECT_EQ(check("  a \n\tb", WhitespaceRules()), std::vector<std::string>{});
}

// The step is taken from the text itself: two spaces become one tab here although tab_width is 4.
TEST(IndentRules, FixTurnsTheFilesSpaceStepIntoTabs) {
  // Two-space steps; five spaces are two steps and one space of alignment.
  EXPECT_EQ(fix("a\n  b\n    c\n     d\n", tabs()), "a\n\tb\n\t\tc\n\t\t d\n");
  // A space before a tab: the width at tab stops of 4 becomes tabs.
  EXPECT_EQ(fix("  \tx\n", tabs()), "\tx\n");
  // A tab counts two columns here, so a tab and two spaces make four, as do two tabs.
  EXPECT_EQ(fix("\t  x\n\t\ty\n", spaces(2)), "    x\n    y\n");
}

TEST(IndentRules, FixLeavesLiteralsAsTheyAre) {
  const std::string lua = "f([[\n  kept  \n]])  \n  x()\n";
  EXPECT_EQ(fix(lua, tabs(), Language::lua), "f([[\n  kept  \n]])\n\tx()\n");
  EXPECT_EQ(check(fix(lua, tabs(), Language::lua), tabs(), Language::lua),
            std::vector<std::string>{});
  const std::string sh = "cat <<EOF\n  body \nEOF\n  echo\n";
  EXPECT_EQ(fix(sh, tabs(), Language::shell), "cat <<EOF\n  body \nEOF\n\techo\n");
}

TEST(IndentRules, FixMendsLineEndsAndTheFinalNewline) {
  EXPECT_EQ(fix("a \r\nb\t", tabs()), "a\nb\n");
  // A last line of nothing but blanks vanishes instead of gaining a newline, and an empty text
  // stays empty.
  EXPECT_EQ(fix("a\n  ", tabs()), "a\n");
  EXPECT_EQ(fix("", tabs()), "");
}

}  // namespace
