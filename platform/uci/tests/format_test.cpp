// The file format: parsing, canonical export and exact round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "uci/format.h"

namespace {

// Checks the text format by passing small packages through the parser and exporter and comparing
// what comes back. Most tests build a package with parse_ok(), read single values with value_of(),
// and export it again where the written form matters. Round trips rest on the export being
// canonical: exporting a package that was read back must give the same text, so whole packages can
// be compared as strings. Other tests cover error positions, import streams and the one-line form
// of staged changes. parse_ok() only records a failed parse and still returns the package, so
// callers assert the section count before indexing.
uci::Package parse_ok(const std::string &text) {
  uci::Package p;
  p.name = "test";
  uci::ParseError err;
  EXPECT_TRUE(uci::parse_package(text, p, err)) << err.describe();
  return p;
}

// Returns the first value only, so a list has to be checked through its values vector. The
// bracketed placeholders make a missing section and a missing option show up differently in a
// failed comparison.
std::string value_of(const uci::Package &p, const std::string &section, const std::string &option) {
  const uci::Section *s = p.find(section);
  if (!s) return "<no section>";
  const uci::Option *o = s->find(option);
  return o ? o->values.at(0) : "<no option>";
}

TEST(Format, ReadsQuotingAndEscapes) {
  struct Case {
    const char *written;
    const char *value;
  };
  // The left column is what stands in the file after C++ unescaping. Quoted and bare pieces that
  // touch form one word: 'it'\''s' closes the quote, adds an escaped quote and opens again, giving
  // it's. A backslash is literal inside single quotes, escapes inside double quotes, and before a
  // line end there it removes the break.
  const Case cases[] = {
      {"plain", "plain"},
      {"'single quoted'", "single quoted"},
      {"\"double quoted\"", "double quoted"},
      {"''", ""},
      {"\"\"", ""},
      {"'it'\\''s'", "it's"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"'back\\slash'", "back\\slash"},
      {"\"back\\\\slash\"", "back\\slash"},
      {"un\\ quoted", "un quoted"},
      {"mixed'quo'\"ting\"", "mixedquoting"},
      {"'two\nlines'", "two\nlines"},
      {"\"joined \\\nline\"", "joined line"},
      {"'# not a comment'", "# not a comment"},
      {"'$(reboot); `id` &'", "$(reboot); `id` &"},
  };
  for (const Case &c : cases) {
    uci::Package p = parse_ok(std::string("config t 's'\n\toption v ") + c.written + "\n");
    EXPECT_EQ(value_of(p, "s", "v"), c.value) << "written as: " << c.written;
  }
}

TEST(Format, CommentsBlankLinesAndLists) {
  // The two dns lines are split by a blank line and the second ends in CRLF. Both must land in one
  // list, without a carriage return in the last value.
  uci::Package p = parse_ok(
      "# header comment\n"
      "\n"
      "config interface 'lan'   # trailing comment\n"
      "\toption proto static\n"
      "\tlist dns '1.1.1.1'\n"
      "\n"
      "\tlist dns \"8.8.8.8\"\r\n"
      "config rule\n"
      "\toption name first\n");
  ASSERT_EQ(p.sections.size(), 2u);
  const uci::Option *dns = p.sections[0].find("dns");
  ASSERT_NE(dns, nullptr);
  EXPECT_TRUE(dns->is_list);
  EXPECT_EQ(dns->values, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_TRUE(p.sections[1].anonymous);
  EXPECT_EQ(p.sections[1].type, "rule");
}

TEST(Format, RoundTripKeepsEveryValueExactly) {
  // Quotes, backslashes and line breaks are the characters that the exporter's own quoting uses or
  // that would end a line, so each has to survive at the start, middle or end of a value. Control
  // and non-ASCII bytes must pass unchanged.
  const std::vector<std::string> values = {
      "",        "plain",          "with blanks",     "it's",     "'''",       "\"",
      "back\\",  "\\'\\\"",        "two\nlines\n",    "\n",       "tab\there", "# hash",
      "$(x); y", "ends with '\\'", "trailing blank ", " leading", "=.@[0]",    "\x01\x7f\xc3\xa9",
  };
  uci::Package p;
  p.name = "test";
  uci::Section s{"s", "type", false, {}};
  for (size_t i = 0; i < values.size(); ++i)
    s.options.push_back(uci::Option{"o" + std::to_string(i), false, {values[i]}});
  // The same values again as one list, which also proves that order and item boundaries survive.
  s.options.push_back(uci::Option{"items", true, values});
  p.sections.push_back(s);
  // The name of an anonymous section is not written with these export flags, so only its type and
  // its anonymity are compared after reading back.
  p.sections.push_back(uci::Section{"cfg000000", "anon-type", true, {}});

  std::string text = uci::export_package(p, false, false);
  uci::Package back = parse_ok(text);
  ASSERT_EQ(back.sections.size(), 2u);
  const uci::Section &r = back.sections[0];
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(value_of(back, "s", "o" + std::to_string(i)), values[i]) << "value #" << i;
  ASSERT_NE(r.find("items"), nullptr);
  EXPECT_EQ(r.find("items")->values, values);
  EXPECT_TRUE(back.sections[1].anonymous);
  EXPECT_EQ(back.sections[1].type, "anon-type");
  // Exporting again gives the same text: the form is canonical.
  EXPECT_EQ(uci::export_package(back, false, false), text);
}

TEST(Format, ExportIsCanonical) {
  uci::Package p = parse_ok(
      "config system\n option hostname \"Router\"\n"
      "config interface lan\n\tlist dns 1.1.1.1\n");
  // The second argument adds the "package" line, the third writes the generated names of anonymous
  // sections. Here the unnamed system section stays bare, while lan gains quotes and the
  // indentation becomes a tab.
  EXPECT_EQ(uci::export_package(p, true, false),
            "package test\n"
            "\n"
            "config system\n"
            "\toption hostname 'Router'\n"
            "\n"
            "config interface 'lan'\n"
            "\tlist dns '1.1.1.1'\n"
            "\n");
  std::string named = uci::export_package(p, false, true);
  EXPECT_NE(named.find("config system '" + p.sections[0].name + "'\n"), std::string::npos) << named;
}

TEST(Format, UnusualTypesAreQuotedOnExport) {
  // Shell characters force quotes around a type, but a dash does not, although a dash is refused
  // in option names.
  uci::Package p = parse_ok("config 'a$(b);c'\n\toption x y\nconfig sms-reboot\n");
  std::string text = uci::export_package(p, false, false);
  EXPECT_NE(text.find("config 'a$(b);c'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("config sms-reboot\n"), std::string::npos) << text;
  EXPECT_EQ(parse_ok(text).sections[0].type, "a$(b);c");
}

TEST(Format, AnonymousNamesFollowPositionNotContent) {
  // Both texts have the same sequence of section types and differ only in options, so the
  // generated names must match pair by pair.
  uci::Package a = parse_ok("config rule\n\toption x 1\nconfig rule\nconfig zone\n");
  uci::Package b = parse_ok("config rule\n\toption x 2\n\toption y 3\nconfig rule\nconfig zone\n");
  ASSERT_EQ(a.sections.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a.sections[i].name, b.sections[i].name);
  EXPECT_NE(a.sections[0].name, a.sections[1].name);
  EXPECT_EQ(a.sections[0].name.substr(0, 3), "cfg");
  // "cfg" plus six more characters, as in cfg000000.
  EXPECT_EQ(a.sections[0].name.size(), 9u);
  EXPECT_TRUE(uci::valid_name(a.sections[0].name));
}

TEST(Format, RepeatedOptionKeepsLastValueAndListExtendsOption) {
  // The second "config t 's'" reopens the existing section instead of adding another, and "list b"
  // turns the earlier single value of b into the first list item.
  uci::Package p = parse_ok(
      "config t 's'\n\toption a first\n\toption a second\n\toption b one\n\tlist b two\n"
      "config t 's'\n\toption c more\n");
  ASSERT_EQ(p.sections.size(), 1u);
  EXPECT_EQ(value_of(p, "s", "a"), "second");
  EXPECT_EQ(p.sections[0].find("b")->values, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(value_of(p, "s", "c"), "more");
}

TEST(Format, MalformedTextIsReportedWithLine) {
  struct Case {
    const char *text;
    int line;
    int byte;
    const char *reason;
  };
  // Lines and bytes count from 1 and a tab is one byte. In "\toption a 'open" the tab is byte 1,
  // option starts at 2, a at 9 and the quote at 11, so an unterminated string is reported where it
  // opens. A missing value points at the last word present, and surplus arguments at the first one
  // too many.
  const Case cases[] = {
      {"config t\n\toption a 'open\n", 2, 11, "unterminated '"},
      {"config t\n\n\toption a \"open\n", 3, 11, "unterminated \""},
      {"\toption a b\n", 1, 2, "option/list command found before the first section"},
      {"config t\nfrobnicate x\n", 2, 1, "invalid command"},
      {"config\n", 1, 1, "missing section type"},
      {"config t 'bad name'\n", 1, 10, "invalid character in name field"},
      {"config t\n\toption bad-name x\n", 2, 9, "invalid character in name field"},
      {"config t\n\toption a\n", 2, 9, "missing value"},
      {"config t\n\toption a b c\n", 2, 13, "too many arguments"},
      {"config t n extra\n", 1, 12, "too many arguments"},
      {"config t\n\toption a 'v'\n\n# fine\nconfig u\n\tlist l 'x' 'y'\n", 6, 13,
       "too many arguments"},
  };
  for (const Case &c : cases) {
    uci::Package p;
    p.name = "test";
    uci::ParseError err;
    // The caller supplies the file name; parsing must leave it in place because describe() prints
    // it.
    err.file = "/etc/config/test";
    EXPECT_FALSE(uci::parse_package(c.text, p, err)) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
    EXPECT_EQ(err.reason, c.reason) << c.text;
    EXPECT_EQ(err.byte, c.byte) << c.text;
    EXPECT_NE(err.describe().find("/etc/config/test: line " + std::to_string(c.line)),
              std::string::npos);
  }
}

// Damaged files (random edits of a valid one, fixed seed) either parse or
// give an error inside the text; whatever parses exports and reads back
// to the same package.
TEST(Format, DamagedTextNeverBreaksTheParser) {
  const std::string sample =
      "# sample\nconfig interface 'lan'\n\toption proto \"static\"\n\tlist dns '1.1.1.1'\n"
      "config rule\n\toption name 'it'\\''s' # note\n\toption path a\\ b\n";
  // A brace-initialised char array has no terminator, so sizeof is exactly the number of choices
  // and the NUL in the list is a deliberate one.
  const char noise[] = {'\'', '"', '\\', '\n', '#', ' ', '\t', '\r', '\0', 'x', '-', '@', '\xff'};
  // The standard fixes the output of mt19937, and plain remainders are used instead of library
  // distributions, so a failing round repeats everywhere.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = sample;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The extra position lets an insertion append at the end; erasing and overwriting skip it
      // because no character is there.
      size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, noise[random() % sizeof noise]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = noise[random() % sizeof noise];
          break;
      }
    }
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    uci::Package p;
    p.name = "test";
    uci::ParseError err;
    if (!uci::parse_package(text, p, err)) {
      EXPECT_GE(err.line, 1) << text;
      EXPECT_LE(err.line, lines) << text;
      EXPECT_GE(err.byte, 1) << text;
      EXPECT_FALSE(err.reason.empty()) << text;
      continue;
    }
    uci::Package back;
    back.name = "test";
    // Damage may change what the text means, so the result is not compared with the sample. What
    // counts is that the exporter's output parses and exports identically.
    std::string exported = uci::export_package(p, false, false);
    ASSERT_TRUE(uci::parse_package(exported, back, err)) << err.describe() << "\n" << exported;
    EXPECT_EQ(uci::export_package(back, false, false), exported) << text;
  }
}

TEST(Format, ImportStreamsNamePackages) {
  std::vector<uci::Package> out;
  uci::ParseError err;
  ASSERT_TRUE(uci::parse_import(
      "package one\nconfig a 'x'\npackage two\nconfig b\npackage one\nconfig c\n", "", out, err))
      << err.describe();
  // "package one" appears twice, but its sections are gathered in one entry, and entries keep the
  // order of first appearance.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "one");
  EXPECT_EQ(out[0].sections.size(), 2u);
  EXPECT_EQ(out[1].name, "two");

  out.clear();
  EXPECT_FALSE(uci::parse_import("config a\n", "", out, err));
  out.clear();
  // The name argument serves sections that no package line precedes.
  ASSERT_TRUE(uci::parse_import("config a\n", "given", out, err));
  EXPECT_EQ(out.at(0).name, "given");
}

TEST(Format, DeltaLinesRoundTrip) {
  const uci::Change changes[] = {
      {uci::ChangeKind::Set, "lan", "ipaddr", "10.0.0.1"},
      {uci::ChangeKind::Set, "lan", "", "interface"},
      {uci::ChangeKind::Add, "cfg0a1234", "", "rule"},
      {uci::ChangeKind::Remove, "lan", "dns", ""},
      {uci::ChangeKind::Remove, "lan", "", ""},
      {uci::ChangeKind::Rename, "lan", "", "wan"},
      {uci::ChangeKind::ListAdd, "lan", "dns", "it's\n'a' = b"},
      {uci::ChangeKind::ListDel, "lan", "dns", ""},
  };
  for (const uci::Change &c : changes) {
    // The value with a line break, quotes and an equals sign is the hard case: it must still
    // tokenize as one statement of one word, which parse_change() then splits.
    std::string line = uci::format_change("network", c);
    std::vector<uci::Statement> st;
    uci::ParseError err;
    ASSERT_TRUE(uci::tokenize(line + "\n", st, err)) << line;
    ASSERT_EQ(st.size(), 1u) << line;
    ASSERT_EQ(st[0].words.size(), 1u) << line;
    uci::Change back;
    ASSERT_TRUE(uci::parse_change("network", st[0].words[0], back)) << line;
    EXPECT_EQ(back.kind, c.kind) << line;
    EXPECT_EQ(back.section, c.section) << line;
    EXPECT_EQ(back.option, c.option) << line;
    EXPECT_EQ(back.value, c.value) << line;
    EXPECT_FALSE(uci::parse_change("other", st[0].words[0], back)) << "package is checked";
  }
}

}  // namespace
