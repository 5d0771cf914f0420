// Which lines of a source text begin or end inside a string literal: the
// whitespace there is the string's content, so the indentation rules leave
// it as it is (a shell here-document, a Lua long string, a JavaScript
// template literal, a quoted string continued over lines).
//
// The scanners know as much of each language as it takes to find its
// strings and comments; they do not check syntax. Where they guess wrong
// (a regular expression taken for a division, say) they err towards
// treating lines as literal, which only means those lines go unchecked.
#pragma once

#include <string>
#include <vector>

enum class Language { plain, lua, javascript, shell };

// The language of PATH from its ending (.lua, .js, .mjs, .sh) or, for a
// file without one of these nor .css, .htm, .html, from the interpreter
// named on FIRST_LINE ("#!/bin/sh /etc/rc.common", "#!/usr/bin/lua"). CSS, the templates and
// everything else are plain text, which has no literals.
Language language_of(const std::string &path, const std::string &first_line);

struct LineLiterals {
  bool starts_inside = false;  // the line's first byte belongs to a literal
  bool ends_inside = false;    // the line's newline belongs to a literal
};

// One entry per line of TEXT (a last line without a newline counts).
std::vector<LineLiterals> literal_lines(Language language, const std::string &text);
