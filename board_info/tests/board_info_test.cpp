// The board information writer against fixture partitions.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board_info_file.h"
#include "factory_data.h"
#include "test_files.h"

namespace {

using router_test::read_file;

// A partition as the factory writes it: erased flash (0xff) with the fields.
std::vector<unsigned char> fixture_partition(const char *serial = "TQ72-2026-000123",
                                             const char *version = "1.2") {
  std::vector<unsigned char> data(factory_data_size, 0xff);
  const unsigned char mac[6] = {0xd4, 0x3e, 0x7e, 0x12, 0x34, 0x50};
  memcpy(&data[factory_mac_offset], mac, 6);
  // The + 1 copies the terminating NUL. Without it the 0xff filler would follow the text directly
  // and the parser would report the field as unterminated.
  memcpy(&data[factory_serial_offset], serial, strlen(serial) + 1);
  memcpy(&data[factory_version_offset], version, strlen(version) + 1);
  return data;
}

// Gives each test its own directory with paths for a partition and an output file, neither of
// which exists at first. A test writes the partition, calls run() and then inspects the output,
// stderr_ and leftovers().
class BoardInfoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/board_info_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    partition_ = dir_ + "/mtd2";
    output_ = dir_ + "/quil_board_info.json";
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf " + dir_).c_str()), 0); }

  // Opening truncates, so a test can call this again with shorter data and no bytes of the earlier
  // partition remain.
  void write_partition(const std::vector<unsigned char> &data) {
    std::ofstream out(partition_, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), data.size());
  }
  // Runs the installed program; returns its exit status, stderr in stderr_.
  int run() {
    // The shell sends stderr to a file inside the test directory; that is why leftovers() has to
    // skip the name "stderr". Each run replaces the previous capture.
    std::string command = std::string(BOARD_INFO_BIN) + " -d " + partition_ + " -o " + output_ +
                          " 2>" + dir_ + "/stderr";
    int status = system(command.c_str());
    stderr_ = read_file(dir_ + "/stderr");
    // A program ended by a signal has no exit status; -1 cannot be mistaken for the 0, 1 or 2 that
    // main returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool output_exists() { return access(output_.c_str(), F_OK) == 0; }
  // Names in the directory besides the partition, output and stderr capture.
  std::vector<std::string> leftovers() {
    // A temporary file is named after the output plus a dot and six characters, so it does not
    // equal a skipped name and shows up here.
    std::vector<std::string> names;
    DIR *d = opendir(dir_.c_str());
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "mtd2" && name != "stderr" &&
          name != "quil_board_info.json")
        names.push_back(name);
    }
    closedir(d);
    return names;
  }

  std::string dir_, partition_, output_, stderr_;
};

