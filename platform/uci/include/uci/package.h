// In-memory form of one configuration package (/etc/config/<name>).
#pragma once

#include <string>
#include <vector>

namespace uci {

struct Option {
  std::string name;
  bool is_list = false;
  // One element for a plain option; the items in file order for a list.
  std::vector<std::string> values;
};

struct Section {
  // Anonymous sections carry a generated name ("cfg" + 6 hex digits) that
  // stays the same across loads as long as the sections before it do.
  std::string name;
  std::string type;
  bool anonymous = false;
  std::vector<Option> options;

  const Option *find(const std::string &option) const;
  Option *find(const std::string &option);
};

struct Package {
  std::string name;
  // In file order; a section's position here is its ".index".
  std::vector<Section> sections;
  // Counts every section ever allocated, so generated names stay unique.
  unsigned allocated = 0;

  const Section *find(const std::string &section) const;
  Section *find(const std::string &section);
  // Position of `section` in `sections`, or -1.
  int index_of(const std::string &section) const;
};

// One staged change, as kept in the delta file of a package.
enum class ChangeKind {
  Set,      // section/option := value (section: value is its type)
  Add,      // new anonymous section `section` of type `value`
  Remove,   // section or option deleted
  Rename,   // section or option renamed to `value`
  ListAdd,  // `value` appended to list `option`
  ListDel,  // every item equal to `value` removed from list `option`
};

// The name a change goes by in replies and scripts: "set", "add", "remove",
// "rename", "list-add", "list-del".
const char *change_kind_name(ChangeKind kind);

struct Change {
  ChangeKind kind = ChangeKind::Set;
  std::string section;
  std::string option;  // empty: the change is about the section itself
  std::string value;
};

}  // namespace uci
