// Staging changes: each edit is checked, applied to the session's view and
// kept as an unsaved change until save() or commit().
#include <algorithm>

#include "edit.h"
#include "uci/cursor.h"

namespace uci {

// Turns each edit into Change records, applies them to the loaded view and queues them in the
// package's unsaved list. The edits share one path: loaded() fetches the view, writable_section()
// resolves the reference, the arguments are checked, and stage() applies and records the change.
// Changes carry the resolved section name and not an @type[N] reference, whose meaning could shift
// as sections come and go. Nothing here writes to disk.
Section *Cursor::writable_section(Loaded &l, const std::string &section) {
  std::string name = resolve(l.view.name, section);
  return name.empty() ? nullptr : l.view.find(name);
}

bool Cursor::stage(Loaded &l, const Change &change) {
  // Applied first and recorded second, so a change that the view refuses never reaches the delta
  // file.
  if (!apply_change(l.view, change)) return fail(ErrorCode::InvalidArgument);
  l.unsaved.push_back(change);
  return true;
}

bool Cursor::set(const std::string &package, const std::string &section, const std::string &option,
                 const std::string &value) {
  Loaded *l = loaded(package);
  if (!l) return false;
  // Without an option, the value is the type of the section.
  if (option.empty()) return set_section(package, section, value);
  if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
  Section *s = writable_section(*l, section);
  if (value.empty()) {  // setting nothing removes the option; nothing to remove is fine
    // A missing section counts as nothing to remove too. The failed lookup has left NotFound in
    // error_, so it is cleared before reporting success.
    if (!s || !s->find(option)) {
      error_ = Error();
      return true;
    }
    return stage(*l, Change{ChangeKind::Remove, s->name, option, ""});
  }
  if (!s) return false;
  const Option *o = s->find(option);
  // Only a plain option can match. A list holding just this value does not, so the set is still
  // staged.
  if (o && !o->is_list && o->values[0] == value) return true;  // nothing to stage
  return stage(*l, Change{ChangeKind::Set, s->name, option, value});
}

bool Cursor::set_list(const std::string &package, const std::string &section,
                      const std::string &option, const std::vector<std::string> &values) {
  Loaded *l = loaded(package);
  if (!l) return false;
  Section *s = writable_section(*l, section);
  if (!s) return false;
  if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
  std::string name = s->name;
  // The old option is removed first, since ListAdd alone would add to its values. With an empty
  // `values`, this removal is all that happens.
  if (s->find(option) && !stage(*l, Change{ChangeKind::Remove, name, option, ""})) return false;
  for (const std::string &v : values)
    if (!stage(*l, Change{ChangeKind::ListAdd, name, option, v})) return false;
  return true;
}

bool Cursor::set_section(const std::string &package, const std::string &section,
                         const std::string &type) {
  if (section.empty()) return fail(ErrorCode::InvalidArgument);
  Loaded *l = loaded(package);
  if (!l) return false;
  if (type.empty()) {  // an empty type removes the section
    std::string name = resolve(package, section);
    // Clears the NotFound that resolve() sets for a missing section, because removing a section
    // that does not exist counts as success.
    error_ = Error();
    if (name.empty()) return true;
    return stage(*l, Change{ChangeKind::Remove, name, "", ""});
  }
  if (!valid_type(type)) return fail(ErrorCode::InvalidArgument);
  std::string name = section;
  // An @type[N] reference must point to an existing section. A plain name need only be valid, as
  // set may be naming a new section.
  if (section[0] == '@') {
    name = resolve(package, section);
    if (name.empty()) return false;
  } else if (!valid_name(section)) {
    return fail(ErrorCode::InvalidArgument);
  }
  const Section *s = l->view.find(name);
  if (s && s->type == type) return true;
  return stage(*l, Change{ChangeKind::Set, name, "", type});
}

std::string Cursor::add(const std::string &package, const std::string &type) {
  Loaded *l = loaded(package);
  if (!l) return "";
  if (!valid_type(type)) {
    fail(ErrorCode::InvalidArgument);
    return "";
  }
  // The name is chosen before staging so that the change records it and the caller can use it to
  // address the new section.
  std::string name = next_anonymous_name(l->view, type);
  --l->view.allocated;  // apply_change counts it again
  if (!stage(*l, Change{ChangeKind::Add, name, "", type})) return "";
  return name;
}

bool Cursor::remove(const std::string &package, const std::string &section,
                    const std::string &option) {
  Loaded *l = loaded(package);
  if (!l) return false;
  Section *s = writable_section(*l, section);
  if (!s) return false;
  // An empty option skips this check, and the change then removes the whole section.
  if (!option.empty() && !s->find(option)) return fail(ErrorCode::NotFound);
  return stage(*l, Change{ChangeKind::Remove, s->name, option, ""});
}

bool Cursor::rename(const std::string &package, const std::string &section,
                    const std::string &option, const std::string &new_name) {
  Loaded *l = loaded(package);
  if (!l) return false;
  Section *s = writable_section(*l, section);
  if (!s) return false;
  if (!option.empty() && !s->find(option)) return fail(ErrorCode::NotFound);
  if (!valid_name(new_name)) return fail(ErrorCode::InvalidArgument);
  return stage(*l, Change{ChangeKind::Rename, s->name, option, new_name});
}

bool Cursor::add_list(const std::string &package, const std::string &section,
                      const std::string &option, const std::string &value) {
  Loaded *l = loaded(package);
  if (!l) return false;
  Section *s = writable_section(*l, section);
  if (!s) return false;
  // Unlike del_list(), this does not require the option to exist, so the first value can start a
  // new list.
  if (!valid_name(option)) return fail(ErrorCode::InvalidArgument);
  return stage(*l, Change{ChangeKind::ListAdd, s->name, option, value});
}

bool Cursor::del_list(const std::string &package, const std::string &section,
                      const std::string &option, const std::string &value) {
  Loaded *l = loaded(package);
  if (!l) return false;
  Section *s = writable_section(*l, section);
  if (!s) return false;
  const Option *o = s->find(option);
  if (!o) return fail(ErrorCode::NotFound);
  // A value that is not in the list is already gone, so this succeeds without staging anything; a
  // missing option is an error.
  if (std::find(o->values.begin(), o->values.end(), value) == o->values.end()) return true;
  return stage(*l, Change{ChangeKind::ListDel, s->name, option, value});
}

}  // namespace uci
