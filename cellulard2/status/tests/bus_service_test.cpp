// The bus thread against a private bus daemon, called as the LED manager
// and the web interface's RPC server call it.
#include <gtest/gtest.h>
#include <libubus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bus_service.h"
#include "sim_fixture.h"
#include "status_table.h"

namespace {

// The reply as the caller sees it: member names and types, and the
// "message" text.
struct Reply {
  int members = 0;
  int message_type = -1;
  std::string message;
};

void keep_reply(ubus_request *req, int, blob_attr *msg) {
  Reply *reply = static_cast<Reply *>(req->priv);
  blob_attr *pos;
  size_t rem;
  blob_for_each_attr(pos, msg, rem) {
    reply->members++;
    if (strcmp(blobmsg_name(pos), "message") != 0) continue;
    reply->message_type = blobmsg_type(pos);
    if (const char *text = blobmsg_get_string(pos)) reply->message = text;
  }
}

// Calls `cellular` `status` afresh: look-up, then the call by id.
int call_status(ubus_context *caller, Reply *reply) {
  uint32_t id = 0;
  int status = ubus_lookup_id(caller, "cellular", &id);
  if (status != UBUS_STATUS_OK) return status;
  return ubus_invoke(caller, id, "status", nullptr, keep_reply, reply, 2000);
}

// Polls until the call gives STATUS (the bus thread works on its own).
bool wait_for_status(ubus_context *caller, int status) {
  for (int i = 0; i < 300; i++) {
    Reply ignored;
    if (call_status(caller, &ignored) == status) return true;
    usleep(10 * 1000);
  }
  return false;
}

class BusService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modem_table = "/tmp/cellular_bus_modems.json";
    std::ofstream(modem_table) << "{\"LTE1\":{\"product\":\"Not "
                                  "Found\"},\"LTE2\":{\"at\":\"ttyUSB4\",\"product\":\"EC200T\"}}";
    ASSERT_EQ(status_table_init(modem_table.c_str()), 1);
    unlink(modem_table.c_str());
    caller = ubus_connect(daemon.socket().c_str());
    ASSERT_NE(caller, nullptr);
  }
  void TearDown() override { ubus_free(caller); }

  void start_bus_thread() {
    ready = false;
    bus = std::thread(run_bus_service, daemon.socket().c_str(), &ready);
    for (int i = 0; i < 300 && !ready; i++) usleep(10 * 1000);
    ASSERT_TRUE(ready);
  }
  void stop_bus_thread() {
    stop_bus_service();
    bus.join();
  }

  BusDaemon daemon;
  ubus_context *caller = nullptr;
  std::atomic<bool> ready{false};
  std::thread bus;
};

TEST_F(BusService, ServesCellularStatusAndIsNotFoundWithoutIt) {
  Reply reply;
  EXPECT_EQ(call_status(caller, &reply), UBUS_STATUS_NOT_FOUND);

  start_bus_thread();
  ASSERT_EQ(call_status(caller, &reply), UBUS_STATUS_OK);
  EXPECT_EQ(reply.members, 1);
  EXPECT_EQ(reply.message_type, BLOBMSG_TYPE_STRING);
  EXPECT_EQ(
      reply.message,
      "[{\"imei\":\"\",\"rssi\":0,\"net_type\":\"\",\"registration\":\"\",\"registration_code\":0,"
      "\"data_connectivity\":\"\",\"roaming\":\"\",\"plmn_description\":\"\",\"plmn_code\":\"\","
      "\"device\":\"LTE2\",\"port\":\"/dev/ttyUSB4\",\"band\":\"\",\"sim_status\":\"\"}]");

  stop_bus_thread();
  // The daemon drops the object once it sees the connection close.
  EXPECT_TRUE(wait_for_status(caller, UBUS_STATUS_NOT_FOUND));
}

// A restarted bus daemon gets the object back without the daemon's restart.
TEST_F(BusService, RegistersAgainAfterTheBusCameBack) {
  start_bus_thread();
  daemon.restart();
  ubus_free(caller);
  caller = ubus_connect(daemon.socket().c_str());
  ASSERT_NE(caller, nullptr);
  EXPECT_TRUE(wait_for_status(caller, UBUS_STATUS_OK));
  stop_bus_thread();
}

// A stop that comes before the thread runs still ends it.
TEST_F(BusService, StopBeforeTheThreadStarts) {
  stop_bus_service();
  std::thread early(run_bus_service, daemon.socket().c_str(), nullptr);
  early.join();
  Reply reply;
  EXPECT_EQ(call_status(caller, &reply), UBUS_STATUS_NOT_FOUND);
}

}  // namespace
