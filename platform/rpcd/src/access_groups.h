// Access groups as declared in the access files (every *.json file of
// /usr/share/rpcd/acl.d). A group grants, separately for its read and its
// write side, (scope, object, function) triples whose object and function
// may be wildcard patterns:
//
//   "ubus": { "OBJECT": [ "METHOD", ... ] }    -> (ubus, OBJECT, METHOD)
//   "file": { "PATH": [ "read", "list", ... ] } -> (file, PATH, RIGHT)
//   "uci":  [ "PACKAGE", ... ]                  -> (uci, PACKAGE, "read"|"write")
//   "cgi-io": [ "upload", ... ]                 -> (cgi-io, OP, "read"|"write")
//
// Any scope follows one of these two shapes: an object maps names to
// function lists, an array names objects whose function is the side.
#pragma once

#include <string>
#include <vector>

namespace rpcd {

struct Grant {
  std::string scope;
  std::string object;    // pattern
  std::string function;  // pattern

  bool operator==(const Grant &other) const {
    return scope == other.scope && object == other.object && function == other.function;
  }
};

struct AccessGroup {
  std::string name;
  std::vector<Grant> read;
  std::vector<Grant> write;
};

// Reads every *.json file of `dir` in name order. A group named in several
// files grants the union of what they declare. Files that cannot be read or
// parsed are skipped and described in *problems.
std::vector<AccessGroup> load_access_groups(const std::string &dir,
                                            std::vector<std::string> *problems);

}  // namespace rpcd
