// Status table: rows in use from the modem table, records from channel
// messages, the reply text; and the channel from publisher to table.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "sim_fixture.h"
#include "status_channel.h"
#include "status_json.h"
#include "status_table.h"

namespace {

std::string reply() {
  char text[8192];
  EXPECT_EQ(status_table_reply(text, sizeof text), status_json_ok);
  return text;
}

// Runs the initialisation on a throwaway file. It also empties every row, which matters because
// the table is global and would otherwise carry records from one test into the next.
void init_from(const char *modem_table, int expect_in_use) {
  char path[] = "/tmp/quil_modems.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, modem_table, strlen(modem_table)), (ssize_t)strlen(modem_table));
  close(fd);
  EXPECT_EQ(status_table_init(path), expect_in_use);
  unlink(path);
}

// Rows are compared as text, so member order counts: "port" stands between "device" and "band".
// The zeros and empty texts are what a row shows before its first message.
const char kEmptyRow1[] =
    "{\"imei\":\"\",\"rssi\":0,\"net_type\":\"\",\"registration\":\"\",\"registration_code\":0,"
    "\"data_connectivity\":\"\",\"roaming\":\"\",\"plmn_description\":\"\",\"plmn_code\":\"\","
    "\"device\":\"LTE1\",\"port\":\"/dev/ttyUSB2\",\"band\":\"\",\"sim_status\":\"\"}";
const char kEmptyRow2[] =
    "{\"imei\":\"\",\"rssi\":0,\"net_type\":\"\",\"registration\":\"\",\"registration_code\":0,"
    "\"data_connectivity\":\"\",\"roaming\":\"\",\"plmn_description\":\"\",\"plmn_code\":\"\","
    "\"device\":\"LTE2\",\"port\":\"/dev/ttyUSB5\",\"band\":\"\",\"sim_status\":\"\"}";

TEST(StatusTable, RowsInUseComeFromTheModemTable) {
  struct Case {
    const char *name, *modem_table;
    int in_use;
    std::string reply;
  } cases[] = {
      {"both slots, members in any order",
       "{\"LTE2\":{\"product\":\"EC200T\",\"at\":\"ttyUSB5\",\"ecm\":\"usb0\"},"
       "\"LTE1\":{\"at\":\"ttyUSB2\",\"product\":\"EC2x\"}}",
       2, std::string("[") + kEmptyRow1 + "," + kEmptyRow2 + "]"},
      {"second slot only",
       "{\"LTE1\":{\"product\":\"Not "
       "Found\"},\"LTE2\":{\"at\":\"ttyUSB5\",\"product\":\"EC200T\"}}",
       1, std::string("[") + kEmptyRow2 + "]"},
      {"modem without AT port",
       "{\"LTE1\":{\"modem\":\"ttyUSB3\",\"product\":\"EC2x\"},\"LTE2\":{\"product\":\"Not "
       "Found\"}}",
       0, "[]"},
      {"AT port that is a path", "{\"LTE1\":{\"at\":\"../../etc/passwd\",\"product\":\"EC2x\"}}", 0,
       "[]"},
      {"not a modem table", "[1,2", status_table_unreadable, "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    init_from(c.modem_table, c.in_use);
    EXPECT_EQ(reply(), c.reply);
  }
  EXPECT_EQ(status_table_init("/nonexistent/quil_modems.json"), status_table_unreadable);
  EXPECT_EQ(reply(), "[]");
}

// A full record whose parts agree: state 5 goes with "registered roaming" and "true". The signal
// is a parameter so that a test can recognise its own record in the reply.
status_record sample_record(int rssi) {
  status_record record;
  clear_status_record(&record);
  SET_FIELD(record.imei, "867698041234567");
  SET_FIELD(record.net_type, " \"FDD LTE\"");
  record.rssi = rssi;
  SET_FIELD(record.registration, "registered roaming");
  record.registration_code = 5;
  SET_FIELD(record.plmn_code, "\"26202\"");
  SET_FIELD(record.band, "\"LTE BAND 3\"");
  SET_FIELD(record.plmn_description, "\"Vodafone.de\"");
  SET_FIELD(record.roaming, "true");
  SET_FIELD(record.data_connectivity, "connected");
  SET_FIELD(record.sim_status, " READY");
  return record;
}

TEST(StatusTable, MessagesFillTheirSlotOnly) {
  init_from(
      "{\"LTE1\":{\"at\":\"ttyUSB2\",\"product\":\"EC2x\"},\"LTE2\":{\"at\":\"ttyUSB5\","
      "\"product\":\"EC200T\"}}",
      2);
  char message[2048];
  status_record record = sample_record(-67);
  ASSERT_EQ(status_message_text(&record, "LTE2", message, sizeof message), status_json_ok);
  EXPECT_STREQ(message,
               "[{\"imei\":\"867698041234567\",\"rssi\":-67,\"net_type\":\" \\\"FDD LTE\\\"\","
               "\"registration\":\"registered roaming\",\"registration_code\":5,"
               "\"data_connectivity\":\"connected\",\"roaming\":\"true\","
               "\"plmn_description\":\"\\\"Vodafone.de\\\"\",\"plmn_code\":\"\\\"26202\\\"\","
               "\"device\":\"LTE2\",\"band\":\"\\\"LTE BAND 3\\\"\",\"sim_status\":\" READY\"}]");
  EXPECT_EQ(status_table_store(message), 1);
  EXPECT_EQ(reply(),
            std::string("[") + kEmptyRow1 +
                ",{\"imei\":\"867698041234567\",\"rssi\":-67,\"net_type\":\" \\\"FDD LTE\\\"\","
                "\"registration\":\"registered roaming\",\"registration_code\":5,"
                "\"data_connectivity\":\"connected\",\"roaming\":\"true\","
                "\"plmn_description\":\"\\\"Vodafone.de\\\"\",\"plmn_code\":\"\\\"26202\\\"\","
                "\"device\":\"LTE2\",\"port\":\"/dev/ttyUSB5\",\"band\":\"\\\"LTE BAND 3\\\"\","
                "\"sim_status\":\" READY\"}]");

  // Ignored: a slot not in use, no device, not JSON, not an array.
  init_from(
      "{\"LTE1\":{\"at\":\"ttyUSB2\",\"product\":\"EC2x\"},\"LTE2\":{\"product\":\"Not Found\"}}",
      1);
  EXPECT_EQ(status_table_store(message), 0);
  EXPECT_EQ(status_table_store("[{\"rssi\":-60}]"), 0);
  EXPECT_EQ(status_table_store("[{\"device\":\"LTE1\""), 0);
  EXPECT_EQ(status_table_store("{\"device\":\"LTE1\"}"), 0);
  EXPECT_EQ(reply(), std::string("[") + kEmptyRow1 + "]");

  // Members of the wrong type count as absent rather than breaking the row.
  EXPECT_EQ(status_table_store(
                "[{\"device\":\"LTE1\",\"rssi\":\"strong\",\"imei\":5,\"roaming\":\"false\"}]"),
            1);
  std::string row = reply();
  EXPECT_NE(row.find("\"rssi\":0,"), std::string::npos) << row;
  EXPECT_NE(row.find("\"imei\":\"\""), std::string::npos) << row;
  EXPECT_NE(row.find("\"roaming\":\"false\""), std::string::npos) << row;
}

// Publisher of a handler -> subscriber thread -> status table.
TEST(StatusChannel, PublishedRecordsReachTheTable) {
  init_from("{\"LTE1\":{\"at\":\"ttyUSB2\",\"product\":\"EC2x\"}}", 1);
  std::string port = std::to_string(free_loopback_port());
  std::atomic<bool> stop{false}, bound{false};
  std::string endpoint = "tcp://127.0.0.1:" + port;
  std::thread subscriber(run_status_subscriber, endpoint.c_str(), &stop, &bound);
  for (int i = 0; i < 2000 && !bound; i++) usleep(1000);
  ASSERT_TRUE(bound);

  status_publisher publisher;
  ASSERT_EQ(status_publisher_open(&publisher, ("tcp://localhost:" + port).c_str()), channel_ok);
  // The very first record after the handler's wait must not be lost.
  ASSERT_EQ(status_publisher_wait(&publisher, 2000), channel_ok);
  status_record record = sample_record(-51);
  ASSERT_EQ(status_publish(&publisher, &record, "LTE1"), channel_ok);
  bool arrived = false;
  for (int i = 0; i < 100 && !arrived; i++) {
    usleep(10 * 1000);
    arrived = reply().find("\"rssi\":-51") != std::string::npos;
  }
  EXPECT_TRUE(arrived) << reply();

  // Other topics and one-frame messages are not records.
  void *stray = zmq_socket(publisher.context, ZMQ_PUB);
  ASSERT_EQ(zmq_connect(stray, ("tcp://localhost:" + port).c_str()), 0);
  usleep(200 * 1000);  // connected and subscribed to by now
  zmq_send(stray, "cellular/other", 14, ZMQ_SNDMORE);
  zmq_send(stray, "[{\"device\":\"LTE1\",\"rssi\":-1}]", 29, 0);
  zmq_send(stray, "cellular/data", 13, 0);
  usleep(100 * 1000);
  EXPECT_EQ(reply().find("\"rssi\":-1,"), std::string::npos);
  zmq_close(stray);
  status_publisher_close(&publisher);
  stop = true;
  subscriber.join();
}

}  // namespace
