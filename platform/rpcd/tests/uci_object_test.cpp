// The `uci` object: each session stages into its own delta directory,
// packages need their read or write grant, apply commits and sends the
// configuration-change notice.
#include <gtest/gtest.h>

#include "test_support.h"
#include "uci_object.h"

using namespace rpcd;
using namespace rpcd_test;

namespace {

// Gives each test its own configuration files, three sessions with different grants and a `uci`
// object working on both. Committed files, staged deltas and the reload log all lie under one
// scratch directory, so a test can check the object's effects by reading files.
class UciObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "config/network",
               "config interface 'lan'\n\toption proto 'static'\n\tlist dns '1.1.1.1'\n\n"
               "config interface 'LTE1'\n\toption proto 'qmi'\n");
    write_file(dir / "config/firewall", "config defaults\n\toption input 'ACCEPT'\n");
    // The script adds one line per run, so the content of `reloads` counts the notices: "fired\n"
    // means exactly one.
    write_file(dir / "reload", "#!/bin/sh\necho fired >> " + (dir / "reloads") + "\n", 0755);
    // admin and other hold equal grants, so any difference in what they read comes from staged
    // changes, not from rights.
    admin = store.create({{"uci", "*", "read"}, {"uci", "*", "write"}}, 300).id;
    other = store.create({{"uci", "*", "read"}, {"uci", "*", "write"}}, 300).id;
    reader = store.create({{"uci", "network", "read"}}, 300).id;
  }

  // `args` is the inside of a JSON object without its braces; when it is empty the comma is left
  // out too, so the session id stands alone. The reply belongs to the caller and is released once
  // its text is copied. A method that leaves it null yields "null".
  ubus::Status call(ubus::Status (UciObject::*method)(json_object *, json_object **),
                    const std::string &sid, const std::string &args, std::string *reply = nullptr) {
    std::string text =
        R"({"ubus_rpc_session": ")" + sid + "\"" + (args.empty() ? "" : ", " + args) + "}";
    platform::JsonPtr in(json(text));
    json_object *out = nullptr;
    ubus::Status status = (object.*method)(in.get(), &out);
    if (reply) *reply = text_of(out);
    json_object_put(out);
    return status;
  }

  // Folds status and reply into one string, so a single comparison covers both: the JSON on
  // success, otherwise text such as "status 4".
  std::string get(const std::string &sid, const std::string &args) {
    std::string reply;
    ubus::Status status = call(&UciObject::get, sid, args, &reply);
    return status == ubus::Status::ok ? reply
                                      : "status " + std::to_string(static_cast<int>(status));
  }

  // Declaration order matters: `object` is built from `store` and from paths under `dir`, so both
  // must come before it.
  ScratchDir dir;
  SessionStore store{{}};
  UciObject object{store, {dir / "config", dir / "run", dir / "reload"}};
  std::string admin, other, reader;
};

TEST_F(UciObjectTest, GetShapes) {
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"static"})");
  // A list stays an array even with one entry, which tells it apart from a plain option.
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "dns")"),
            R"({"value":["1.1.1.1"]})");
  // LTE1 is the second section of the file, hence index 1. The comparison is on text, so the order
  // of the keys counts as well.
  EXPECT_EQ(
      get(admin, R"("config": "network", "section": "LTE1")"),
      R"({"values":{".anonymous":false,".type":"interface",".name":"LTE1",".index":1,"proto":"qmi"}})");
  std::string all = get(admin, R"("config": "network", "type": "interface")");
  EXPECT_NE(all.find(R"("lan":{)"), std::string::npos);
  EXPECT_NE(all.find(R"("LTE1":{)"), std::string::npos);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "absent")"), "status 4");
  EXPECT_EQ(get(admin, R"("config": "absent")"), "status 4");
  // The path would lead back to an existing file, yet the name is refused with a different status
  // from that of an absent package.
  EXPECT_EQ(get(admin, R"("config": "../config/network")"), "status 2");
}

