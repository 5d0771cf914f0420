// Editing primitives shared by the parser, the delta replay and the cursor.
#include "edit.h"

#include <algorithm>

#include "uci/format.h"

namespace uci {

// Edits a package held in memory: it picks names for new anonymous sections, writes options and
// lists, and applies one staged change. apply_change sends a change without an option name to the
// section handler, and the rest to the option handler of the section it looks up. Both handlers
// test what they need before they touch anything, so a refused change leaves the package as it
// was. The counter pkg.allocated feeds the generated names and is only ever incremented here, so
// next_anonymous_name steps past names already taken.
std::string next_anonymous_name(Package &pkg, const std::string &type) {
  for (;;) {
    std::string name = anonymous_name(++pkg.allocated, type);
    if (pkg.index_of(name) < 0) return name;
  }
}

void set_option(Section &s, const std::string &name, const std::string &value) {
  Option *o = s.find(name);
  if (!o) {
    s.options.push_back(Option{name, false, {}});
    o = &s.options.back();
  }
  o->is_list = false;
  // Drops whatever the option held before, so a list of three items ends as one plain value.
  o->values.assign(1, value);
}

void add_list_item(Section &s, const std::string &name, const std::string &value) {
  Option *o = s.find(name);
  if (!o) {
    s.options.push_back(Option{name, true, {}});
    o = &s.options.back();
  }
  o->is_list = true;
  o->values.push_back(value);
}

namespace {

bool apply_to_section(Package &pkg, const Change &c) {
  int index = pkg.index_of(c.section);
  switch (c.kind) {
    case ChangeKind::Set:
      if (index >= 0) {
        pkg.sections[index].type = c.value;
      } else {
        // Named sections count as well, and Remove gives no number back.
        ++pkg.allocated;
        pkg.sections.push_back(Section{c.section, c.value, false, {}});
      }
      return true;
    case ChangeKind::Add:
      if (index >= 0) return false;
      ++pkg.allocated;
      pkg.sections.push_back(Section{c.section, c.value, true, {}});
      return true;
    case ChangeKind::Remove:
      if (index < 0) return false;
      // Later sections move down by one, so indexes and pointers taken before this no longer fit.
      pkg.sections.erase(pkg.sections.begin() + index);
      return true;
    case ChangeKind::Rename:
      if (index < 0 || !valid_name(c.value)) return false;
      // Must come before the test for a taken name, which would find the section itself and
      // refuse.
      if (c.value == c.section) return true;
      if (pkg.index_of(c.value) >= 0) return false;
      pkg.sections[index].name = c.value;
      pkg.sections[index].anonymous = false;
      return true;
    default: return false;
  }
}

bool apply_to_option(Section &s, const Change &c) {
  Option *o = s.find(c.option);
  switch (c.kind) {
    case ChangeKind::Set: set_option(s, c.option, c.value); return true;
    case ChangeKind::ListAdd: add_list_item(s, c.option, c.value); return true;
    case ChangeKind::Remove:
      if (!o) return false;
      // Turns the pointer from find into an index, since erase wants an iterator.
      s.options.erase(s.options.begin() + (o - s.options.data()));
      return true;
    case ChangeKind::Rename:
      if (!o || !valid_name(c.value)) return false;
      if (c.value == c.option) return true;
      if (s.find(c.value)) return false;
      o->name = c.value;
      return true;
    case ChangeKind::ListDel: {
      if (!o) return false;
      auto &v = o->values;
      v.erase(std::remove(v.begin(), v.end(), c.value), v.end());
      // A list does not stay behind empty: losing its last item removes the option. Deleting a
      // value that is not in the list still succeeds.
      if (v.empty()) s.options.erase(s.options.begin() + (o - s.options.data()));
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool apply_change(Package &pkg, const Change &c) {
  if (c.option.empty()) return apply_to_section(pkg, c);
  Section *s = pkg.find(c.section);
  return s && apply_to_option(*s, c);
}

}  // namespace uci
