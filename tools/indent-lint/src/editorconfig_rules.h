// The whitespace rules that the .editorconfig files above a file give it,
// read with the EditorConfig library.
#pragma once

#include <string>

#include "indent_rules.h"

// False, with ERROR set, when an .editorconfig on the way does not parse.
// PATH may be relative to the working directory. With ENDING (".sh"), the
// sections are matched as though PATH ended in it.
bool editorconfig_rules(const std::string &path, WhitespaceRules *rules, std::string *error,
                        const char *ending = "");
