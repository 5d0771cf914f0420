// The `file` object: each operation needs its right on the path in normal
// form; commands run as argv without a shell.
#include <gtest/gtest.h>

#include "file_object.h"
#include "test_support.h"

using namespace rpcd;
using namespace rpcd_test;

namespace {

// Runs the methods of FileObject against a scratch directory tree, through sessions whose grants
// name only some of its paths. SetUp builds the files and creates the session, whose id goes into
// sid; call adds that id to a request unless told not to, so a test can change or omit it to act
// as another caller. The derived fixture builds a different tree and session to cover symbolic
// links. Where a write is refused, several tests look at the files on disk as well as the status.
class FileObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "etc/openvpn/client.conf", "remote a\n");
    write_file(dir / "etc/shadow", "root:secret\n");
    write_file(dir / "var/quil_board_info.json", R"({"mac_lan":"00A0C6000001"})");
    // Puts a bar after each argument so that argument boundaries show in the output, and also
    // writes to stderr and exits with 3, so the three parts of an exec reply can be told apart.
    write_file(dir / "bin/echo-args", "#!/bin/sh\nprintf '%s|' \"$@\"\necho err >&2\nexit 3\n",
               0755);
    std::string d = dir.path();
    Session &s = store.create({{"file", d + "/etc/openvpn/*", "write"},
                               {"file", d + "/etc/openvpn/*", "read"},
                               {"file", d + "/var/quil_board_info.json", "read"},
                               {"file", d, "list"},
                               {"file", d + "/*", "list"},
                               {"file", d + "/bin/echo-args one *", "exec"}},
                              300);
    sid = s.id;
  }

  // Calls METHOD with ARGS (JSON members without braces) in the session.
  ubus::Status call(ubus::Status (FileObject::*method)(json_object *, json_object **),
                    const std::string &args, platform::JsonPtr *reply = nullptr,
                    bool with_session = true) {
    std::string text = "{" + args;
    // The session is appended after a comma, so args must hold at least one member. The closing
    // brace follows on the next line.
    if (with_session) text += R"(, "ubus_rpc_session": ")" + sid + "\"";
    platform::JsonPtr in(json(text + "}"));
    json_object *out = nullptr;
    ubus::Status status = (object.*method)(in.get(), &out);
    // The reply goes to the caller, replacing what its pointer held before, or is released here.
    // json_object_put accepts null, so a call that left no reply needs no case of its own.
    if (reply)
      reply->reset(out);
    else
      json_object_put(out);
    return status;
  }

  std::string path(const std::string &name) { return "\"path\": \"" + (dir / name) + "\""; }

  ScratchDir dir;
  SessionStore store{{}};
  // Constructed from store, so store has to be declared first; members are initialised in the
  // order of their declaration.
  FileObject object{store, 5};
  std::string sid;
};

TEST_F(FileObjectTest, ReadNeedsTheReadRightOnTheNormalisedPath) {
  platform::JsonPtr reply;
  EXPECT_EQ(call(&FileObject::read, path("var/quil_board_info.json"), &reply), ubus::Status::ok);
  EXPECT_STREQ(json_object_get_string(member(reply.get(), "data")),
               R"({"mac_lan":"00A0C6000001"})");
  EXPECT_EQ(call(&FileObject::read, path("etc/shadow")), ubus::Status::permission_denied);
  EXPECT_EQ(call(&FileObject::read, path("etc/openvpn/../shadow")),
            ubus::Status::permission_denied);
  EXPECT_EQ(call(&FileObject::read, path("etc/openvpn/missing")), ubus::Status::not_found);
  // A relative path has no normal form to match against, so it is reported as a bad argument
  // rather than a missing right.
  EXPECT_EQ(call(&FileObject::read, "\"path\": \"relative\""), ubus::Status::invalid_argument);
  // Without a session the caller is a program on the router itself.
  EXPECT_EQ(call(&FileObject::read, path("etc/shadow"), nullptr, false), ubus::Status::ok);
  // An unknown session holds nothing.
  sid = "0123456789abcdef0123456789abcdef";
  // An id that is not found must not be treated like an absent one, which would give the caller
  // the rights of a local program.
  EXPECT_EQ(call(&FileObject::read, path("var/quil_board_info.json")),
            ubus::Status::permission_denied);
}

TEST_F(FileObjectTest, WriteOnlyUnderThePattern) {
  // new.conf does not exist yet: the first write creates it, and the second one adds to it because
  // of append, which gives "xy".
  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/new.conf") + R"(, "data": "x")"),
            ubus::Status::ok);
  EXPECT_EQ(
      call(&FileObject::write, path("etc/openvpn/new.conf") + R"(, "data": "y", "append": true)"),
      ubus::Status::ok);
  EXPECT_EQ(read_file(dir / "etc/openvpn/new.conf"), "xy");
  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/../passwd") + R"(, "data": "x")"),
            ubus::Status::permission_denied);
  // SetUp makes no etc/passwd, so the empty result shows that nothing was written before the
  // refusal.
  EXPECT_EQ(read_file(dir / "etc/passwd"), "");
  EXPECT_EQ(call(&FileObject::write, path("var/quil_board_info.json") + R"(, "data": "x")"),
            ubus::Status::permission_denied);
}

