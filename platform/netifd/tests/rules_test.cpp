// The manager's rules without processes: options typed for a handler,
// handler descriptions, protocol notices, netmasks.
#include "link_state.h"
#include "network_config.h"
#include "proto_handler.h"
#include "proto_message.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

namespace {

using netifd::OptionType;

// Takes over the object and releases it. The text belongs to the object, so it has to be copied
// before json_object_put().
std::string json_text(json_object *object) {
  std::string text = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN);
  json_object_put(object);
  return text;
}

uci::Option plain(const std::string &name, const std::string &value) {
  return {name, false, {value}};
}
// Differs from plain() in the flag, which is what tells a list from a single value when an option
// is read as an array.
uci::Option list(const std::string &name, std::vector<std::string> values) {
  return {name, true, values};
}

// One handler declares an option of each type, and each case sets at most one of them, so the
// expected JSON shows the treatment of that type alone.
TEST(HandlerConfig, TypesEachDeclaredOptionAndLeavesOutWhatDoesNotFit) {
  netifd::ProtoHandler handler;
  handler.options = {{"text", OptionType::string},
                     {"count", OptionType::integer},
                     {"flag", OptionType::boolean},
                     {"items", OptionType::array}};
  struct Case {
    std::vector<uci::Option> options;
    std::string expected;
  };
  // The first case has an undeclared "other" that must vanish, and shell syntax that must come
  // through as plain text. "4 2", "12abc" and "" are not whole integers, and "maybe" is no
  // boolean, so these give an empty object. For arrays, two blanks between words make no empty
  // item, while the list item "a b" stays whole instead of being split.
  const Case cases[] = {
      {{plain("text", "a \"b\" $(c)"), plain("other", "x")}, R"j({"text":"a \"b\" $(c)"})j"},
      {{list("text", {"one", "two"})}, R"({"text":"one two"})"},
      {{plain("count", "42")}, R"({"count":42})"},
      {{plain("count", "-3")}, R"({"count":-3})"},
      {{plain("count", "4 2")}, "{}"},
      {{plain("count", "12abc")}, "{}"},
      {{plain("count", "")}, "{}"},
      {{plain("flag", "yes")}, R"({"flag":true})"},
      {{plain("flag", "0")}, R"({"flag":false})"},
      {{plain("flag", "maybe")}, "{}"},
      {{plain("items", "1.1.1.1  8.8.8.8")}, R"({"items":["1.1.1.1","8.8.8.8"]})"},
      {{list("items", {"a b", "c"})}, R"({"items":["a b","c"]})"},
      {{}, "{}"},
  };
  // The configuration is built anew for each case, so no option carries over to the next.
  for (const Case &c : cases) {
    netifd::InterfaceConfig config;
    config.name = "x";
    config.options = c.options;
    EXPECT_EQ(c.expected, json_text(netifd::handler_config(config, handler))) << c.expected;
  }
}

