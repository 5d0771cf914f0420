// The gateway between real Modbus peers: libmodbus clients over TCP, a
// libmodbus RTU device on the far side of a pseudo-terminal pair.
#include <gtest/gtest.h>
#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtu_device.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the timing checks.
long elapsed_ms(clock_type::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count();
}

// Gives each test its own simulated device and, once start is called, a gateway process on that
// device's line. Requests travel from a client over TCP to the gateway and on to the device, so a
// test can compare what the client got with what the device recorded.
class Gateway : public testing::Test {
 protected:
  // Starts the gateway on the device's line with EXTRA options after the
  // common ones (a later option wins).
  void start(std::vector<std::string> extra = {}) {
    port = free_port();
    std::vector<std::string> args = {"-p", device.path(),
                                     "-s", "115200",
                                     "-A", "127.0.0.1",
                                     "-P", std::to_string(port),
                                     "-R", "1",
                                     "-W", "100",
                                     "-N", "2",
                                     "-T", "0",
                                     "-v", "9"};
    // Appended last so that they override the common options: a test passing "-N", "0" gets no
    // retries in spite of the "-N", "2" above.
    args.insert(args.end(), extra.begin(), extra.end());
    gateway = std::make_unique<gateway_process>(args);
    // ASSERT returns only from the function it stands in, so start has to return void, and the
    // test body carries on after a failure here.
    ASSERT_TRUE(gateway->wait_listening(port)) << gateway->output();
  }

  // The fixture keeps the context and frees it in TearDown, so a test must not free it itself. A
  // null result is not recorded and has to be checked by the caller.
  modbus_t *client(int unit = 1) {
    modbus_t *ctx = connect_client(port, unit);
    if (ctx) clients.push_back(ctx);
    return ctx;
  }

  void TearDown() override {
    // What the gateway logged tells a failure's story.
    if (HasFailure() && gateway) std::cerr << "gateway log:\n" << gateway->output();
    for (modbus_t *ctx : clients) {
      modbus_close(ctx);
      modbus_free(ctx);
    }
  }

  // Members are destroyed in reverse order, so the gateway object goes before the device whose
  // line it uses.
  rtu_device device;
  std::unique_ptr<gateway_process> gateway;
  std::vector<modbus_t *> clients;
  int port = 0;
};

