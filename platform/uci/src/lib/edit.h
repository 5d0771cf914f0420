// Editing primitives shared by the parser, the delta replay and the cursor.
#pragma once

#include <string>

#include "uci/package.h"

namespace uci {

// Allocates the next generated name for an anonymous section of `type`.
std::string next_anonymous_name(Package &pkg, const std::string &type);

// Replaces option `name` by a plain option holding `value`.
void set_option(Section &s, const std::string &name, const std::string &value);

// Appends `value` to list `name`; a plain option becomes the list's first item.
void add_list_item(Section &s, const std::string &name, const std::string &value);

// Applies one staged change; false when it does not fit the package
// (missing section, name taken, ...), and then nothing changed.
bool apply_change(Package &pkg, const Change &change);

}  // namespace uci