TEST(HandlerDescription, ParsesValidLinesAndRejectsOthers) {
  // The same handler is used for all the calls below, which also shows whether old content
  // survives a later parse.
  netifd::ProtoHandler h;
  std::string error;
  ASSERT_TRUE(netifd::parse_handler_description(
      R"({"name":"cellular","available":true,"no_device":true,"config":[["device","string"],["delay","int"],["peerdns","boolean"],["dns","array"]]})",
      "/lib/netifd/proto/cellular.sh", &h, &error))
      << error;
  EXPECT_EQ("cellular", h.name);
  EXPECT_EQ("/lib/netifd/proto/cellular.sh", h.script);
  EXPECT_TRUE(h.available);
  EXPECT_TRUE(h.no_device);
  // Has to be an ASSERT: the lines below index the vector and must not run if it is shorter.
  ASSERT_EQ(4u, h.options.size());
  EXPECT_EQ("delay", h.options[1].name);
  EXPECT_EQ(OptionType::integer, h.options[1].type);
  EXPECT_EQ(OptionType::boolean, h.options[2].type);
  EXPECT_EQ(OptionType::array, h.options[3].type);

  // The handler still holds the flags and four options of "cellular" here. They must be gone
  // afterwards, as absent members mean false and no options.
  ASSERT_TRUE(netifd::parse_handler_description(R"({"name":"bare"})", "s", &h, &error));
  EXPECT_FALSE(h.available);
  EXPECT_TRUE(h.options.empty());

  // Each line breaks one rule: not JSON, not an object, an empty name, no name, a flag given as
  // text, a config that is no array, a pair without its type, an unknown type, and an option
  // without a name.
  const char *bad[] = {
      "not json",
      "[]",
      R"({"name":""})",
      R"({"available":true})",
      R"({"name":"p","available":"1"})",
      R"({"name":"p","config":{}})",
      R"({"name":"p","config":[["apn"]]})",
      R"({"name":"p","config":[["apn","text"]]})",
      R"({"name":"p","config":[["","string"]]})",
  };
  for (const char *line : bad)
    EXPECT_FALSE(netifd::parse_handler_description(line, "s", &h, &error)) << line;
}

// Uses EXPECT because ASSERT needs a function returning void; after a failure the caller goes on
// with whatever was filled in. The message can be released before returning since the result holds
// copies.
netifd::ProtoMessage parse(const std::string &text) {
  json_object *message = json_tokener_parse(text.c_str());
  netifd::ProtoMessage out;
  std::string error;
  EXPECT_TRUE(netifd::parse_proto_message(message, &out, &error)) << text << ": " << error;
  json_object_put(message);
  return out;
}

TEST(ProtoMessage, ReadsWhatTheShellSideSends) {
  // The first mask is sent as the text "24" and must arrive as the number 24; the second address
  // has none.
  netifd::ProtoMessage update = parse(
      R"({"action":"update","ifname":"cellular-LTE1","up":true,"ipv4-address":[{"address":"10.0.0.2","mask":"24"},{"address":"10.0.0.3"}]})");
  EXPECT_EQ(netifd::ProtoMessage::Action::update, update.action);
  EXPECT_TRUE(update.up);
  EXPECT_EQ("cellular-LTE1", update.link.l3_device);
  ASSERT_EQ(2u, update.link.ipv4.size());
  EXPECT_EQ(24, update.link.ipv4[0].prefix);
  EXPECT_EQ(32, update.link.ipv4[1].prefix);  // no mask: one address

  // The last argument contains a blank and must stay one argument.
  netifd::ProtoMessage run =
      parse(R"({"action":"run","command":["pppd","nodetach","file","/tmp/x y"]})");
  EXPECT_EQ((std::vector<std::string>{"pppd", "nodetach", "file", "/tmp/x y"}), run.command);
  // Without a signal the result is 15; the next check shows that a given one replaces it.
  EXPECT_EQ(15, parse(R"({"action":"kill"})").signal);
  EXPECT_EQ(9, parse(R"({"action":"kill","signal":9})").signal);
  EXPECT_EQ((std::vector<std::string>{"PIN_FAILED"}),
            parse(R"({"action":"error","codes":["PIN_FAILED"]})").codes);
  // The member is false by default as well, so it is the check inside parse() that shows the
  // message was accepted.
  EXPECT_FALSE(parse(R"({"action":"available","available":false})").available);
}

TEST(Netmask, GivesTheLengthOfContiguousMasksOnly) {
  const std::pair<const char *, int> cases[] = {
      {"255.255.255.0", 24}, {"255.0.0.0", 8},      {"255.255.255.255", 32},
      {"0.0.0.0", 0},        {"255.255.254.0", 23}, {"255.0.255.0", -1},
      {"0.255.255.255", -1}, {"255.255.255", -1},   {"", -1},
  };
  for (const auto &[mask, prefix] : cases) EXPECT_EQ(prefix, netifd::netmask_prefix(mask)) << mask;
}

}  // namespace