TEST_F(UciObjectTest, SessionsStageApartUntilApply) {
  ASSERT_EQ(
      call(
          &UciObject::set, admin,
          R"("config": "network", "section": "lan", "values": {"proto": "dhcp", "dns": ["8.8.8.8", "9.9.9.9"]})"),
      ubus::Status::ok);
  std::string added;
  // Staged before admin applies, so that the end of the test can show this change outliving
  // another session's commit.
  ASSERT_EQ(
      call(&UciObject::add, other,
           R"("config": "network", "type": "route", "values": {"target": "10.0.0.0"})", &added),
      ubus::Status::ok);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"dhcp"})");
  EXPECT_EQ(get(other, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"static"})");
  // admin does not see the other session's route; a type without sections gives an empty object,
  // not an error.
  EXPECT_EQ(get(admin, R"("config": "network", "type": "route")"), R"({"values":{}})");

  std::string changes;
  call(&UciObject::changes, admin, "", &changes);
  EXPECT_EQ(
      changes,
      R"({"changes":{"network":[["set","lan","proto","dhcp"],["remove","lan","dns"],["list-add","lan","dns","8.8.8.8"],["list-add","lan","dns","9.9.9.9"]]}})");
  EXPECT_EQ(read_file(dir / "config/network").find("dhcp"),
            std::string::npos);  // nothing committed yet
  // The session id is part of the directory name, which is what keeps the deltas of two sessions
  // apart.
  EXPECT_NE(read_file(dir / ("run/uci-" + admin + "/network")), "");

  ASSERT_EQ(call(&UciObject::apply, admin, R"("rollback": false)"), ubus::Status::ok);
  EXPECT_NE(read_file(dir / "config/network").find("'dhcp'"), std::string::npos);
  EXPECT_EQ(read_file(dir / "reloads"), "fired\n");
  call(&UciObject::changes, admin, "", &changes);
  EXPECT_EQ(changes, R"({"changes":{}})");
  // The other session's change is still its own, now on top of the new file.
  call(&UciObject::changes, other, R"("config": "network")", &changes);
  // Only the start of the entry is matched, because the name given to the new section is not fixed
  // by the test.
  EXPECT_NE(changes.find(R"(["add",)"), std::string::npos) << changes;
  // other staged nothing for lan, so it now reads the value admin committed.
  EXPECT_EQ(get(other, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"dhcp"})");
}

TEST_F(UciObjectTest, EmptyValueRemovesAndDeleteRenameRevert) {
  // An empty string deletes the option, so the next read finds nothing instead of an empty value.
  ASSERT_EQ(call(&UciObject::set, admin,
                 R"("config": "network", "section": "lan", "values": {"proto": ""})"),
            ubus::Status::ok);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "proto")"), "status 4");
  ASSERT_EQ(
      call(&UciObject::rename, admin, R"("config": "network", "section": "LTE1", "name": "LTE2")"),
      ubus::Status::ok);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "LTE2", "option": "proto")"),
            R"({"value":"qmi"})");
  // The section is addressed by its staged new name; no commit is needed between the steps.
  ASSERT_EQ(call(&UciObject::remove, admin, R"("config": "network", "section": "LTE2")"),
            ubus::Status::ok);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "LTE2")"), "status 4");
  // Setting values does not create a missing section; that takes `add`.
  EXPECT_EQ(call(&UciObject::set, admin,
                 R"("config": "network", "section": "absent", "values": {"a": "b"})"),
            ubus::Status::not_found);

  // Reverting drops the package's staged steps, so proto is read from the untouched file again.
  ASSERT_EQ(call(&UciObject::revert, admin, R"("config": "network")"), ubus::Status::ok);
  EXPECT_EQ(get(admin, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"static"})");
  EXPECT_EQ(read_file(dir / "reloads"), "");
}

TEST_F(UciObjectTest, GrantsPerPackageAndSide) {
  EXPECT_EQ(get(reader, R"("config": "network", "section": "lan", "option": "proto")"),
            R"({"value":"static"})");
  EXPECT_EQ(get(reader, R"("config": "firewall")"), "status 6");
  EXPECT_EQ(call(&UciObject::set, reader,
                 R"("config": "network", "section": "lan", "values": {"proto": "dhcp"})"),
            ubus::Status::permission_denied);
  std::string configs;
  call(&UciObject::configs, reader, "", &configs);
  // firewall exists too, but the list holds only what the session may read.
  EXPECT_EQ(configs, R"({"configs":["network"]})");
  EXPECT_EQ(get("0123456789abcdef0123456789abcdef", R"("config": "network")"), "status 6");
  // call() puts a session id into each request, so the one without an id is built by hand.
  platform::JsonPtr no_session(json(R"({"config": "network"})"));
  json_object *reply = nullptr;
  EXPECT_EQ(object.get(no_session.get(), &reply), ubus::Status::permission_denied);
}

TEST_F(UciObjectTest, CommitFiresTheNoticeAndRollbackIsNotOffered) {
  ASSERT_EQ(call(&UciObject::set, admin,
                 R"("config": "firewall", "section": "@defaults[0]", "values": {"input": "DROP"})"),
            ubus::Status::ok);
  // The refusal must leave the file alone and keep the staged change, which the commit below still
  // needs.
  EXPECT_EQ(call(&UciObject::apply, admin, R"("rollback": true)"), ubus::Status::not_supported);
  EXPECT_EQ(read_file(dir / "config/firewall").find("DROP"), std::string::npos);
  ASSERT_EQ(call(&UciObject::commit, admin, R"("config": "firewall")"), ubus::Status::ok);
  EXPECT_NE(read_file(dir / "config/firewall").find("'DROP'"), std::string::npos);
  // A single line shows that the commit sent its notice and the refused apply sent none.
  EXPECT_EQ(read_file(dir / "reloads"), "fired\n");
}

}  // namespace
