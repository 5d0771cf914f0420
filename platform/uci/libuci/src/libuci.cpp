// The configuration store's C interface over uci::Cursor: a loaded package
// is copied into the C structures (one allocation per element and text),
// and the cursor's own copy is dropped at once.
#include <uci.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "uci/cursor.h"

// Owns every package in the list until uci_unload() or uci_free_context() frees it. The cursor is
// used only while loading, so the C structures never point into it.
struct uci_context {
  uci::Cursor cursor;
  std::vector<uci_package *> packages;
  int err = UCI_OK;
  std::string message;  // details of err, when the store gave some
};

namespace {

// Hands the code back so that callers can record and return in one statement. Without a message it
// clears the details of an earlier error.
int set_error(uci_context *ctx, int err, std::string message = "") {
  ctx->err = err;
  ctx->message = std::move(message);
  return err;
}

const char *error_text(int err) {
  // Indexed by the UCI_ERR_* value, so the order must match the enum: UCI_ERR_PARSE is 5 and gives
  // "Parse error". A new code needs its text at the same position.
  static const char *const texts[] = {"Success",         "Out of memory", "Invalid argument",
                                      "Entry not found", "I/O error",     "Parse error",
                                      "Duplicate entry", "Unknown error"};
  return err >= 0 && err < UCI_ERR_LAST ? texts[err] : texts[UCI_ERR_UNKNOWN];
}

int from_store(const uci::Error &error) {
  switch (error.code) {
    case uci::ErrorCode::None: return UCI_OK;
    case uci::ErrorCode::NotFound: return UCI_ERR_NOTFOUND;
    case uci::ErrorCode::InvalidArgument: return UCI_ERR_INVAL;
    case uci::ErrorCode::Parse: return UCI_ERR_PARSE;
    case uci::ErrorCode::Io: return UCI_ERR_IO;
  }
  return UCI_ERR_UNKNOWN;
}

// An empty ring links to itself. The walking loops stop on reaching the head, so a head left
// zeroed by calloc would make them follow a null pointer.
void list_init(uci_list *list) { list->next = list->prev = list; }

// Needs no special case for an empty list: there list->prev is the head itself, so the item
// becomes both its next and its prev.
void list_append(uci_list *list, uci_list *item) {
  item->prev = list->prev;
  item->next = list;
  list->prev->next = item;
  list->prev = item;
}

// Elements and texts come from calloc/strdup, so that a failed copy can be
// freed the same way as a whole one.
template <typename T>
T *new_element(uci_type type, const std::string &name) {
  // Zeroed memory leaves the texts not yet filled in as null, which free() accepts, so the free
  // functions can take a partly built element once its list heads are set up.
  T *element = static_cast<T *>(calloc(1, sizeof(T)));
  if (!element) return nullptr;
  element->e.type = type;
  element->e.name = strdup(name.c_str());
  list_init(&element->e.list);
  if (!element->e.name) {
    free(element);
    return nullptr;
  }
  return element;
}

// Calls FREE_ONE for every element of LIST; each may be freed by it.
template <typename Free>
void free_each(uci_list *list, Free free_one) {
  for (uci_list *at = list->next; at != list;) {
    uci_element *element = uci_list_to_element(at);
    // Steps on before the call, because free_one may release the memory that holds the next link.
    at = at->next;
    free_one(element);
  }
}

void free_item(uci_element *item) {
  free(item->name);
  free(item);
}

// The type decides which union member is live, so it must be set before this is called, also on
// the failure paths of copy_option().
void free_option(uci_option *option) {
  if (option->type == UCI_TYPE_LIST)
    free_each(&option->v.list, free_item);
  else
    free(option->v.string);
  free(option->e.name);
  free(option);
}

// Works from the inside out: options first, then the section's own texts, then the section. The
// options ring must have been initialised.
void free_section(uci_section *section) {
  free_each(&section->options, [](uci_element *e) { free_option(uci_to_option(e)); });
  free(section->type);
  free(section->e.name);
  free(section);
}

void free_package(uci_package *package) {
  free_each(&package->sections, [](uci_element *e) { free_section(uci_to_section(e)); });
  free(package->e.name);
  free(package);
}

// Returns a complete option that is not yet linked into the section, or nullptr after freeing
// whatever it had built. The caller does the linking.
uci_option *copy_option(const uci::Option &from, uci_section *section) {
  uci_option *option = new_element<uci_option>(UCI_TYPE_OPTION, from.name);
  if (!option) return nullptr;
  option->section = section;
  if (!from.is_list) {
    option->type = UCI_TYPE_STRING;
    // An option without values becomes an empty string, so v.string of a finished plain option is
    // never null.
    option->v.string = strdup(from.values.empty() ? "" : from.values[0].c_str());
    if (option->v.string) return option;
    free_option(option);
    return nullptr;
  }
  option->type = UCI_TYPE_LIST;
  list_init(&option->v.list);
  for (const std::string &value : from.values) {
    uci_element *item = static_cast<uci_element *>(calloc(1, sizeof(uci_element)));
    char *name = strdup(value.c_str());
    // Either allocation may have succeeded alone. The item is not in the ring yet, so
    // free_option() would not reach it and both are freed here.
    if (!item || !name) {
      free(item);
      free(name);
      free_option(option);
      return nullptr;
    }
    item->type = UCI_TYPE_ITEM;
    item->name = name;
    list_append(&option->v.list, &item->list);
  }
  return option;
}

uci_section *copy_section(const uci::Section &from, uci_package *package) {
  uci_section *section = new_element<uci_section>(UCI_TYPE_SECTION, from.name);
  if (!section) return nullptr;
  // Has to come before the first failure path, since free_section() walks this ring.
  list_init(&section->options);
  section->package = package;
  section->anonymous = from.anonymous;
  section->type = strdup(from.type.c_str());
  if (!section->type) {
    free_section(section);
    return nullptr;
  }
  for (const uci::Option &from_option : from.options) {
    uci_option *option = copy_option(from_option, section);
    // The failed option has already cleaned up after itself; free_section() releases the ones
    // linked before it.
    if (!option) {
      free_section(section);
      return nullptr;
    }
    list_append(&section->options, &option->e.list);
  }
  return section;
}

// Copies the whole tree or nothing. The result belongs to the caller until uci_load() enters it in
// the context's list.
uci_package *copy_package(const uci::Package &from, uci_context *ctx) {
  uci_package *package = new_element<uci_package>(UCI_TYPE_PACKAGE, from.name);
  if (!package) return nullptr;
  list_init(&package->sections);
  package->ctx = ctx;
  for (const uci::Section &from_section : from.sections) {
    uci_section *section = copy_section(from_section, package);
    if (!section) {
      free_package(package);
      return nullptr;
    }
    list_append(&package->sections, &section->e.list);
  }
  return package;
}

// Sets one of the cursor's directories (set_confdir or set_savedir).
int set_directory(uci_context *ctx, void (uci::Cursor::*set)(std::string), const char *dir) {
  // Without a context there is nowhere to keep the error, so only the code is returned.
  if (!ctx) return UCI_ERR_INVAL;
  if (!dir || !*dir) return set_error(ctx, UCI_ERR_INVAL);
  // Building the std::string argument can throw, and no exception may cross into C callers.
  try {
    (ctx->cursor.*set)(dir);
  } catch (...) {
    return set_error(ctx, UCI_ERR_MEM);
  }
  return set_error(ctx, UCI_OK);
}

}  // namespace