// Each function's reply has its own length; a wrong estimate shows as a
// failed check or a reply cut short.
TEST_F(Gateway, EveryFunctionCodeRoundTrips) {
  start();
  modbus_t *c = client();
  ASSERT_NE(c, nullptr);
  uint8_t bits[200];
  uint16_t registers[200];

  // Function pointers cannot differ in their last parameter, so captureless lambdas wrap the bit
  // and register calls behind one void pointer signature.
  struct read_case {
    const char *what;
    int (*read)(modbus_t *, int, int, void *);
    int address, count;
  };
  const read_case reads[] = {
      {"1 coil",
       [](modbus_t *m, int a, int n, void *d) { return modbus_read_bits(m, a, n, (uint8_t *)d); },
       0, 1},
      {"19 coils",
       [](modbus_t *m, int a, int n, void *d) { return modbus_read_bits(m, a, n, (uint8_t *)d); },
       5, 19},
      {"discrete inputs",
       [](modbus_t *m, int a, int n, void *d) {
         return modbus_read_input_bits(m, a, n, (uint8_t *)d);
       },
       10, 17},
      {"1 holding register",
       [](modbus_t *m, int a, int n, void *d) {
         return modbus_read_registers(m, a, n, (uint16_t *)d);
       },
       7, 1},
      {"125 holding registers",
       [](modbus_t *m, int a, int n, void *d) {
         return modbus_read_registers(m, a, n, (uint16_t *)d);
       },
       0, 125},
      {"input registers",
       [](modbus_t *m, int a, int n, void *d) {
         return modbus_read_input_registers(m, a, n, (uint16_t *)d);
       },
       60, 30},
  };
  for (const read_case &r : reads) {
    // Tells the buffer type from the label: "discrete inputs" contains "inputs" and counts as
    // bits, while "input registers" contains only "input" and counts as registers. A new row's
    // label has to follow this.
    bool is_bits = std::string(r.what).find("coil") != std::string::npos ||
                   std::string(r.what).find("inputs") != std::string::npos;
    void *into = is_bits ? static_cast<void *>(bits) : static_cast<void *>(registers);
    ASSERT_EQ(r.read(c, r.address, r.count, into), r.count)
        << r.what << ": " << modbus_strerror(errno);
    // The expected contents are a pattern by address: bits are set where the address divides by 3,
    // input registers hold 1000 plus the address and holding registers the address itself. Reading
    // 19 coils from 5 therefore gives 0, 1, 0, 0, 1 and so on, and a shifted reply would not
    // match.
    for (int i = 0; i < r.count; i++) {
      int a = r.address + i;
      if (is_bits)
        EXPECT_EQ(bits[i], a % 3 == 0) << r.what << " at " << a;
      else if (std::string(r.what).find("input") != std::string::npos)
        EXPECT_EQ(registers[i], 1000 + a) << r.what;
      else
        EXPECT_EQ(registers[i], a) << r.what;
    }
  }

  ASSERT_EQ(modbus_write_bit(c, 1, 1), 1) << modbus_strerror(errno);
  // Looks into the device's own memory, so a write that was confirmed but never stored would show.
  EXPECT_EQ(device.mapping()->tab_bits[1], 1);
  ASSERT_EQ(modbus_write_register(c, 2, 0xBEEF), 1) << modbus_strerror(errno);
  EXPECT_EQ(device.mapping()->tab_registers[2], 0xBEEF);
  // Ten coils span two data bytes, so the partly filled second byte is covered too.
  const uint8_t coils[] = {1, 1, 0, 1, 0, 0, 1, 1, 1, 0};
  ASSERT_EQ(modbus_write_bits(c, 100, 10, coils), 10) << modbus_strerror(errno);
  for (int i = 0; i < 10; i++) EXPECT_EQ(device.mapping()->tab_bits[100 + i], coils[i]) << i;
  const uint16_t values[] = {11, 22, 33, 44, 55, 66, 77, 88, 99, 1010, 1111, 1212};
  ASSERT_EQ(modbus_write_registers(c, 150, 12, values), 12) << modbus_strerror(errno);
  for (int i = 0; i < 12; i++) EXPECT_EQ(device.mapping()->tab_registers[150 + i], values[i]) << i;

  // Functions without a known reply length end when the line goes quiet.
  uint16_t read_back[3];
  const uint16_t written[] = {7, 8, 9};
  // Writes 7, 8 and 9 to registers 20 to 22 and reads back 150 to 152, which hold 11, 22 and 33
  // from the write above. Moving either block breaks the checks that follow.
  ASSERT_EQ(modbus_write_and_read_registers(c, 20, 3, written, 150, 3, read_back), 3)
      << modbus_strerror(errno);
  EXPECT_EQ(read_back[0], 11);
  EXPECT_EQ(device.mapping()->tab_registers[22], 9);
  uint8_t server_id[64];
  EXPECT_GT(modbus_report_slave_id(c, sizeof server_id, server_id), 0) << modbus_strerror(errno);
  // Six reads, four plain writes, one combined write and read and one server id request make 12,
  // so none of them was retried.
  EXPECT_EQ(device.requests(), 12);
}

