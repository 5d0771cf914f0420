// The configuration store's C library, as the system's daemons read their
// settings: load a package, walk its sections and their options, look an
// option up.
//
//   struct uci_context *ctx = uci_alloc_context();
//   uci_set_confdir(ctx, "/etc/config");           // the default
//   struct uci_package *pkg = NULL;
//   if (uci_load(ctx, "modbus-rtu-to-tcp", &pkg) != UCI_OK) {
//     uci_perror(ctx, "modbus-rtu-to-tcp");        // "modbus-rtu-to-tcp: Entry not found"
//     ...
//   }
//   struct uci_element *e;
//   uci_foreach_element(&pkg->sections, e) {
//     struct uci_section *s = uci_to_section(e);
//     if (strcmp(s->type, "modbus_rtu_to_tcp") != 0) continue;
//     const char *port = uci_lookup_option_string(ctx, s, "ttyport");   // NULL when unset
//   }
//   uci_unload(ctx, pkg);
//   uci_free_context(ctx);
//
// A package as loaded is its file in the configuration directory with the
// changes staged in the save directory (default /tmp/.uci) replayed on top,
// as the command-line tool and the web interface see it. Sections and
// options are in file order; anonymous sections carry their generated name
// ("cfg" and six hexadecimal digits) in e.name.
//
// Errors: functions that return int give UCI_OK or a UCI_ERR_* code, and the
// context keeps the last such result (with the store's details, such as
// where a file does not parse) for uci_perror() and uci_get_errorstr().
// Look-ups return NULL for what is not there and leave the kept error alone.
//
// Lifetimes: a loaded package is a copy of its own; it and every element,
// name and value in it stay valid until uci_unload() of that package or
// uci_free_context(), whatever happens to the file meanwhile. Loading a
// package the context holds already fails with UCI_ERR_DUPLICATE (unload it
// first to read it afresh).
//
// Threads: a context belongs to one thread at a time; contexts of several
// threads and processes may read the same directories at once.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UCI_OK,
  UCI_ERR_MEM,        // out of memory
  UCI_ERR_INVAL,      // invalid argument (a null pointer, a package name with '/')
  UCI_ERR_NOTFOUND,   // no such package file
  UCI_ERR_IO,         // the file or the staged changes could not be read
  UCI_ERR_PARSE,      // the file does not parse (the message says where)
  UCI_ERR_DUPLICATE,  // the package is loaded already
  UCI_ERR_UNKNOWN,
  UCI_ERR_LAST
};

// A doubly linked ring; a list head links to the first and last elements.
struct uci_list {
  struct uci_list *next;
  struct uci_list *prev;
};

enum uci_type {
  UCI_TYPE_UNSPEC,
  UCI_TYPE_PACKAGE,
  UCI_TYPE_SECTION,
  UCI_TYPE_OPTION,
  UCI_TYPE_ITEM
};
enum uci_option_type { UCI_TYPE_STRING, UCI_TYPE_LIST };

// What packages, sections, options and list items have in common. For a
// list item, name is the item's value.
struct uci_element {
  struct uci_list list;
  enum uci_type type;
  char *name;
};

struct uci_context;

struct uci_package {
  struct uci_element e;  // e.name: the package's name
  struct uci_list sections;
  struct uci_context *ctx;
};

struct uci_section {
  struct uci_element e;  // e.name: the section's name
  struct uci_list options;
  struct uci_package *package;
  bool anonymous;
  char *type;
};

struct uci_option {
  struct uci_element e;  // e.name: the option's name
  struct uci_section *section;
  enum uci_option_type type;
  union {
    struct uci_list list;  // UCI_TYPE_LIST: elements of type UCI_TYPE_ITEM
    char *string;          // UCI_TYPE_STRING
  } v;
};

#define uci_list_to_element(ptr) \
  ((struct uci_element *)((char *)(ptr)-offsetof(struct uci_element, list)))

// Walks the elements of LIST (&pkg->sections, &s->options, &o->v.list),
// PTR a struct uci_element *. Elements must not be unloaded meanwhile.
#define uci_foreach_element(_list, _ptr)                                    \
  for (_ptr = uci_list_to_element((_list)->next); &(_ptr)->list != (_list); \
       _ptr = uci_list_to_element((_ptr)->list.next))

#define uci_to_package(ptr) ((struct uci_package *)((char *)(ptr)-offsetof(struct uci_package, e)))
#define uci_to_section(ptr) ((struct uci_section *)((char *)(ptr)-offsetof(struct uci_section, e)))
#define uci_to_option(ptr) ((struct uci_option *)((char *)(ptr)-offsetof(struct uci_option, e)))

// A context reading /etc/config with staged changes from /tmp/.uci; NULL
// when memory ran out.
struct uci_context *uci_alloc_context(void);
// Frees CTX and every package it still holds. NULL does nothing.
void uci_free_context(struct uci_context *ctx);

// The directories of the package files and of the staged changes; packages
// loaded before stay as they are.
int uci_set_confdir(struct uci_context *ctx, const char *dir);
int uci_set_savedir(struct uci_context *ctx, const char *dir);

// Loads the package NAME into *PACKAGE (NULL on failure).
int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package);
// Frees a package that CTX loaded.
int uci_unload(struct uci_context *ctx, struct uci_package *package);

// The option NAME of section S, or NULL.
struct uci_option *uci_lookup_option(struct uci_context *ctx, struct uci_section *s,
                                     const char *name);
// Its value when it is a plain option; NULL when unset or a list.
const char *uci_lookup_option_string(struct uci_context *ctx, struct uci_section *s,
                                     const char *name);

// "PREFIX: MESSAGE" of the context's last error ("MESSAGE" alone when PREFIX
// is NULL), for example "Parse error (invalid command) at line 3, byte 1 in
// /etc/config/x"; "Success" after none. uci_perror() prints it with a line
// end on standard error; uci_get_errorstr() stores a copy the caller frees
// with free() in *DEST (NULL when memory ran out), or prints it like
// uci_perror() when DEST is NULL.
void uci_perror(struct uci_context *ctx, const char *prefix);
void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *prefix);

#ifdef __cplusplus
}
#endif
