/*
 * Checks which lines the scanners place inside string literals, and which language a path or
 * interpreter line selects. Most of it is a table of small sources, each with the lines expected
 * to start inside a literal; one loop runs them all and names the row that fails. The table sees
 * only line starts, so a separate test covers line ends, which decide whether trailing blanks are
 * content.
 */
#include "literal_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The numbers (from 1) of the lines that start inside a literal.
std::vector<int> literal_starts(Language language, const std::string &text) {
  std::vector<int> numbers;
  std::vector<LineLiterals> lines = literal_lines(language, text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_inside) numbers.push_back(static_cast<int>(i + 1));
  return numbers;
}

struct Case {
  const char *name;
  Language language;
  const char *text;
  // Counted from 1 and in ascending order, because the whole vector is compared with the one
  // literal_starts builds.
  std::vector<int> starts_inside;
};

const Case cases[] = {
    {"lua long string", Language::lua, "local s = [[\n  a\n  b]]\n  x()\n", {2, 3}},
    {"lua long string of level 2 holds ]]", Language::lua, "s = [==[\n]]\n  ]==]\nx()\n", {2, 3}},
    {"lua long comment is code", Language::lua, "--[[\n  note\n]]\n  x()\n", {}},
    {"lua line comment opens nothing", Language::lua, "-- it's [[\n  x()\n", {}},
    {"lua index is no long string", Language::lua, "a[b[1]] = 1\n  x()\n", {}},
    {"lua backslash continues a string", Language::lua, "s = 'a\\\n  b'\n  x()\n", {2}},
    {"lua unfinished string ends at the line", Language::lua, "s = 'a\n  x()\n", {}},
    {"js template literal", Language::javascript, "const t = `\n  a\n  b`;\n  f();\n", {2, 3}},
    {"js code in a substitution is code",
     Language::javascript,
     "t = `a${\n  f({})\n}\n  b`;\n",
     {4}},
    {"js nested template", Language::javascript, "t = `${`\n  in`}\n  out`;\n  f();\n", {2, 3}},
    {"js regex holding a backtick", Language::javascript, "s.replace(/`/g, '');\n  f();\n", {}},
    {"js division then a template", Language::javascript, "x = a / b;\ny = `\n  t`;\n", {3}},
    {"js string and comment holding backticks",
     Language::javascript,
     "s = '`'; // `\n/* ` */\n  f();\n",
     {}},
    {"sh here-document and its delimiter",
     Language::shell,
     "cat <<EOF\n  a\nEOF\n  echo\n",
     {2, 3}},
    {"sh quoted delimiter, tabs stripped",
     Language::shell,
     "cat <<-'END' >f\n  a\n\tEND\n  b\n",
     {2, 3}},
    {"sh two here-documents on one line",
     Language::shell,
     "f <<A 3<<B\n a\nA\n b\nB\n c\n",
     {2, 3, 4, 5}},
    {"sh here-document inside a command substitution",
     Language::shell,
     "x=$(cat <<EOF\n  a\nEOF\n)\n  echo\n",
     {2, 3}},
    {"sh single quotes over lines", Language::shell, "awk '\n  { print }\n' f\n  echo\n", {2, 3}},
    {"sh double quotes with nested quotes",
     Language::shell,
     "x=\"$(printf '%s' \")\")\n  a\"\n",
     {2}},
    {"sh command substitution inside quotes is code", Language::shell, "x=\"$(\n  cmd\n)\"\n", {}},
    {"sh apostrophe in a comment", Language::shell, "# it's\n  echo\n", {}},
    {"sh $# and ${#x} are no comments", Language::shell, "n=$# m=${#x} s='\n  a'\n", {2}},
    {"sh shift in arithmetic is no here-document", Language::shell, "x=$((1<<2))\n  echo\n", {}},
    {"plain text has no literals", Language::plain, "a `\n  b '\n", {}},
};

TEST(LiteralLines, FindsTheLinesInsideLiterals) {
  for (const Case &c : cases)
    EXPECT_EQ(literal_starts(c.language, c.text), c.starts_inside) << c.name;
}

TEST(LiteralLines, TellsWhereALineEndsInsideALiteral) {
  // Trailing blanks of "a " belong to the string, those of "x = [[ " too.
  std::vector<LineLiterals> lines = literal_lines(Language::lua, "x = [[ \na ]] \ny()");
  // The last line has no newline but still gets an entry. ASSERT leaves the test here if the count
  // is wrong, before the vector is indexed.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_inside);
  EXPECT_TRUE(lines[1].starts_inside);
  EXPECT_FALSE(lines[1].ends_inside);
  EXPECT_FALSE(lines[2].starts_inside);
}

TEST(LiteralLines, LanguageFromEndingOrInterpreter) {
  // The ending goes before the interpreter: style.css stays plain despite its shell line, while
  // cron, luci and tool have no ending and go by theirs.
  struct {
    const char *path;
    const char *first_line;
    Language language;
  } files[] = {
      {"a/b.lua", "", Language::lua},
      {"x.mjs", "", Language::javascript},
      {"lib.sh", "", Language::shell},
      {"etc/init.d/cron", "#!/bin/sh /etc/rc.common", Language::shell},
      {"www/cgi-bin/luci", "#!/usr/bin/lua", Language::lua},
      {"tool", "#!/usr/bin/env node", Language::javascript},
      {"style.css", "#!/bin/sh", Language::plain},
      {"page.htm", "", Language::plain},
      {"notes", "plain text", Language::plain},
  };
  for (const auto &f : files) EXPECT_EQ(language_of(f.path, f.first_line), f.language) << f.path;
}

}  // namespace