// An exception from the device has to reach the client with its own code, not be replaced by one
// from the gateway or cause a retry.
TEST_F(Gateway, DeviceExceptionsPassThrough) {
  start();
  modbus_t *c = client();
  ASSERT_NE(c, nullptr);
  uint16_t registers[10];
  EXPECT_EQ(modbus_read_registers(c, 195, 10, registers), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(modbus_read_registers(c, 0, 0, registers), -1);  // quantity 0
  EXPECT_EQ(errno, EMBXILVAL);
  // Unit 1 and function 0x41; libmodbus adds the TCP header and sends it without knowing the
  // function.
  const uint8_t unknown_function[] = {1, 0x41};
  ASSERT_GT(modbus_send_raw_request(c, unknown_function, sizeof unknown_function), 0);
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
  // Seven header bytes, the function and the exception code make 9. The function comes back as
  // 0x41 with the top bit set, 0xC1.
  ASSERT_EQ(modbus_receive_confirmation(c, reply), 9);
  EXPECT_EQ(reply[7], 0xC1);
  EXPECT_EQ(reply[8], MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  // The device answered each once: exceptions are replies, not failures.
  EXPECT_EQ(device.requests(), 3);
}

// With two retries a request is tried three times before the client gets the gateway's "target
// failed" exception. The rows with a limited count let the last attempt succeed: silent once gives
// 2 requests, a bad CRC twice gives 3.
TEST_F(Gateway, FailingDeviceRetriesThenGatewayException) {
  // Attempts are 100 ms apart: a reply 400 ms late misses all three.
  struct {
    const char *what;
    device_fault fault;
    int count, late_ms;
    bool answered;
    int requests;  // the device received
  } cases[] = {
      {"silent", device_fault::silent, -1, 0, false, 3},
      {"bad CRC", device_fault::bad_crc, -1, 0, false, 3},
      {"replies after the wait", device_fault::late, -1, 400, false, 3},
      {"silent once", device_fault::silent, 1, 0, true, 2},
      {"bad CRC twice", device_fault::bad_crc, 2, 0, true, 3},
  };
  start();
  modbus_t *c = client();
  ASSERT_NE(c, nullptr);
  for (const auto &t : cases) {
    // The device's counter runs on through all the rows, so each row is judged by the difference.
    int before = device.requests();
    device.set_fault(t.fault, t.count, t.late_ms);
    uint16_t registers[4] = {0};
    auto begin = clock_type::now();
    int result = modbus_read_registers(c, 40, 4, registers);
    long took = elapsed_ms(begin);
    if (t.answered) {
      EXPECT_EQ(result, 4) << t.what << ": " << modbus_strerror(errno);
      EXPECT_EQ(registers[3], 43) << t.what;
    } else {
      EXPECT_EQ(result, -1) << t.what;
      EXPECT_EQ(errno, EMBXGTAR) << t.what << ": " << modbus_strerror(errno);
      // A reply with a bad CRC arrives before the wait is over, so only the silent and late rows
      // must take the full 3 x 100 ms.
      if (t.fault != device_fault::bad_crc) {
        EXPECT_GE(took, 300) << t.what << ": three attempts, each given the 100 ms wait";
      }
    }
    // The device works off what it received, late replies included.
    std::this_thread::sleep_for(std::chrono::milliseconds(t.late_ms * t.requests + 50));
    // Compared only after the pause above, which for the late row is 400 x 3 + 50 = 1250 ms.
    EXPECT_EQ(device.requests() - before, t.requests) << t.what;
    // The fault has to be cleared before the next read, which shows that the failure left neither
    // the client's connection nor the line unusable.
    device.set_fault(device_fault::none, 0);
    uint16_t next[2];
    ASSERT_EQ(modbus_read_registers(c, 90, 2, next), 2) << t.what << ": " << modbus_strerror(errno);
    EXPECT_EQ(next[0], 90) << t.what;
  }
}

// A reply that comes after the gateway gave up is not taken for the reply
// to the next request, which the device answers right after it. (A late
// reply of the same shape, the same quantity of other registers, cannot be
// told apart on an RTU line: the wait must be long enough for the device.)
TEST_F(Gateway, LateReplyIsNotTakenForTheNextOne) {
  // Without retries the gateway gives up after the 100 ms wait, so the reply held back for 150 ms
  // arrives during the next request.
  start({"-N", "0"});
  modbus_t *c = client();
  ASSERT_NE(c, nullptr);
  device.set_fault(device_fault::late, 1, 150);
  uint16_t r[4];
  // Four registers here and two in the next read: the late reply carries 8 data bytes where 4 are
  // expected, which is how it can be told apart.
  EXPECT_EQ(modbus_read_registers(c, 40, 4, r), -1);
  EXPECT_EQ(errno, EMBXGTAR);
  // Sent while the late reply is still to come.
  ASSERT_EQ(modbus_read_registers(c, 90, 2, r), 2) << modbus_strerror(errno);
  EXPECT_EQ(r[0], 90);
  EXPECT_EQ(r[1], 91);
  // The right values alone could also come from lucky timing; the log line proves that the late
  // reply did arrive and was thrown away.
  EXPECT_NE(gateway->output().find("stale reply dropped"), std::string::npos);
}

// The pause is quiet line before the next request, counted from the line's
// last byte: the reply's, or the request's when no reply came, so that the
// wait for a reply counts towards it.
TEST_F(Gateway, RequestPauseRunsFromTheLastByteOnTheLine) {
  // In the silent rows the longer of pause and wait decides, 500 ms in both. If the two were added
  // up the gap would be 700 ms, above the upper bound of 640.
  struct {
    const char *what;
    int pause_ms, wait_ms;
    bool silent;  // a retry after an unanswered attempt, else the next request after a reply
    long least_ms, most_ms;
  } cases[] = {
      {"next request after a reply", 300, 100, false, 300, 440},
      {"retry, the wait longer than the pause", 200, 500, true, 490, 640},
      {"retry, the pause longer than the wait", 500, 200, true, 490, 640},
  };
  for (const auto &t : cases) {
    // One retry gives the silent rows exactly two requests on the line, the same number as the two
    // reads of the first row.
    start({"-R", std::to_string(t.pause_ms), "-W", std::to_string(t.wait_ms), "-N", "1"});
    modbus_t *c = client();
    ASSERT_NE(c, nullptr) << t.what;
    // The device is shared by all the rows and its log keeps growing, so this marks where the
    // row's own entries begin.
    size_t first = device.log().size();
    uint16_t r[2];
    if (t.silent) {
      device.set_fault(device_fault::silent);
      EXPECT_EQ(modbus_read_registers(c, 40, 2, r), -1) << t.what;
      device.set_fault(device_fault::none, 0);
    } else {
      ASSERT_EQ(modbus_read_registers(c, 40, 2, r), 2) << t.what << ": " << modbus_strerror(errno);
      ASSERT_EQ(modbus_read_registers(c, 50, 2, r), 2) << t.what << ": " << modbus_strerror(errno);
    }
    std::vector<device_request> seen = device.log();
    ASSERT_EQ(seen.size(), first + 2) << t.what;
    const device_request &earlier = seen[first], &next = seen[first + 1];
    // An unanswered request has no reply time to count from, so the silent rows measure from when
    // the request came in.
    long gap = std::chrono::duration_cast<std::chrono::milliseconds>(
                   next.received - (t.silent ? earlier.received : earlier.replied))
                   .count();
    EXPECT_GE(gap, t.least_ms) << t.what;
    // The upper bound leaves 140 ms of slack for scheduling, yet still catches a pause that is
    // counted twice.
    EXPECT_LE(gap, t.most_ms) << t.what;
  }
}

// Requests that wait for the line go on it in the order they arrived,
// whichever client sent them: here the last client to connect first.
TEST_F(Gateway, WaitingRequestsGoOnTheLineInArrivalOrder) {
  // The 1000 ms wait is longer than the 200 ms delay used below, so the delayed request is not
  // retried and the device sees each request once.
  start({"-W", "1000"});
  int fds[3];
  for (int &fd : fds) {
    fd = connect_raw(port);
    ASSERT_GE(fd, 0);
  }
  // The first request holds the line while the other two come in.
  device.set_fault(device_fault::late, 1, 200);
  // The reverse of the order of connecting, so a gateway that served its connections by position
  // would be caught.
  const int sent[] = {2, 1, 0};
  for (int k : sent) {
    // Client k asks for register 10 + k, which makes the address in the device's log and the value
    // in the reply both name the client.
    const uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, static_cast<uint8_t>(10 + k), 0, 1};
    ASSERT_EQ(send(fds[k], request, sizeof request, 0), 12);
    // Spaces the arrivals by 30 ms, so their order is certain while all three still fall within
    // the 200 ms in which the line is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  for (int k = 0; k < 3; k++) {
    uint8_t reply[11];
    size_t got = 0;
    auto begin = clock_type::now();
    // MSG_DONTWAIT makes recv return at once, so the loop polls every 5 ms and a missing reply
    // ends it after 3 seconds instead of hanging the test.
    while (got < sizeof reply && elapsed_ms(begin) < 3000) {
      ssize_t n = recv(fds[k], reply + got, sizeof reply - got, MSG_DONTWAIT);
      if (n > 0)
        got += static_cast<size_t>(n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got, sizeof reply) << k;
    // Byte 10 is the low byte of the register, after 7 header bytes, function, byte count and high
    // byte.
    EXPECT_EQ(reply[10], 10 + k) << "client " << k << " got its own register";
    close(fds[k]);
  }
  std::vector<int> addresses;
  for (const device_request &r : device.log()) addresses.push_back(r.address);
  // Client 2 sent first, so its register 12 leads.
  EXPECT_EQ(addresses, std::vector<int>({12, 11, 10}));
}

TEST_F(Gateway, NoRetriesWhenMaxtryIsZero) {
  start({"-N", "0"});
  modbus_t *c = client();
  ASSERT_NE(c, nullptr);
  device.set_fault(device_fault::silent);
  uint16_t r;
  EXPECT_EQ(modbus_read_registers(c, 0, 1, &r), -1);
  EXPECT_EQ(errno, EMBXGTAR);
  // Zero retries still means one attempt.
  EXPECT_EQ(device.requests(), 1);
}

// A broken frame costs its sender the connection, while a client that is already connected goes on
// being served.
TEST_F(Gateway, MalformedOrTruncatedFramesCloseOnlyTheirConnection) {
  start();
  modbus_t *good = client();
  ASSERT_NE(good, nullptr);
  // The first four rows are wrong in the header itself. The last is a valid start that promises 12
  // bytes and stops after 8. 0x012C is 300, above the limit of 254.
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    bool close_after;  // the client hangs up after sending
  } cases[] = {
      {"protocol id 1", {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}, false},
      {"length 0", {0, 1, 0, 0, 0, 0}, false},
      {"length 1", {0, 1, 0, 0, 0, 1, 1}, false},
      {"length 300", {0, 1, 0, 0, 1, 0x2C}, false},
      {"truncated, then hung up", {0, 1, 0, 0, 0, 6, 1, 3}, true},
  };
  for (const auto &t : cases) {
    int fd = connect_raw(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, t.bytes.data(), t.bytes.size(), 0), static_cast<ssize_t>(t.bytes.size()));
    // Closes only the sending direction, so the test can still see the gateway close its side.
    if (t.close_after) shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closed_by_peer(fd, 3000)) << t.what;
    close(fd);
    uint16_t r;
    // One good read follows each bad frame, so the five rows leave exactly five requests at the
    // device; any more would be a bad frame that got through.
    ASSERT_EQ(modbus_read_registers(good, 5, 1, &r), 1) << t.what << ": " << modbus_strerror(errno);
    EXPECT_EQ(r, 5);
  }
  EXPECT_EQ(device.requests(), 5) << "no malformed frame reached the line";
}

