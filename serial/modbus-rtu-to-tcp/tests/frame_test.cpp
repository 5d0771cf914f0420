// Frames between the TCP and RTU forms.
#include <gtest/gtest.h>

#include <vector>

#include "modbus_frame.h"

namespace {

// The CRC goes on the line low byte first, the reverse of the order in which the 16-bit value is
// written here.
TEST(Frame, CrcOfKnownFrames) {
  // Read holding registers 0..1 of unit 1, and of unit 17 from 107 (3).
  const uint8_t a[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
  const uint8_t b[] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
  EXPECT_EQ(modbus_crc16(a, sizeof a), 0x0BC4);  // sent as C4 0B
  EXPECT_EQ(modbus_crc16(b, sizeof b), 0x8776);  // sent as 76 87
}

// The length field counts the unit and the PDU, so a frame is 6 bytes plus that length: 6 + 6 = 12
// for the read request. The upper limit is 1 + 253 = 254. 0x0106 is 262 and would look like a
// valid 6 if the high byte were ignored.
TEST(Frame, MbapHeaderChecks) {
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    mbap_result result;
    size_t size;
  } cases[] = {
      {"whole read request", {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 2}, mbap_complete, 12},
      {"a second request behind it", {0, 1, 0, 0, 0, 2, 1, 7, 0, 2, 0}, mbap_complete, 8},
      {"header only", {0, 1, 0, 0, 0, 6, 1}, mbap_incomplete, 0},
      {"three bytes", {0, 1, 0}, mbap_incomplete, 0},
      {"protocol id 1 seen early", {0, 1, 0, 1}, mbap_malformed, 0},
      {"length 0", {0, 1, 0, 0, 0, 0}, mbap_malformed, 0},
      {"length 1: a unit without a function", {0, 1, 0, 0, 0, 1, 1}, mbap_malformed, 0},
      {"length 255: more than a PDU holds", {0, 1, 0, 0, 0, 255}, mbap_malformed, 0},
      {"length 254: the largest PDU", {0, 1, 0, 0, 0, 254}, mbap_incomplete, 0},
      {"length 0x0106", {0, 1, 0, 0, 1, 6}, mbap_malformed, 0},
  };
  for (const auto &c : cases) {
    // Starts at 0 so that the rows expecting size 0 show that an incomplete or malformed frame
    // reports no size.
    size_t size = 0;
    EXPECT_EQ(mbap_check(c.bytes.data(), c.bytes.size(), &size), c.result) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
  }
}

TEST(Frame, RtuRequestCarriesUnitPduAndCrc) {
  const uint8_t tcp[] = {0x12, 0x34, 0, 0, 0, 6, 0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
  uint8_t rtu[rtu_adu_max_size];
  // The 6 bytes ahead of the unit are dropped and 2 CRC bytes added: 12 - 6 + 2 = 8.
  ASSERT_EQ(rtu_from_tcp_request(tcp, sizeof tcp, rtu), 8u);
  const uint8_t expected[] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};
  EXPECT_EQ(std::vector<uint8_t>(rtu, rtu + 8), std::vector<uint8_t>(expected, expected + 8));
}

// A read reply is its byte count plus 5 (unit, function, count and CRC): 250 gives 255, while 252
// would give 257, over the 256 an RTU frame may have. Write replies are always 8 bytes and
// exceptions 5. 0 asks for more bytes, and -1 says that the length cannot be told from the start.
TEST(Frame, ReplyLengthFromFunctionCode) {
  struct {
    const char *what;
    std::vector<uint8_t> start;
    int length;
  } cases[] = {
      {"read coils, 3 data bytes", {1, 0x01, 3}, 8},
      {"read discrete inputs, 1 byte", {1, 0x02, 1}, 6},
      {"read holding registers, 125 of them", {1, 0x03, 250}, 255},
      {"read input registers, 2", {1, 0x04, 4}, 9},
      {"read, byte count not there yet", {1, 0x03}, 0},
      {"read, a byte count no frame holds", {1, 0x03, 252}, -1},
      {"write single coil", {1, 0x05}, 8},
      {"write single register", {1, 0x06}, 8},
      {"write multiple coils", {1, 0x0F}, 8},
      {"write multiple registers", {1, 0x10}, 8},
      {"exception of a read", {1, 0x83}, 5},
      {"exception of an unknown function", {1, 0xC1}, 5},
      {"report server id: unknown here", {1, 0x11, 5}, -1},
      {"read/write registers: unknown here", {1, 0x17, 2}, -1},
      {"one byte", {1}, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rtu_expected_reply_length(c.start.data(), c.start.size()), c.length) << c.what;
}

// Appends the CRC low byte first, as on the line, so the tables below can list frames without it.
std::vector<uint8_t> with_crc(std::vector<uint8_t> body) {
  uint16_t crc = modbus_crc16(body.data(), body.size());
  body.push_back(crc & 0xFF);
  body.push_back(crc >> 8);
  return body;
}

TEST(Frame, CrcCheck) {
  std::vector<uint8_t> good = with_crc({1, 3, 2, 0, 7});
  EXPECT_TRUE(rtu_crc_ok(good.data(), good.size()));
  // Flips one bit in each of the seven bytes in turn, the two CRC bytes included.
  for (size_t i = 0; i < good.size(); i++) {
    std::vector<uint8_t> damaged = good;
    damaged[i] ^= 0x10;
    EXPECT_FALSE(rtu_crc_ok(damaged.data(), damaged.size())) << i;
  }
  // Two bytes leave nothing in front of a CRC, so they must be refused for length.
  EXPECT_FALSE(rtu_crc_ok(good.data(), 2));
}

// Replies that are not the awaited one: another unit, another function,
// or a late reply to an earlier request of the same function.
TEST(Frame, ReplyMustAnswerTheRequest) {
  // Read replies are matched by unit, function and byte count: 2 registers need 4 bytes, 19 coils
  // need 3 and 16 coils need 2. Write replies must repeat the request's address and its value or
  // quantity. For an unknown function, matching unit and function are enough.
  struct {
    const char *what;
    std::vector<uint8_t> request, reply;
    bool answers;
  } cases[] = {
      {"registers", {1, 3, 0, 40, 0, 2}, {1, 3, 4, 0, 40, 0, 41}, true},
      {"exception", {1, 3, 0, 40, 0, 2}, {1, 0x83, 2}, true},
      {"another unit", {1, 3, 0, 40, 0, 2}, {2, 3, 4, 0, 40, 0, 41}, false},
      {"another function", {1, 3, 0, 40, 0, 2}, {1, 4, 4, 0, 40, 0, 41}, false},
      {"registers of another quantity", {1, 3, 0, 40, 0, 2}, {1, 3, 2, 0, 40}, false},
      {"19 coils in 3 bytes", {1, 1, 0, 0, 0, 19}, {1, 1, 3, 1, 2, 3}, true},
      {"16 coils in 3 bytes", {1, 1, 0, 0, 0, 16}, {1, 1, 3, 1, 2, 3}, false},
      {"single register echo", {1, 6, 0, 2, 0xBE, 0xEF}, {1, 6, 0, 2, 0xBE, 0xEF}, true},
      {"echo of another value", {1, 6, 0, 2, 0xBE, 0xEF}, {1, 6, 0, 2, 0, 1}, false},
      {"multiple registers", {1, 0x10, 0, 150, 0, 12, 24}, {1, 0x10, 0, 150, 0, 12}, true},
      {"multiple registers elsewhere",
       {1, 0x10, 0, 150, 0, 12, 24},
       {1, 0x10, 0, 151, 0, 12},
       false},
      {"unknown function", {1, 0x11}, {1, 0x11, 2, 0xAA, 0xFF}, true},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> request = with_crc(c.request), reply = with_crc(c.reply);
    // Only the reply's size is passed, and it includes the CRC.
    EXPECT_EQ(rtu_reply_answers(request.data(), reply.data(), reply.size()), c.answers) << c.what;
  }
}

TEST(Frame, TcpRepliesKeepTheClientsHeader) {
  const uint8_t request[] = {0xAB, 0xCD, 0, 0, 0, 6, 0x07, 0x03, 0x00, 0x00, 0x00, 0x01};
  const uint8_t rtu_reply[] = {0x07, 0x03, 0x02, 0x00, 0x2A, 0xFF, 0xFF};  // CRC not looked at
  uint8_t out[tcp_adu_max_size];
  // The 7 RTU bytes lose their CRC and gain a 6-byte header: 11 bytes, with 5 in the length field.
  size_t size = tcp_reply_from_rtu(request, rtu_reply, sizeof rtu_reply, out);
  const uint8_t expected[] = {0xAB, 0xCD, 0, 0, 0, 5, 0x07, 0x03, 0x02, 0x00, 0x2A};
  EXPECT_EQ(std::vector<uint8_t>(out, out + size),
            std::vector<uint8_t>(expected, expected + sizeof expected));

  // The exception sets the top bit of the request's function, 0x03 to 0x83, and the length field
  // becomes 3: unit, function and code.
  size = tcp_exception_reply(request, exception_gateway_target_failed, out);
  const uint8_t failed[] = {0xAB, 0xCD, 0, 0, 0, 3, 0x07, 0x83, 0x0B};
  EXPECT_EQ(std::vector<uint8_t>(out, out + size),
            std::vector<uint8_t>(failed, failed + sizeof failed));
}

}  // namespace
