// Names of the kinds of staged change, shared by the bus object and the
// Lua binding so both report a change the same way.
#include "uci/package.h"

namespace uci {

const char *change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Set: return "set";
    case ChangeKind::Add: return "add";
    case ChangeKind::Remove: return "remove";
    case ChangeKind::Rename: return "rename";
    case ChangeKind::ListAdd: return "list-add";
    case ChangeKind::ListDel: return "list-del";
  }
  return "";
}

}  // namespace uci