// Clients over the limit are accepted and closed at once, so they see a hang-up instead of a
// connection that never answers.
TEST_F(Gateway, ClientsBeyondMaxconnAreDropped) {
  start({"-C", "2"});
  modbus_t *a = client(), *b = client();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint16_t r;
  // A connect succeeds as soon as the kernel has queued it. A full round trip on both clients
  // shows that the gateway has taken them in, so the third is surely beyond the limit.
  ASSERT_EQ(modbus_read_registers(a, 1, 1, &r), 1);
  ASSERT_EQ(modbus_read_registers(b, 1, 1, &r), 1);
  int third = connect_raw(port);
  ASSERT_GE(third, 0);
  EXPECT_TRUE(closed_by_peer(third, 3000));
  close(third);
  // Turning the third client away must not disturb those already in.
  EXPECT_EQ(modbus_read_registers(a, 2, 1, &r), 1);
  EXPECT_EQ(r, 2);
  // A place that comes free takes the next client.
  modbus_close(b);
  // Gives the gateway time to notice the hang-up; a client that connects before that would still
  // be one too many. The closed context stays in the fixture's list and is freed in TearDown.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  modbus_t *d = client();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(modbus_read_registers(d, 3, 1, &r), 1) << modbus_strerror(errno);
}

// Three clients share the gateway: one sends nothing, one sends part of a header and one stays
// active. Only the active one may outlive the timeout.
TEST_F(Gateway, IdleClientsAreDroppedAfterTheTimeout) {
  start({"-T", "1"});
  int idle = connect_raw(port);
  int partial = connect_raw(port);
  ASSERT_GE(idle, 0);
  ASSERT_GE(partial, 0);
  // Seven bytes of a frame that announces 12, so an unfinished request must not hold a connection
  // open.
  const uint8_t half[] = {0, 1, 0, 0, 0, 6, 1};
  ASSERT_EQ(send(partial, half, sizeof half, 0), 7);
  modbus_t *busy = client();
  ASSERT_NE(busy, nullptr);
  auto begin = clock_type::now();
  // Requests every 400 ms keep a client for 2.4 s, past the 1 s timeout.
  for (int i = 0; i < 6; i++) {
    uint16_t r;
    EXPECT_EQ(modbus_read_registers(busy, i, 1, &r), 1) << i << ": " << modbus_strerror(errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  // No waiting time is allowed here: after the 2.4 seconds of the loop both must have been closed
  // already.
  EXPECT_TRUE(closed_by_peer(idle, 0));
  EXPECT_TRUE(closed_by_peer(partial, 0));
  // Guards the test itself, as a loop that ran too fast would not show that the busy client
  // outlived the timeout.
  EXPECT_GE(elapsed_ms(begin), 2000);
  close(idle);
  close(partial);
}

TEST_F(Gateway, IdleClientsStayWithoutTimeout) {
  start({"-T", "0"});
  int idle = connect_raw(port);
  ASSERT_GE(idle, 0);
  // Waits longer than 1 second, the shortest timeout that can be set, so a 0 mistaken for a short
  // limit would show.
  EXPECT_FALSE(closed_by_peer(idle, 1500));
  close(idle);
}

// Three threads compete for the one line, each with its own client, and each checks that the
// registers are those it asked for.
TEST_F(Gateway, InterleavedClientsEachGetTheirOwnReplies) {
  start();
  constexpr int rounds = 40;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int k = 0; k < 3; k++) {
    modbus_t *c = client();
    // Clients are created on the main thread, as the fixture's list has no lock; each context is
    // then used by one thread alone.
    ASSERT_NE(c, nullptr);
    threads.emplace_back([c, k, &wrong] {
      for (int i = 0; i < rounds; i++) {
        // The clients read from 0 to 39, 50 to 89 and 100 to 139, so a reply delivered to the
        // wrong client holds values outside its own range.
        int address = (k * 50 + i) % 190;
        uint16_t r[3] = {0};
        if (modbus_read_registers(c, address, 3, r) != 3 || r[0] != address || r[2] != address + 2)
          wrong++;
      }
    });
  }
  // The joins come before the checks, so that the counters are final and no thread still uses a
  // context when TearDown frees it.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // 120 requests for 120 reads: no request was lost, repeated or answered from another's reply.
  EXPECT_EQ(device.requests(), 3 * rounds);
}

// A client may send several requests without waiting; each has to be cut out of the stream and
// answered under its own id.
TEST_F(Gateway, PipelinedRequestsAreAnsweredInOrder) {
  start();
  int fd = connect_raw(port);
  ASSERT_GE(fd, 0);
  // Three requests in one segment: registers 10, 20 and 30, ids 1 to 3.
  std::vector<uint8_t> burst;
  for (uint8_t id = 1; id <= 3; id++) {
    const uint8_t request[] = {0, id, 0, 0, 0, 6, 1, 3, 0, static_cast<uint8_t>(10 * id), 0, 1};
    burst.insert(burst.end(), request, request + sizeof request);
  }
  ASSERT_EQ(send(fd, burst.data(), burst.size(), 0), static_cast<ssize_t>(burst.size()));
  std::vector<uint8_t> replies;
  auto begin = clock_type::now();
  // TCP may deliver the replies in pieces of any size, so they are gathered until all 3 x 11 = 33
  // bytes are in or 5 seconds have passed.
  while (replies.size() < 33 && elapsed_ms(begin) < 5000) {
    uint8_t chunk[64];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0)
      replies.insert(replies.end(), chunk, chunk + n);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(replies.size(), 33u);
  for (uint8_t id = 1; id <= 3; id++) {
    // Reply number id starts at 11 x (id - 1), so ids and values are both checked in the order of
    // sending.
    const uint8_t *r = replies.data() + 11 * (id - 1);
    const std::vector<uint8_t> expected = {
        0, id, 0, 0, 0, 5, 1, 3, 2, 0, static_cast<uint8_t>(10 * id)};
    EXPECT_EQ(std::vector<uint8_t>(r, r + 11), expected) << int(id);
  }
  close(fd);
}

// A broadcast (unit 0) goes on the line once, whatever the retries, and
// gets no reply: the client's next request is answered as usual.
TEST_F(Gateway, BroadcastIsSentOnceWithoutReply) {
  start({"-N", "2"});
  int fd = connect_raw(port);
  ASSERT_GE(fd, 0);
  const uint8_t broadcast[] = {0, 1, 0, 0, 0, 6, 0, 6, 0, 9, 0x12, 0x34};  // register 9 = 0x1234
  // Reads back the register that the broadcast wrote, so the value 0x1234 proves both that the
  // broadcast reached the device and that it went first.
  const uint8_t read[] = {0, 2, 0, 0, 0, 6, 1, 3, 0, 9, 0, 1};
  ASSERT_EQ(send(fd, broadcast, sizeof broadcast, 0), 12);
  ASSERT_EQ(send(fd, read, sizeof read, 0), 12);
  uint8_t reply[64];
  size_t got = 0;
  auto begin = clock_type::now();
  while (got < 11 && elapsed_ms(begin) < 3000) {
    ssize_t n = recv(fd, reply + got, sizeof reply - got, MSG_DONTWAIT);
    if (n > 0)
      got += static_cast<size_t>(n);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<uint8_t> expected = {0, 2, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34};
  // The reply must begin with id 2; an answer to the broadcast would put id 1 in front.
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + got), expected);
  EXPECT_EQ(device.requests(), 2) << "the broadcast once, then the read";
  close(fd);
}