TEST_F(FileObjectTest, ListAndStatNeedTheListRight) {
  platform::JsonPtr reply;
  ASSERT_EQ(call(&FileObject::list, path("etc/"), &reply), ubus::Status::ok);
  std::string entries = text_of(member(reply.get(), "entries"));
  EXPECT_NE(entries.find(R"("name":"openvpn","type":"directory")"), std::string::npos) << entries;
  // Size 12 is the eleven characters of root:secret and the newline.
  EXPECT_NE(entries.find(R"("name":"shadow","type":"file","size":12)"), std::string::npos)
      << entries;

  ASSERT_EQ(call(&FileObject::stat, path("bin/echo-args"), &reply), ubus::Status::ok);
  EXPECT_STREQ(json_object_get_string(member(reply.get(), "type")), "file");
  // The mode is a plain JSON number, 493 for octal 0755, and holds only the permission bits
  // without the file type.
  EXPECT_EQ(json_object_get_int(member(reply.get(), "mode")), 0755);

  EXPECT_EQ(call(&FileObject::list, "\"path\": \"/\""), ubus::Status::permission_denied);
  EXPECT_EQ(call(&FileObject::stat, path("nothing")), ubus::Status::not_found);
}

TEST_F(FileObjectTest, ExecRunsArgvWhenTheCommandLineIsGranted) {
  std::string command = R"("command": ")" + (dir / "bin/echo-args") + "\"";
  platform::JsonPtr reply;
  // The grant is matched against the command line with its parameters, and its final "*" covers
  // "two words; rm -rf /". That text still has to reach the program as one argument, so the
  // semicolon must never meet a shell.
  ASSERT_EQ(
      call(&FileObject::exec, command + R"(, "params": ["one", "two words; rm -rf /"])", &reply),
      ubus::Status::ok);
  // json-c writes a slash as \/ by default, hence the escaped slash in the expected text.
  EXPECT_EQ(text_of(reply.get()),
            R"({"code":3,"stdout":"one|two words; rm -rf \/|","stderr":"err\n"})");
  EXPECT_EQ(call(&FileObject::exec, command + R"(, "params": ["two"])"),
            ubus::Status::permission_denied);
  // Without params the command line is the bare path, which cannot match a pattern that goes on
  // with "one".
  EXPECT_EQ(call(&FileObject::exec, command), ubus::Status::permission_denied);
  EXPECT_EQ(call(&FileObject::exec, R"("command": "/bin/sh", "params": ["-c", "true"])"),
            ubus::Status::permission_denied);
  // With no session the grants are not consulted, so the missing program itself is what gets
  // reported.
  EXPECT_EQ(call(&FileObject::exec, R"("command": "/nonexistent", "params": [])", nullptr, false),
            ubus::Status::not_found);
}

}  // namespace

// Links planted where a session holds rights: what a path leads to must be
// granted too, unless only the grant's own directory part is a link (as
// /var -> /tmp is on the router).
class FileLinkTest : public FileObjectTest {
 protected:
  // Replaces the base SetUp without calling it, so this tree and session stand alone. The files
  // come before the links, because writing them creates the directories in which the links are
  // placed.
  void SetUp() override {
    write_file(dir / "tmp/quil_board_info.json", "board");
    write_file(dir / "tmp/run.sh", "#!/bin/sh\necho ran \"$@\"\n", 0755);
    write_file(dir / "etc/shadow", "root:secret\n");
    write_file(dir / "etc/openvpn/client.conf", "remote a\n");
    write_file(dir / "pub/file", "x");
    write_file(dir / "bin/tool", "#!/bin/sh\necho tool \"$@\"\n", 0755);
    link("tmp", "var");                        // the router's layout
    link("client.conf", "etc/openvpn/alias");  // stays inside the grant
    // This link and the next have names inside the write grant and targets outside it. The second
    // target does not exist, so following that link in a write would create a file.
    link(dir / "etc/shadow", "etc/openvpn/evil");
    link(dir / "etc/made-through-a-link", "etc/openvpn/dangling");
    link("file", "pub/up");
    link(dir / "etc", "pub/etc");
    std::string d = dir.path();
    // The read and exec grants name var, which is a link, and not tmp. They work only if the
    // directory part of the grant is resolved as well as the requested path.
    sid = store
              .create({{"file", d + "/var/quil_board_info.json", "read"},
                       {"file", d + "/etc/openvpn/*", "read"},
                       {"file", d + "/etc/openvpn/*", "write"},
                       {"file", d + "/pub", "list"},
                       {"file", d + "/pub/*", "list"},
                       {"file", d + "/bin/tool *", "exec"},
                       {"file", d + "/var/run.sh", "exec"}},
                      300)
              .id;
  }

  // symlink fails when the name exists, so the old entry is removed first; this lets a test swap a
  // file for a link halfway through. The result of unlink is ignored because the name may not
  // exist yet.
  void link(const std::string &target, const std::string &name) {
    unlink((dir / name).c_str());
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
  }

