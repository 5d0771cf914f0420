/*
 * Turns a directory of JSON access files into one flat list of groups. load_access_groups() walks
 * the files in name order, finds or creates the group for each member, and has add_side() append
 * the grants of its read and write sides. Members of an unexpected type are passed over silently;
 * only a file that is not a JSON object is reported.
 */
#include "access_groups.h"

#include <dirent.h>

#include <algorithm>
#include <map>

#include <platform/json.h>

namespace rpcd {
namespace {

// Appends to what is already there, which is how a group spread over several files grows. Nothing
// is deduplicated, so a grant declared twice is listed twice. A null side adds nothing.
void add_side(json_object *side, const char *side_name, std::vector<Grant> *grants) {
  if (!side || !json_object_is_type(side, json_type_object)) return;
  json_object_object_foreach(side, scope, value) {
    if (json_object_is_type(value, json_type_array)) {
      for (size_t i = 0; i < json_object_array_length(value); ++i) {
        json_object *item = json_object_array_get_idx(value, i);
        if (json_object_is_type(item, json_type_string))
          grants->push_back({scope, json_object_get_string(item), side_name});
      }
    } else if (json_object_is_type(value, json_type_object)) {
      json_object_object_foreach(value, object, functions) {
        if (!json_object_is_type(functions, json_type_array)) continue;
        for (size_t i = 0; i < json_object_array_length(functions); ++i) {
          json_object *item = json_object_array_get_idx(functions, i);
          if (json_object_is_type(item, json_type_string))
            grants->push_back({scope, object, json_object_get_string(item)});
        }
      }
    }
  }
}

// readdir() gives no fixed order, so the names are sorted to keep the group order the same between
// runs. A directory that cannot be opened gives an empty list.
std::vector<std::string> json_files(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *entry = readdir(d)) {
      std::string name = entry->d_name;
      // The length test keeps the comparison's start position in range and refuses a file named
      // just ".json".
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<AccessGroup> load_access_groups(const std::string &dir,
                                            std::vector<std::string> *problems) {
  std::vector<AccessGroup> groups;
  // Maps a group's name to its position in `groups`. A position stays valid when push_back() moves
  // the elements; a pointer would not.
  std::map<std::string, size_t> index;
  for (const std::string &name : json_files(dir)) {
    std::string path = dir + "/" + name;
    platform::JsonPtr root(json_object_from_file(path.c_str()));
    if (!root || !json_object_is_type(root.get(), json_type_object)) {
      if (problems) problems->push_back(path + ": not a JSON object");
      continue;
    }
    json_object_object_foreach(root.get(), group_name, group) {
      if (!json_object_is_type(group, json_type_object)) continue;
      auto found = index.find(group_name);
      if (found == index.end()) {
        found = index.emplace(group_name, groups.size()).first;
        groups.push_back({group_name, {}, {}});
      }
      AccessGroup &target = groups[found->second];
      add_side(platform::get_typed(group, "read", json_type_object), "read", &target.read);
      add_side(platform::get_typed(group, "write", json_type_object), "write", &target.write);
    }
  }
  return groups;
}

}  // namespace rpcd