// Each row spoils one setting of an otherwise working command line. Status 1 means that the start
// failed with values that were well formed, status 2 that the command line itself was refused.
TEST(GatewayStart, BadSettingsEndItWithAMessage) {
  rtu_device device;
  struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {"bad device",
       {"-p", "/dev/ttyNONE9"},
       1,
       "cannot start: cannot open /dev/ttyNONE9: No such file or directory"},
      {"not a terminal", {"-p", "/dev/null"}, 1, "cannot start: /dev/null is not a serial line"},
      {"bad speed",
       {"-s", "14400"},
       1,
       "cannot start: 14400 bit/s is not a standard serial line rate"},
      {"bad address",
       {"-A", "300.1.1.1"},
       1,
       "cannot start: \"300.1.1.1\" is neither an IPv6 nor an IPv4 address"},
      {"host name", {"-A", "localhost"}, 1, "neither an IPv6 nor an IPv4 address"},
      {"maxconn 0", {"-C", "0"}, 2, "maxconn \"0\" is not a whole number from 1 to 128"},
      {"maxconn 129", {"-C", "129"}, 2, "from 1 to 128"},
      {"maxtry 16", {"-N", "16"}, 2, "maxtry \"16\" is not a whole number from 0 to 15"},
      {"rqstpause 0", {"-R", "0"}, 2, "from 1 to 10000"},
      {"respwait 10001",
       {"-W", "10001"},
       2,
       "respwait \"10001\" is not a whole number from 1 to 10000"},
      {"conntimeout 1001", {"-T", "1001"}, 2, "from 0 to 1000"},
      {"port 65536", {"-P", "65536"}, 2, "from 0 to 65535"},
      {"maxconn 1.5", {"-C", "1.5"}, 2, "maxconn \"1.5\" is not a whole number"},
      {"trxcntl 2", {"-t", "2"}, 2, "from 0 to 1"},
      {"unknown option", {"-x"}, 2, "unknown option -x"},
  };
  for (const auto &t : cases) {
    std::vector<std::string> args = {"-p",        device.path(), "-A",
                                     "127.0.0.1", "-P",          std::to_string(free_port())};
    // The row's options come last and override the good ones, so only the setting under test is
    // wrong.
    args.insert(args.end(), t.args.begin(), t.args.end());
    gateway_process gateway(args);
    EXPECT_EQ(gateway.wait_exit(5000), t.status) << t.what;
    // Searches for a part of the output, so the system's error text after a message need not be
    // listed.
    EXPECT_NE(gateway.output().find(t.message), std::string::npos) << t.what << ":\n"
                                                                   << gateway.output();
  }
}

