// The C interface as a daemon reads its settings: walking a package,
// looking options up, errors and lifetimes.
#include <gtest/gtest.h>
#include <uci.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "c_reader.h"
#include "test_files.h"

namespace {

// Drives the C interface against a scratch configuration directory, as a program reading its
// settings would. The fixture writes this package and opens a context on it; tests load it, walk
// it with describe() and compare the resulting lines. Errors are kept in the context, so each text
// is fetched right after the call that caused it. Loaded packages also belong to the context and
// last until they are unloaded or the context is freed.
const char kGateway[] =
    "config global 'global'\n"
    "\toption enabled '0'\n"
    "\n"
    "config modbus_rtu_to_tcp\n"
    "\toption ttyport '/dev/ttyS0'\n"
    "\toption serverport '1502'\n"
    "\tlist allowed '10.0.0.1'\n"
    "\tlist allowed '10.0.0.2'\n"
    "\n"
    "config modbus_rtu_to_tcp 'second'\n"
    "\toption ttyport '/dev/ttyS1'\n";

// Each test gets its own directories and context, so staged changes and loaded packages cannot
// leak into the next one.
class Libuci : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(confdir().c_str(), 0755);
    mkdir(savedir().c_str(), 0755);
    router_test::write_file(confdir() + "/gateway", kGateway);
    ctx = uci_alloc_context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(uci_set_confdir(ctx, confdir().c_str()), UCI_OK);
    ASSERT_EQ(uci_set_savedir(ctx, savedir().c_str()), UCI_OK);
  }
  // Runs before the members are destroyed, so the context is gone before the scratch directory
  // object.
  void TearDown() override { uci_free_context(ctx); }

  std::string confdir() const { return dir / "config"; }
  std::string savedir() const { return dir / "delta"; }
  // The library allocates the text and the caller must free it, hence the copy. A null prefix
  // gives the bare message.
  std::string error(const char *prefix) {
    char *text = nullptr;
    uci_get_errorstr(ctx, &text, prefix);
    std::string copy = text ? text : "(null)";
    free(text);
    return copy;
  }

  router_test::ScratchDir dir;
  uci_context *ctx = nullptr;
};

