/*
 * Lists a directory and puts script names into running order. directory_entries() returns names as
 * readdir() delivers them, so its result needs one of the two ordering functions.
 */
#include "boot_order.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>

namespace procd {

std::vector<std::string> uci_defaults_order(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> start_link_order(const std::vector<std::string> &names) {
  std::vector<std::pair<long, std::string>> links;
  for (const std::string &name : names) {
    // Requiring a digit after the 'S' also keeps strtol() from accepting a sign or blank.
    if (name.size() < 2 || name[0] != 'S' || !isdigit(static_cast<unsigned char>(name[1])))
      continue;
    links.emplace_back(strtol(name.c_str() + 1, nullptr, 10), name);
  }
  // Pairs compare by number first, so S9x precedes S10y, which plain text order would reverse.
  std::sort(links.begin(), links.end());
  std::vector<std::string> ordered;
  for (auto &link : links) ordered.push_back(link.second);
  return ordered;
}

std::vector<std::string> directory_entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *entry = readdir(d))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(d);
  return names;
}

}  // namespace procd