// Follows values from the package through reading, clamping and the command line, and checks the
// outcome in the log.
TEST(GatewayStart, PackageValuesApplyAndOptionsOverrideThem) {
  rtu_device device;
  char dir_template[] = "/tmp/gateway-conf-XXXXXX";
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  std::string dir = mkdtemp(dir_template);
  int port = free_port();
  FILE *package = fopen((dir + "/modbus-rtu-to-tcp").c_str(), "w");
  // The values are picked to take different paths: 500 and 0 lie outside their limits, maxtry 2 is
  // overridden by the command line, and the port is 65536 too high. ttymode is absent and keeps
  // its default.
  fprintf(package,
          "config modbus_rtu_to_tcp\n\toption ttyport '%s'\n\toption ttyspeed '9600'\n"
          "\toption serveraddr '127.0.0.1'\n\toption serverport '%d'\n\toption maxconn '500'\n"
          "\toption maxtry '2'\n\toption rqstpause '5'\n\toption respwait '0'\n\toption "
          "conntimeout '0'\n",
          device.path().c_str(), port + 65536);
  fclose(package);
  // Device, address and port are left off the command line, so the gateway can listen on the
  // expected port only if the package was read.
  gateway_process gateway({"-c", dir, "-N", "0"});
  // The port's low 16 bits; out-of-range values clamped and said so.
  ASSERT_TRUE(gateway.wait_listening(port)) << gateway.output();
  std::string log = gateway.output();
  EXPECT_NE(log.find("maxconn 500 is outside 1 to 128: using 128"), std::string::npos) << log;
  EXPECT_NE(log.find("respwait 0 is outside 1 to 10000: using 1"), std::string::npos) << log;
  EXPECT_NE(log.find("at 9600 bit/s"), std::string::npos) << log;
  EXPECT_NE(log.find("0 retries"), std::string::npos) << log;
  unlink((dir + "/modbus-rtu-to-tcp").c_str());
  rmdir(dir.c_str());
}