// Sections as "type name [anonymous]: option=value ... list=[a,b]".
std::vector<std::string> describe(uci_context *ctx, uci_package *package) {
  std::vector<std::string> out;
  uci_element *e;
  // The lists link the embedded uci_element, and uci_to_section() gets from it back to the section
  // that contains it. The checks on the way confirm that the back pointers and lookup by name
  // agree with the walk.
  uci_foreach_element(&package->sections, e) {
    uci_section *s = uci_to_section(e);
    EXPECT_EQ(s->package, package);
    EXPECT_EQ(e->type, UCI_TYPE_SECTION);
    std::string line =
        std::string(s->type) + (s->anonymous ? " (anonymous)" : " " + std::string(e->name)) + ":";
    uci_element *o;
    uci_foreach_element(&s->options, o) {
      uci_option *option = uci_to_option(o);
      EXPECT_EQ(option->section, s);
      EXPECT_EQ(uci_lookup_option(ctx, s, o->name), option);
      line += " " + std::string(o->name) + "=";
      if (option->type == UCI_TYPE_STRING) {
        line += option->v.string;
        continue;
      }
      EXPECT_EQ(uci_lookup_option_string(ctx, s, o->name), nullptr);  // a list is no string
      std::string items;
      uci_element *item;
      uci_foreach_element(&option->v.list, item) items +=
          (items.empty() ? "" : ",") + std::string(item->name);
      line += "[" + items + "]";
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(Libuci, PackageWithStagedChangesInFileOrder) {
  // Staged, not committed: the daemon sees what the tool and the web pages see.
  router_test::write_file(savedir() + "/gateway",
                          "gateway.second.serverport='502'\ngateway.global.enabled='1'\n");
  // The staged file changes serverport from 1502 to 502 before it changes enabled from 0 to 1, yet
  // sections must come out in the order of the configuration file.
  uci_package *package = nullptr;
  ASSERT_EQ(uci_load(ctx, "gateway", &package), UCI_OK);
  ASSERT_NE(package, nullptr);
  EXPECT_STREQ(package->e.name, "gateway");
  EXPECT_EQ(package->ctx, ctx);
  EXPECT_EQ(uci_to_package(&package->e), package);
  EXPECT_EQ(
      describe(ctx, package),
      (std::vector<std::string>{"global global: enabled=1",
                                "modbus_rtu_to_tcp (anonymous): ttyport=/dev/ttyS0 serverport=1502 "
                                "allowed=[10.0.0.1,10.0.0.2]",
                                "modbus_rtu_to_tcp second: ttyport=/dev/ttyS1 serverport=502"}));

  // The list head is not an element itself: its next is the global section and the one after that
  // is the unnamed one.
  uci_section *anonymous = uci_to_section(uci_list_to_element(package->sections.next->next));
  EXPECT_EQ(std::string(anonymous->e.name).substr(0, 3), "cfg");
  EXPECT_STREQ(uci_lookup_option_string(ctx, anonymous, "ttyport"), "/dev/ttyS0");
  EXPECT_EQ(uci_lookup_option_string(ctx, anonymous, "absent"), nullptr);
  EXPECT_EQ(uci_lookup_option(ctx, anonymous, "absent"), nullptr);

  // The same walk written in C.
  EXPECT_EQ(c_reader_count_sections(package, "modbus_rtu_to_tcp"), 2);
  EXPECT_EQ(c_reader_count_sections(package, "global"), 1);
  EXPECT_EQ(uci_unload(ctx, package), UCI_OK);
}

TEST_F(Libuci, LoadedPackageOutlivesItsFileAndIsReadAfreshAfterUnload) {
  uci_package *package = nullptr;
  ASSERT_EQ(uci_load(ctx, "gateway", &package), UCI_OK);
  // Changing the file while the package is loaded shows whether later reads use memory or disk.
  router_test::write_file(confdir() + "/gateway", "config global 'global'\n\toption enabled '1'\n");
  uci_package *again = nullptr;
  // A second load of the same name is refused, not answered with the existing package, so a reader
  // must unload before it can see new contents.
  EXPECT_EQ(uci_load(ctx, "gateway", &again), UCI_ERR_DUPLICATE);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(describe(ctx, package).size(), 3u);  // still the copy it loaded
  ASSERT_EQ(uci_unload(ctx, package), UCI_OK);
  ASSERT_EQ(uci_load(ctx, "gateway", &again), UCI_OK);
  EXPECT_EQ(describe(ctx, again), (std::vector<std::string>{"global global: enabled=1"}));
  // The context frees what is still loaded; the gateway passes its
  // directory with a trailing slash.
  uci_context *other = uci_alloc_context();
  ASSERT_EQ(uci_set_confdir(other, (confdir() + "/").c_str()), UCI_OK);
  // Deliberately never unloaded, so that freeing the context has a package left to release.
  uci_package *held = nullptr;
  EXPECT_EQ(uci_load(other, "gateway", &held), UCI_OK);
  uci_free_context(other);
}

TEST_F(Libuci, ErrorsAndTheirTexts) {
  router_test::write_file(confdir() + "/broken",
                          "config global 'global'\n\toption enabled '1'\nbogus line\n");
  // The last name leads to the existing gateway file when taken as a path, so its result shows
  // that the name itself is refused, not that a file is missing.
  struct Case {
    const char *name;
    int code;
    std::string text;
  } cases[] = {
      {"absent", UCI_ERR_NOTFOUND, "absent: Entry not found"},
      {"broken", UCI_ERR_PARSE,
       "broken: Parse error (invalid command) at line 3, byte 1 in " + confdir() + "/broken"},
      {"../config/gateway", UCI_ERR_INVAL, "../config/gateway: Invalid argument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value proves that a failed load itself sets the pointer to null. It must
    // not be dereferenced.
    uci_package *package = reinterpret_cast<uci_package *>(1);
    EXPECT_EQ(uci_load(ctx, c.name, &package), c.code);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(error(c.name), c.text);
  }
  EXPECT_EQ(uci_unload(ctx, nullptr), UCI_ERR_INVAL);
  EXPECT_EQ(error(nullptr), "Invalid argument");
  EXPECT_EQ(uci_set_confdir(ctx, nullptr), UCI_ERR_INVAL);
  uci_package *package = nullptr;
  ASSERT_EQ(uci_load(ctx, "gateway", &package), UCI_OK);  // the directory stayed
  // A successful call replaces the earlier error in the context.
  EXPECT_EQ(error("uci"), "uci: Success");

  // uci_perror() prints the same text on standard error.
  testing::internal::CaptureStderr();
  // This clears the only local pointer to the loaded gateway package; the context still holds it
  // and TearDown() frees it.
  uci_load(ctx, "absent", &package);
  // The prefix comes from this call and not from the package name, and a line end is added.
  uci_perror(ctx, "uci");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "uci: Entry not found\n");
}

}  // namespace
