// The verbs of the `uci` command-line tool.
#include "commands.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include "uci/format.h"
#include "uci/reference.h"

namespace uci_cli {

namespace {

// Runs one command of the tool: run_command() picks a handler by the verb, and the handler checks
// its arguments, works through the session's cursor and returns the exit status. Edits are staged
// in the cursor and then saved to the delta file, so that a later run can list, commit or revert
// them. Results go to standard output and errors to standard error. report() prints the cursor's
// current error, so it must come before another cursor call resets it. The batch verb feeds
// statements from standard input back into run_command() with the same session.
Status report(Session &s) {
  if (!s.quiet) std::fprintf(stderr, "uci: %s\n", s.cursor.error().message.c_str());
  return failed;
}

Status report_text(Session &s, const char *message) {
  if (!s.quiet) std::fprintf(stderr, "uci: %s\n", message);
  return failed;
}

// Checks the package name as well as the syntax, since the cursor uses that name as a file name in
// its directories. Section and option may still be empty; the caller decides whether to accept
// that.
bool parse_ref(const std::string &text, uci::Reference &ref) {
  return uci::parse_reference(text, ref) && uci::valid_package_name(ref.package);
}

// With `quoted` set, each value is quoted by itself before joining. An empty list gives an empty
// string.
std::string joined_values(const uci::Option &o, bool quoted) {
  std::string out;
  for (size_t i = 0; i < o.values.size(); ++i) {
    if (i) out += ' ';
    out += quoted ? uci::quote(o.values[i]) : o.values[i];
  }
  return out;
}

// How `show` names a section: as addressed, or @type[N] for anonymous ones.
std::string section_label(const uci::Package &p, const uci::Section &s) {
  if (!s.anonymous) return s.name;
  // Counts the earlier sections of the same type, named ones included, because Cursor::resolve()
  // numbers them the same way. With types a, b, a, the third section gets n = 1 and, if anonymous,
  // shows as @a[1].
  int n = 0;
  for (const uci::Section &other : p.sections) {
    // Compares addresses, so `s` must be an element of p.sections; a copy would never match and
    // would get the count of the whole type.
    if (&other == &s) break;
    if (other.type == s.type) ++n;
  }
  return "@" + s.type + "[" + std::to_string(n) + "]";
}

void show_option(const std::string &prefix, const uci::Option &o) {
  std::cout << prefix << "." << o.name << "=" << joined_values(o, true) << "\n";
}

void show_section(const std::string &package, const std::string &label, const uci::Section &s) {
  std::string prefix = package + "." + label;
  std::cout << prefix << "=" << s.type << "\n";
  for (const uci::Option &o : s.options) show_option(prefix, o);
}

Status cmd_show(Session &s, const std::vector<std::string> &args) {
  if (args.size() > 2) return usage;
  if (args.size() == 1) {
    for (const std::string &name : s.cursor.packages()) {
      const uci::Package *p = s.cursor.load(name);
      if (!p) return report(s);
      for (const uci::Section &sec : p->sections) show_section(name, section_label(*p, sec), sec);
    }
    return ok;
  }
  uci::Reference ref;
  if (!parse_ref(args[1], ref) || ref.has_value) return report_text(s, "Invalid argument");
  const uci::Package *p = s.cursor.load(ref.package);
  if (!p) return report(s);
  if (ref.section.empty()) {
    for (const uci::Section &sec : p->sections)
      show_section(ref.package, section_label(*p, sec), sec);
    return ok;
  }
  // load() has cached the package, so this searches the same view that `p` points to.
  // section_label() depends on that, because it looks for the section by address.
  const uci::Section *sec = s.cursor.find_section(ref.package, ref.section);
  if (!sec) return report(s);
  // Named sections show their name; an anonymous one shows as
  // unless it was addressed by its generated name.
  std::string label = sec->anonymous && ref.section[0] == '@' ? section_label(*p, *sec) : sec->name;
  if (ref.option.empty()) {
    show_section(ref.package, label, *sec);
    return ok;
  }
  const uci::Option *o = sec->find(ref.option);
  if (!o) return report_text(s, "Entry not found");
  show_option(ref.package + "." + label, *o);
  return ok;
}

Status cmd_get(Session &s, const std::vector<std::string> &args) {
  uci::Reference ref;
  if (args.size() != 2) return usage;
  if (!parse_ref(args[1], ref) || ref.section.empty() || ref.has_value)
    return report_text(s, "Invalid argument");
  const uci::Section *sec = s.cursor.find_section(ref.package, ref.section);
  if (!sec) return report(s);
  // Without an option the answer is the section's type, which is also what set changes when it is
  // given no option.
  if (ref.option.empty()) {
    std::cout << sec->type << "\n";
    return ok;
  }
  const uci::Option *o = sec->find(ref.option);
  if (!o) return report_text(s, "Entry not found");
  std::cout << joined_values(*o, false) << "\n";
  return ok;
}

// set, add_list, del_list, rename: PACKAGE.SECTION[.OPTION]=VALUE
Status cmd_modify(Session &s, const std::vector<std::string> &args) {
  const std::string &verb = args[0];
  uci::Reference ref;
  if (args.size() != 2) return usage;
  if (!parse_ref(args[1], ref) || ref.section.empty() || !ref.has_value)
    return report_text(s, "Invalid argument");
  // set and rename also work on a whole section: without an option, set gives the section its type
  // and rename its new name. List values need an option to hold them.
  bool needs_option = verb == "add_list" || verb == "del_list";
  if (needs_option && ref.option.empty()) return report_text(s, "Invalid argument");
  bool done;
  if (verb == "set")
    done = s.cursor.set(ref.package, ref.section, ref.option, ref.value);
  else if (verb == "add_list")
    done = s.cursor.add_list(ref.package, ref.section, ref.option, ref.value);
  else if (verb == "del_list")
    done = s.cursor.del_list(ref.package, ref.section, ref.option, ref.value);
  else
    done = s.cursor.rename(ref.package, ref.section, ref.option, ref.value);
  // The edit so far exists only in memory, so save() must write it to the delta file before the
  // process ends. save() is skipped after a failed edit, as it would reset the error that report()
  // is to print.
  if (!done || !s.cursor.save(ref.package)) return report(s);
  return ok;
}

Status cmd_delete(Session &s, const std::vector<std::string> &args) {
  uci::Reference ref;
  if (args.size() != 2) return usage;
  if (!parse_ref(args[1], ref) || ref.section.empty() || ref.has_value)
    return report_text(s, "Invalid argument");
  if (!s.cursor.remove(ref.package, ref.section, ref.option) || !s.cursor.save(ref.package))
    return report(s);
  return ok;
}

Status cmd_add(Session &s, const std::vector<std::string> &args) {
  if (args.size() != 3) return usage;
  if (!uci::valid_package_name(args[1])) return report_text(s, "Invalid argument");
  // An empty name means failure. The name is printed only after the save, so a script that reads
  // one knows the section has been staged on disk.
  std::string name = s.cursor.add(args[1], args[2]);
  if (name.empty() || !s.cursor.save(args[1])) return report(s);
  std::cout << name << "\n";
  return ok;
}

// Packages named by the argument, or every package with staged changes.
std::vector<std::string> packages_arg(Session &s, const std::vector<std::string> &args) {
  if (args.size() >= 2) return {args[1]};
  return s.cursor.changed_packages();
}

Status cmd_commit(Session &s, const std::vector<std::string> &args) {
  if (args.size() > 2) return usage;
  Status status = ok;
  for (const std::string &name : packages_arg(s, args)) {
    // A malformed name ends the command at once, while a failed commit does not stop the packages
    // after it. Later successes leave the status at failed.
    if (!uci::valid_package_name(name)) return report_text(s, "Invalid argument");
    if (!s.cursor.commit(name)) status = report(s);
  }
  return status;
}

Status cmd_revert(Session &s, const std::vector<std::string> &args) {
  uci::Reference ref;
  if (args.size() != 2) return usage;
  if (!parse_ref(args[1], ref) || ref.has_value) return report_text(s, "Invalid argument");
  // No save() is needed, because revert() edits the delta file itself. With only a package given,
  // everything staged for it is dropped.
  if (!s.cursor.revert(ref.package, ref.section, ref.option)) return report(s);
  return ok;
}

Status cmd_changes(Session &s, const std::vector<std::string> &args) {
  if (args.size() > 2) return usage;
  for (const std::string &name : packages_arg(s, args)) {
    for (const uci::Change &c : s.cursor.changes(name)) {
      std::string path = name + "." + c.section + (c.option.empty() ? "" : "." + c.option);
      // The sign tells the kind of change: for option o in section s of package p, a value added
      // to a list prints as p.s.o+=value and a removed option as -p.s.o.
      switch (c.kind) {
        case uci::ChangeKind::Set: std::cout << path << "=" << uci::quote(c.value); break;
        case uci::ChangeKind::Add: std::cout << "+" << path << "=" << uci::quote(c.value); break;
        case uci::ChangeKind::Remove: std::cout << "-" << path; break;
        case uci::ChangeKind::Rename: std::cout << "@" << path << "=" << uci::quote(c.value); break;
        case uci::ChangeKind::ListAdd: std::cout << path << "+=" << uci::quote(c.value); break;
        case uci::ChangeKind::ListDel: std::cout << path << "-=" << uci::quote(c.value); break;
      }
      std::cout << "\n";
    }
  }
  return ok;
}

Status cmd_export(Session &s, const std::vector<std::string> &args) {
  if (args.size() > 2) return usage;
  std::vector<std::string> names =
      args.size() == 2 ? std::vector<std::string>{args[1]} : s.cursor.packages();
  for (const std::string &name : names) {
    const uci::Package *p = s.cursor.load(name);
    if (!p) return report(s);
    // The loaded view has the staged changes applied, so the export shows them even before they
    // are committed.
    std::cout << uci::export_package(*p, true, s.name_anonymous);
  }
  return ok;
}

// Reads raw bytes up to the end of input. Stream buffer iterators do not skip white space, so line
// feeds reach the parser intact.
std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

Status cmd_import(Session &s, const std::vector<std::string> &args) {
  if (args.size() > 2) return usage;
  std::string name = args.size() == 2 ? args[1] : "";
  if (!name.empty() && !uci::valid_package_name(name)) return report_text(s, "Invalid argument");
  std::vector<uci::Package> packages;
  uci::ParseError err;
  // All input is parsed before a package is written, so a syntax error changes nothing on disk.
  // The packages are then replaced one by one, and a failure leaves those before it already
  // replaced.
  if (!uci::parse_import(read_stdin(), name, packages, err)) {
    std::string message = "Parse error (" + err.reason + ") at line " + std::to_string(err.line) +
                          ", byte " + std::to_string(err.byte) + " in standard input";
    return report_text(s, message.c_str());
  }
  for (const uci::Package &p : packages)
    if (!s.cursor.replace(p)) return report(s);
  return ok;
}

Status cmd_batch(Session &s) {
  std::vector<uci::Statement> statements;
  uci::ParseError err;
  if (!uci::tokenize(read_stdin(), statements, err)) {
    std::string message = "Parse error (" + err.reason + ") at line " + std::to_string(err.line) +
                          ", byte " + std::to_string(err.byte) + " in standard input";
    return report_text(s, message.c_str());
  }
  // Like a script: a failing line is reported and the next one runs.
  Status status = ok;
  for (const uci::Statement &st : statements) {
    // The lines share one cursor, so a package loaded by one line stays cached for the next, along
    // with its changes.
    Status r = run_command(s, st.words, true);
    // A bad line counts as failed, so the batch exits with 1 and not with 255, which is for a
    // badly called tool.
    if (r == usage) {
      if (!s.quiet) std::fprintf(stderr, "uci: Invalid command at line %d\n", st.line);
      r = failed;
    }
    // Keeps a failure even when later lines succeed.
    if (r != ok) status = r;
  }
  return status;
}

}  // namespace

// `args` must not be empty. Inside a batch, import and batch end up as usage errors: the outer
// batch has already read standard input to its end, so they would find nothing there. The argument
// count of batch is checked here because cmd_batch() does not receive the arguments.
Status run_command(Session &s, const std::vector<std::string> &args, bool in_batch) {
  const std::string &verb = args[0];
  Status r;
  if (verb == "show")
    r = cmd_show(s, args);
  else if (verb == "get")
    r = cmd_get(s, args);
  else if (verb == "set" || verb == "add_list" || verb == "del_list" || verb == "rename")
    r = cmd_modify(s, args);
  else if (verb == "delete")
    r = cmd_delete(s, args);
  else if (verb == "add")
    r = cmd_add(s, args);
  else if (verb == "commit")
    r = cmd_commit(s, args);
  else if (verb == "revert")
    r = cmd_revert(s, args);
  else if (verb == "changes")
    r = cmd_changes(s, args);
  else if (verb == "export")
    r = cmd_export(s, args);
  else if (verb == "import" && !in_batch)
    r = cmd_import(s, args);
  else if (verb == "batch" && !in_batch && args.size() == 1)
    r = cmd_batch(s);
  else
    r = usage;
  if (r == usage && !in_batch) print_usage();
  return r;
}

void print_usage() {
  std::fputs(
      "Usage: uci [<options>] <command> [<arguments>]\n"
      "\n"
      "Commands:\n"
      "\tbatch\n"
      "\texport     [<config>]\n"
      "\timport     [<config>]\n"
      "\tchanges    [<config>]\n"
      "\tcommit     [<config>]\n"
      "\tadd        <config> <section-type>\n"
      "\tadd_list   <config>.<section>.<option>=<string>\n"
      "\tdel_list   <config>.<section>.<option>=<string>\n"
      "\tshow       [<config>[.<section>[.<option>]]]\n"
      "\tget        <config>.<section>[.<option>]\n"
      "\tset        <config>.<section>[.<option>]=<value>\n"
      "\tdelete     <config>.<section>[.<option>]\n"
      "\trename     <config>.<section>[.<option>]=<name>\n"
      "\trevert     <config>[.<section>[.<option>]]\n"
      "\n"
      "Options:\n"
      "\t-c <path>  set the search path for config files (default: /etc/config)\n"
      "\t-P <path>  set the directory of staged changes (default: /tmp/.uci)\n"
      "\t-n         name unnamed sections on export\n"
      "\t-N         don't name unnamed sections (default)\n"
      "\t-q         quiet mode (don't print error messages)\n",
      stderr);
}

}  // namespace uci_cli
