/*
 * Reads small text files whole into lines, shell-style assignments or a single UCI option. A file
 * that cannot be read gives an empty result, which callers cannot tell from an empty file.
 */
#include "text_files.h"

#include <platform/text.h>
#include <uci/format.h>

#include <fstream>

namespace procd {

std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> read_shell_assignments(const std::string &path) {
  std::map<std::string, std::string> values;
  for (const std::string &line : read_lines(path)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // The value's quoting is the shell's, which configuration files share.
    std::vector<uci::Statement> words;
    uci::ParseError error;
    std::string value;
    // NAME='a b' yields a b without the quotes. A value that cannot be parsed is stored as an
    // empty string, and a repeated name keeps its last value.
    if (uci::tokenize(line.substr(eq + 1), words, error) && !words.empty() &&
        !words[0].words.empty())
      value = words[0].words[0];
    values[platform::trim(line.substr(0, eq))] = value;
  }
  return values;
}

std::string first_section_option(const std::string &uci_file, const std::string &type,
                                 const std::string &option) {
  std::optional<std::string> text = platform::read_file(uci_file);
  uci::Package package;
  uci::ParseError error;
  if (!text || !uci::parse_package(*text, package, error)) return "";
  for (const uci::Section &section : package.sections) {
    if (section.type != type) continue;
    const uci::Option *found = section.find(option);
    // The first section of the type decides, even if only a later one has the option; list options
    // count as absent.
    return found && !found->is_list ? found->values[0] : "";
  }
  return "";
}

}  // namespace procd