  // Folds every failing status into "refused", so a missing file and a denied one look the same to
  // the caller.
  std::string data_of(const std::string &name) {
    platform::JsonPtr reply;
    if (call(&FileObject::read, path(name), &reply) != ubus::Status::ok) return "refused";
    return json_object_get_string(member(reply.get(), "data"));
  }

  std::string type_of(const std::string &name) {
    platform::JsonPtr reply;
    if (call(&FileObject::stat, path(name), &reply) != ubus::Status::ok) return "refused";
    return json_object_get_string(member(reply.get(), "type"));
  }
};

TEST_F(FileLinkTest, ReadAndWriteDoNotFollowLinksOutOfTheGrants) {
  EXPECT_EQ(data_of("var/quil_board_info.json"), "board");
  EXPECT_EQ(data_of("etc/openvpn/alias"), "remote a\n");
  EXPECT_EQ(data_of("etc/openvpn/evil"), "refused");
  // The granted file replaced by a link to another one.
  link(dir / "etc/shadow", "tmp/quil_board_info.json");
  // The last part of the path is now the link, and it leads to etc/shadow, which no read grant
  // covers. The link from var to tmp, earlier in the same path, was no obstacle above.
  EXPECT_EQ(data_of("var/quil_board_info.json"), "refused");

  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/evil") + R"(, "data": "root::0:0")"),
            ubus::Status::permission_denied);
  // The status alone would not show a file that was truncated or written before the refusal, so
  // the content is compared too.
  EXPECT_EQ(read_file(dir / "etc/shadow"), "root:secret\n");
  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/dangling") + R"(, "data": "x")"),
            ubus::Status::permission_denied);
  // access with F_OK fails for a missing file, which shows that the refused write created nothing
  // at the dangling link's target.
  EXPECT_EQ(access((dir / "etc/made-through-a-link").c_str(), F_OK), -1);
  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/alias") + R"(, "data": "remote b\n")"),
            ubus::Status::ok);
  EXPECT_EQ(call(&FileObject::write, path("etc/openvpn/new.conf") + R"(, "data": "new")"),
            ubus::Status::ok);
  // The write through alias lands in client.conf, whose name the grant covers, and new.conf is an
  // ordinary new file; joining both contents checks them at once.
  EXPECT_EQ(read_file(dir / "etc/openvpn/client.conf") + read_file(dir / "etc/openvpn/new.conf"),
            "remote b\nnew");
  // A program on the router (no session) is not restricted.
  EXPECT_EQ(call(&FileObject::read, path("etc/openvpn/evil"), nullptr, false), ubus::Status::ok);
}

TEST_F(FileLinkTest, ListAndStatShowLinksOutOfTheGrantsAsLinks) {
  platform::JsonPtr reply;
  ASSERT_EQ(call(&FileObject::list, path("pub"), &reply), ubus::Status::ok);
  std::string entries = text_of(member(reply.get(), "entries"));
  // up leads to pub/file, which the list grant covers, so it is shown with its target's type. etc
  // leads out of the grants and is shown as the link itself.
  EXPECT_NE(entries.find(R"("name":"up","type":"file")"), std::string::npos) << entries;
  EXPECT_NE(entries.find(R"("name":"etc","type":"symlink")"), std::string::npos) << entries;
  EXPECT_EQ(call(&FileObject::list, path("pub/etc")), ubus::Status::permission_denied);
  EXPECT_EQ(type_of("pub/etc"), "symlink");
  EXPECT_EQ(type_of("pub/up"), "file");
}

TEST_F(FileLinkTest, ExecRunsOnlyGrantedProgramsNotWhatLinksLeadTo) {
  // Returns the standard output, or the status as a number, so one string comparison covers both
  // outcomes. Status 6 is permission denied in ubus.
  auto run = [&](const std::string &name, const std::string &params) {
    platform::JsonPtr reply;
    ubus::Status status = call(
        &FileObject::exec, R"("command": ")" + (dir / name) + R"(", "params": )" + params, &reply);
    if (status != ubus::Status::ok)
      return std::string("status ") + std::to_string(static_cast<int>(status));
    return std::string(json_object_get_string(member(reply.get(), "stdout")));
  };
  // Here -c is an ordinary argument for a harmless script. Once bin/tool is a link to /bin/sh, the
  // same granted command line would run the second parameter as shell code.
  EXPECT_EQ(run("bin/tool", R"(["-c", "echo pwned"])"), "tool -c echo pwned\n");
  EXPECT_EQ(run("var/run.sh", "[]"), "ran\n");
  link("/bin/sh", "bin/tool");
  link("/bin/sh", "tmp/run.sh");
  // The grants and the requested names are unchanged since the successful runs; only what the
  // names lead to is different, and that alone must cause the refusal.
  EXPECT_EQ(run("bin/tool", R"(["-c", "echo pwned"])"), "status 6");
  EXPECT_EQ(run("var/run.sh", "[]"), "status 6");
}