// Without serverport the package sets port 0: the system picks one, and
// the log names it.
TEST(GatewayStart, PortZeroIsLoggedAsTheOneTaken) {
  rtu_device device;
  char dir_template[] = "/tmp/gateway-conf-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  FILE *package = fopen((dir + "/modbus-rtu-to-tcp").c_str(), "w");
  // The other numeric options are absent as well, so they are read as 0, and those with a minimum
  // of 1 are raised to it.
  fprintf(package,
          "config modbus_rtu_to_tcp\n\toption ttyport '%s'\n\toption ttyspeed '9600'\n"
          "\toption serveraddr '127.0.0.1'\n",
          device.path().c_str());
  fclose(package);
  gateway_process gateway({"-c", dir});
  std::string log;
  int port = 0;
  // The port is not known in advance, so the log is polled for up to 300 x 10 ms = 3 seconds.
  for (int i = 0; i < 300 && !port; i++) {
    log = gateway.output();
    // The text is 23 characters long, which is the offset at which the port number is read below;
    // change both together.
    size_t at = log.find("serving 127.0.0.1 port ");
    if (at != std::string::npos)
      port = atoi(log.c_str() + at + 23);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(port, 0) << log;
  EXPECT_TRUE(gateway.wait_listening(port));
  unlink((dir + "/modbus-rtu-to-tcp").c_str());
  rmdir(dir.c_str());
}

// The address is read as IPv6 first.
TEST(GatewayStart, ListensOnAnIPv6Address) {
  rtu_device device;
  int port = free_port();
  gateway_process gateway({"-p", device.path(), "-A", "::1", "-P", std::to_string(port)});
  // The "pi" variant of libmodbus takes IPv6 addresses, which modbus_new_tcp does not.
  modbus_t *c = modbus_new_tcp_pi("::1", std::to_string(port).c_str());
  bool connected = false;
  // Connecting is tried again until the gateway listens, for about 3 seconds; the assignment
  // inside the condition ends the loop at the first success.
  for (int i = 0; i < 300 && !(connected = modbus_connect(c) == 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(connected) << gateway.output();
  modbus_set_slave(c, 1);
  uint16_t r[2];
  EXPECT_EQ(modbus_read_registers(c, 7, 2, r), 2) << modbus_strerror(errno);
  EXPECT_EQ(r[1], 8);
  EXPECT_NE(gateway.output().find("serving ::1 port " + std::to_string(port)), std::string::npos)
      << gateway.output();
  modbus_close(c);
  modbus_free(c);
}

// A package that cannot be loaded is reported but does not stop the gateway: the defaults stay in
// force, and the options given here replace the device, address and port.
TEST(GatewayStart, MissingPackageFallsBackToDefaults) {
  rtu_device device;
  int port = free_port();
  gateway_process gateway(
      {"-c", "/nonexistent", "-p", device.path(), "-A", "127.0.0.1", "-P", std::to_string(port)});
  ASSERT_TRUE(gateway.wait_listening(port)) << gateway.output();
  std::string log = gateway.output();
  // The leading line break belongs to the message, which prints an empty line first.
  EXPECT_NE(log.find("\nError getting configuration file\n"), std::string::npos) << log;
  EXPECT_NE(log.find("at 19200 bit/s, 8N1"), std::string::npos) << log;
  // All these defaults lie within their limits, so they appear unchanged by clamping.
  EXPECT_NE(
      log.find("at most 32 clients, 3 retries, pause 100 ms, reply wait 500 ms, idle timeout 60 s"),
      std::string::npos)
      << log;
}

}  // namespace
