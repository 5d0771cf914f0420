// Look-ups in the in-memory package.
#include "uci/package.h"

namespace uci {

// Looks up options and sections by exact name with a linear scan in which the first match wins. A
// missing entry gives a null pointer, or -1 from index_of. Pointers lead into the vectors, so
// adding or erasing entries can invalidate them.
const Option *Section::find(const std::string &option) const {
  for (const Option &o : options)
    if (o.name == option) return &o;
  return nullptr;
}

Option *Section::find(const std::string &option) {
  return const_cast<Option *>(static_cast<const Section *>(this)->find(option));
}

const Section *Package::find(const std::string &section) const {
  int i = index_of(section);
  return i < 0 ? nullptr : &sections[i];
}

Section *Package::find(const std::string &section) {
  int i = index_of(section);
  return i < 0 ? nullptr : &sections[i];
}

int Package::index_of(const std::string &section) const {
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].name == section) return static_cast<int>(i);
  return -1;
}

}  // namespace uci