extern "C" {

uci_context *uci_alloc_context(void) {
  try {
    return new uci_context();
  } catch (...) {
    return nullptr;
  }
}

void uci_free_context(uci_context *ctx) {
  if (!ctx) return;
  for (uci_package *package : ctx->packages) free_package(package);
  delete ctx;
}

int uci_set_confdir(uci_context *ctx, const char *dir) {
  return set_directory(ctx, &uci::Cursor::set_confdir, dir);
}

int uci_set_savedir(uci_context *ctx, const char *dir) {
  return set_directory(ctx, &uci::Cursor::set_savedir, dir);
}

int uci_load(uci_context *ctx, const char *name, uci_package **package) {
  if (!ctx) return UCI_ERR_INVAL;
  // Cleared before the other checks, so a caller with a valid context sees NULL after every
  // failure, a duplicate included.
  if (package) *package = nullptr;
  if (!name || !package || !uci::valid_package_name(name)) return set_error(ctx, UCI_ERR_INVAL);
  for (const uci_package *held : ctx->packages)
    if (strcmp(held->e.name, name) == 0) return set_error(ctx, UCI_ERR_DUPLICATE);
  try {
    const uci::Package *loaded = ctx->cursor.load(name);
    if (!loaded) {
      const uci::Error &error = ctx->cursor.error();
      // A missing package keeps no details, so the message falls back to the plain "Entry not
      // found". Other failures keep the store's text, such as the position of a parse error.
      return set_error(ctx, from_store(error),
                       error.code == uci::ErrorCode::NotFound ? "" : error.message);
    }
    uci_package *copy = copy_package(*loaded, ctx);
    // Must follow the copy, because `loaded` points into the cursor's package. Dropping it also
    // makes a later uci_load() of this name read the files again.
    ctx->cursor.unload(name);
    if (!copy) return set_error(ctx, UCI_ERR_MEM);
    ctx->packages.push_back(copy);
    *package = copy;
  } catch (...) {
    ctx->cursor.unload(name);
    return set_error(ctx, UCI_ERR_MEM);
  }
  return set_error(ctx, UCI_OK);
}

int uci_unload(uci_context *ctx, uci_package *package) {
  if (!ctx) return UCI_ERR_INVAL;
  // Looks the pointer up among the held packages before touching it; one that this context does
  // not hold is never dereferenced and gives UCI_ERR_INVAL.
  for (auto it = ctx->packages.begin(); it != ctx->packages.end(); ++it) {
    if (*it != package) continue;
    // Erasing invalidates the iterator, which is fine only because the function returns from this
    // branch.
    ctx->packages.erase(it);
    free_package(package);
    return set_error(ctx, UCI_OK);
  }
  return set_error(ctx, UCI_ERR_INVAL);
}

// Scans in file order and returns the first match. The context is ignored, so a miss does not
// disturb the kept error.
uci_option *uci_lookup_option(uci_context *, uci_section *s, const char *name) {
  if (!s || !name) return nullptr;
  uci_element *e;
  uci_foreach_element(&s->options, e) {
    if (strcmp(e->name, name) == 0) return uci_to_option(e);
  }
  return nullptr;
}

const char *uci_lookup_option_string(uci_context *ctx, uci_section *s, const char *name) {
  uci_option *option = uci_lookup_option(ctx, s, name);
  return option && option->type == UCI_TYPE_STRING ? option->v.string : nullptr;
}

void uci_get_errorstr(uci_context *ctx, char **dest, const char *prefix) {
  std::string text;
  try {
    if (prefix) text = std::string(prefix) + ": ";
    // Stored details win over the generic text. With prefix "net" and UCI_ERR_NOTFOUND the result
    // is "net: Entry not found"; a null context reads as "Invalid argument".
    text +=
        ctx && !ctx->message.empty() ? ctx->message : error_text(ctx ? ctx->err : UCI_ERR_INVAL);
  } catch (...) {
    if (dest) *dest = nullptr;
    return;
  }
  if (dest)
    *dest = strdup(text.c_str());
  else
    fprintf(stderr, "%s\n", text.c_str());
}

// The null destination is what selects printing to standard error.
void uci_perror(uci_context *ctx, const char *prefix) { uci_get_errorstr(ctx, nullptr, prefix); }

}  // extern "C"
