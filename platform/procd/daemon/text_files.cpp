/*
 * Reads small text files whole or by line and picks values out of shell-style and UCI syntax. Both
 * of those readers go through split_uci_words(), so quoting and escapes work alike in them. A file
 * that cannot be opened looks like an empty one: callers get empty results, never an error.
 */
#include "text_files.h"

#include <fstream>
#include <sstream>

namespace procd {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // Newlines are dropped but a carriage return stays; a last line without a newline is included.
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string trim(const std::string &text) {
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> split_uci_words(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: "option x ''" gives three words, the last one
  // empty.
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Inside quotes, blanks and "#" are ordinary characters; a backslash escapes only within
    // double quotes and is literal within single ones.
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < line.size()) word += line[++i];
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      // "#" starts a comment only where a word could begin, so "a#b" remains one word.
      in_word = false;
    } else if (c == '#' && !in_word) {
      break;
    } else {
      word += c;
      in_word = true;
    }
  }
  // A quote left open ends with the line, and its text is kept.
  if (in_word) words.push_back(word);
  return words;
}

std::map<std::string, std::string> read_shell_assignments(const std::string &path) {
  std::map<std::string, std::string> values;
  for (const std::string &line : read_lines(path)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::vector<std::string> value = split_uci_words(line.substr(eq + 1));
    // Only the first word counts, so X="a b" c stores "a b"; a repeated name keeps its last value.
    values[trim(line.substr(0, eq))] = value.empty() ? "" : value[0];
  }
  return values;
}

std::string first_section_option(const std::string &uci_file, const std::string &type, const std::string &option) {
  bool in_section = false, seen_section = false;
  for (const std::string &line : read_lines(uci_file)) {
    std::vector<std::string> words = split_uci_words(line);
    if (words.empty()) continue;
    if (words[0] == "config") {
      if (seen_section) return "";  // past the first section of that type
      in_section = words.size() >= 2 && words[1] == type;
      // Once set, the next "config" line of whatever type ends the search.
      seen_section = in_section;
    } else if (in_section && words[0] == "option" && words.size() >= 3 && words[1] == option) {
      return words[2];
    }
  }
  return "";
}

}  // namespace procd
