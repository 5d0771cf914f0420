/*
 * Asks the EditorConfig library which properties apply to one path and turns those it knows into a
 * WhitespaceRules. The library handle lives from the parse to the end of the property loop, and
 * both ways out after it is made destroy it. A failure sets the error text and leaves the caller's
 * rules as they were.
 */
#include "editorconfig_rules.h"

#include <editorconfig/editorconfig.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The whole value must be a number from 1 to 64, otherwise the fallback stands: "4" gives 4, while
// "tab", "4x", "0" and "65" give the fallback.
int positive_number(const std::string &value, int fallback) {
  char *end = nullptr;
  long n = strtol(value.c_str(), &end, 10);
  return end != value.c_str() && *end == '\0' && n > 0 && n <= 64 ? static_cast<int>(n) : fallback;
}

}  // namespace

bool editorconfig_rules(const std::string &path, WhitespaceRules *rules, std::string *error,
                        const char *ending) {
  // The library matches sections against the file's absolute path.
  char absolute[PATH_MAX];
  if (!realpath(path.c_str(), absolute)) {
    *error = "cannot resolve the path";
    return false;
  }
  editorconfig_handle handle = editorconfig_handle_init();
  // The ending goes on after realpath(), which needs a path that exists; the lengthened name need
  // not.
  int status = editorconfig_parse((std::string(absolute) + ending).c_str(), handle);
  if (status != 0) {
    const char *message = editorconfig_get_error_msg(status);
    *error = message ? message : "cannot read the .editorconfig";
    // A positive status is the number of the line that does not parse.
    if (status > 0) {
      *error += " (";
      const char *file = editorconfig_handle_get_err_file(handle);
      if (file) *error += std::string(file) + ", ";
      *error += "line " + std::to_string(status) + ")";
    }
    editorconfig_handle_destroy(handle);
    return false;
  }
  *rules = WhitespaceRules();
  // Held back until the loop is over, because it counts only with indent_style space, which may
  // come later. With that style, indent_size 2 and tab_width 8, tab_width ends as 2.
  std::string indent_size;
  int count = editorconfig_handle_get_name_value_count(handle);
  for (int i = 0; i < count; ++i) {
    const char *name_text = nullptr;
    const char *value_text = nullptr;
    editorconfig_handle_get_name_value(handle, i, &name_text, &value_text);
    std::string name = name_text, value = value_text;
    if (name == "indent_style") {
      rules->indent_style = value == "tab"     ? IndentStyle::tab
                            : value == "space" ? IndentStyle::space
                                               : IndentStyle::unset;
    } else if (name == "indent_size") {
      indent_size = value;
    } else if (name == "tab_width") {
      rules->tab_width = positive_number(value, rules->tab_width);
    } else if (name == "trim_trailing_whitespace") {
      rules->trim_trailing_whitespace = value == "true";
    } else if (name == "insert_final_newline") {
      rules->insert_final_newline = value == "true";
    } else if (name == "end_of_line") {
      rules->lf_line_ends = value == "lf";
    }
  }
  // The library sets tab_width from indent_size when only that is given.
  if (rules->indent_style == IndentStyle::space)
    rules->tab_width = positive_number(indent_size, rules->tab_width);
  editorconfig_handle_destroy(handle);
  return true;
}