TEST_F(BoardInfoRun, FixturePartitionGivesTheExactFile) {
  write_partition(fixture_partition());
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(read_file(output_),
            "{\"mac_internal\":\"D43E7E123450\",\"serial_number\":\"TQ72-2026-000123\","
            "\"mac_wan\":\"D43E7E123452\",\"board_version\":\"1.2\",\"mac_lan\":\"D43E7E123451\"}");
  // mkstemp alone would leave mode 0600; this check holds the program to widening it so that other
  // users can read the file.
  struct stat st;
  ASSERT_EQ(stat(output_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(BoardInfoRun, RerunReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  {
    std::ofstream old(output_);
    // Overwriting in place without truncation would leave a tail of x characters. Neither the
    // member names nor the values of the new text contain an x, so finding one proves old content
    // survived.
    old << std::string(2000, 'x');  // longer than the new content
  }
  write_partition(fixture_partition("SN-2", "B"));
  EXPECT_EQ(run(), 0);
  std::string text = read_file(output_);
  EXPECT_EQ(text.find('x'), std::string::npos) << text;
  EXPECT_NE(text.find("\"serial_number\":\"SN-2\""), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BoardInfoRun, MissingOrShortPartitionWritesNothing) {
  EXPECT_EQ(run(), 2);  // no partition at all
  EXPECT_NE(stderr_.find("cannot open factory data"), std::string::npos) << stderr_;
  EXPECT_FALSE(output_exists());

  std::vector<unsigned char> data = fixture_partition();
  // 148 + 4 = 152 bytes is below the required 212, although the MAC address and the serial number
  // are still complete; a partial identity must not be written.
  data.resize(factory_version_offset + 4);  // cut inside the board version field
  write_partition(data);
  EXPECT_EQ(run(), 2);
  EXPECT_NE(stderr_.find("too short"), std::string::npos) << stderr_;
  EXPECT_FALSE(output_exists());
  EXPECT_TRUE(leftovers().empty());
}

// Damaged text fields: reported, blanked, and the file is still valid JSON.
struct TextFault {
  const char *name;
  size_t offset;
  std::vector<unsigned char> bytes;  // written at offset
  const char *member;                // blanked member
  const char *message;               // expected on stderr
};

TEST_F(BoardInfoRun, DamagedTextFieldsAreReportedAndBlanked) {
  const TextFault faults[] = {
      {"unterminated serial", factory_serial_offset,
       std::vector<unsigned char>(factory_serial_capacity, 'A'), "serial_number",
       "serial number at offset 92 is not terminated"},
      {"erased board version", factory_version_offset,
       std::vector<unsigned char>(factory_version_capacity, 0xff), "board_version",
       "board version at offset 148 is not terminated"},
      {"control byte in serial",
       factory_serial_offset,
       {'S', 'N', 0x1b, '1', 0},
       "serial_number",
       "non-printable byte 0x1b"},
      {"high byte in board version",
       factory_version_offset,
       {'V', 0xc3, 0xa9, 0},
       "board_version",
       "non-printable byte 0xc3"},
  };
  for (const TextFault &fault : faults) {
    SCOPED_TRACE(fault.name);
    std::vector<unsigned char> data = fixture_partition();
    memcpy(&data[fault.offset], fault.bytes.data(), fault.bytes.size());
    write_partition(data);
    EXPECT_EQ(run(), 1);
    EXPECT_NE(stderr_.find(fault.message), std::string::npos) << stderr_;
    json_object *info = json_tokener_parse(read_file(output_).c_str());
    ASSERT_NE(info, nullptr);
    json_object *member;
    ASSERT_TRUE(json_object_object_get_ex(info, fault.member, &member));
    EXPECT_STREQ(json_object_get_string(member), "");
    ASSERT_TRUE(json_object_object_get_ex(info, "mac_internal", &member));
    EXPECT_STREQ(json_object_get_string(member), "D43E7E123450");
    json_object_put(info);
  }
}

// Compares the values after parsing, so it checks that the escaping round-trips and not which
// escaped form was chosen.
TEST_F(BoardInfoRun, QuotesAndBackslashesInTextsStayValidJson) {
  write_partition(fixture_partition("a\"b\\c", "1/2"));
  EXPECT_EQ(run(), 0);
  json_object *info = json_tokener_parse(read_file(output_).c_str());
  ASSERT_NE(info, nullptr);
  json_object *member;
  ASSERT_TRUE(json_object_object_get_ex(info, "serial_number", &member));
  EXPECT_STREQ(json_object_get_string(member), "a\"b\\c");
  ASSERT_TRUE(json_object_object_get_ex(info, "board_version", &member));
  EXPECT_STREQ(json_object_get_string(member), "1/2");
  json_object_put(info);
}

// The carry case shows 12 34 FF + 1 becoming 12 35 00. In the wrap case FF FF FF + 1 becomes 00 00
// 00 and + 2 becomes 00 00 01, with D4 3E 7E unchanged in both.
TEST(MacAddresses, LanAndWanFollowTheBaseWithinTheDevicePart) {
  struct Case {
    unsigned char base[6];
    const char *lan, *wan;
  } cases[] = {
      {{0x00, 0x0c, 0x43, 0x00, 0x00, 0x10}, "000C43000011", "000C43000012"},
      {{0xd4, 0x3e, 0x7e, 0x12, 0x34, 0xff}, "D43E7E123500", "D43E7E123501"},  // carry
      {{0xd4, 0x3e, 0x7e, 0xff, 0xff, 0xff}, "D43E7E000000", "D43E7E000001"},  // vendor kept
  };
  for (const Case &c : cases) {
    unsigned char mac[6];
    char text[13];
    mac_add(c.base, lan_mac_offset, mac);
    format_mac(mac, text);
    EXPECT_STREQ(text, c.lan);
    mac_add(c.base, wan_mac_offset, mac);
    format_mac(mac, text);
    EXPECT_STREQ(text, c.wan);
  }
}

TEST(FactoryPartition, FoundByNameInTheMtdTable) {
  char table[] = "/tmp/board_info_mtd.XXXXXX";
  int fd = mkstemp(table);
  ASSERT_GE(fd, 0);
  // The partition sits at mtd3, not at the fallback mtd2, so a lookup that failed could not pass
  // by luck. The heading line has no quoted name and must be skipped.
  const char text[] =
      "dev:    size   erasesize  name\n"
      "mtd0: 00030000 00010000 \"u-boot\"\n"
      "mtd1: 00010000 00010000 \"u-boot-env\"\n"
      "mtd3: 00001000 00001000 \"hard_config\"\n";
  // sizeof counts the literal's final NUL, which does not belong in the table.
  ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fd);
  char path[64];
  find_factory_partition(table, path, sizeof path);
  EXPECT_STREQ(path, "/dev/mtd3");
  // Removing the table makes the second lookup take the path where fopen fails.
  unlink(table);
  find_factory_partition(table, path, sizeof path);  // no table: the board's usual place
  EXPECT_STREQ(path, "/dev/mtd2");
}

}  // namespace
