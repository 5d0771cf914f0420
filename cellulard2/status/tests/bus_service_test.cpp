// The bus thread against a private bus daemon.
#include <gtest/gtest.h>
#include <ubus/client.h>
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

// Calls the method before, during and after the service's life, so the ok in the middle can only
// come from run_bus_service on this private daemon.
TEST(BusService, ServesCellularStatusAndIsNotFoundWithoutIt) {
  BusDaemon daemon;
  std::string modem_table = "/tmp/cellular_bus_modems.json";
  std::ofstream(modem_table) << "{\"LTE1\":{\"product\":\"Not Found\"},\"LTE2\":{\"at\":\"ttyUSB4\",\"product\":\"EC200T\"}}";
  // LTE1 has no "at" member, so one row, LTE2, is in use.
  ASSERT_EQ(status_table_init(modem_table.c_str()), 1);
  unlink(modem_table.c_str());

  ubus::Status status;
  auto caller = ubus::connect(daemon.socket(), &status);
  ASSERT_TRUE(caller) << ubus::status_text(status);
  json_object *reply = nullptr;
  EXPECT_EQ(caller->invoke("cellular", "status", nullptr, &reply, 2000), ubus::Status::not_found);

  std::atomic<bool> ready{false};
  // The thread gets a bare pointer into the daemon fixture's string, which stays valid because the
  // thread is joined before the fixture is destroyed.
  std::thread bus(run_bus_service, daemon.socket().c_str(), &ready);
  // Waits up to about 3 s, 300 steps of 10 ms; calling earlier could still give not_found.
  for (int i = 0; i < 300 && !ready; i++) usleep(10 * 1000);
  ASSERT_TRUE(ready);

  ASSERT_EQ(caller->invoke("cellular", "status", nullptr, &reply, 2000), ubus::Status::ok);
  ASSERT_NE(reply, nullptr);
  // The reply's single member holds the rows as JSON text, not as a nested array.
  EXPECT_EQ(json_object_object_length(reply), 1);
  json_object *message;
  ASSERT_TRUE(json_object_object_get_ex(reply, "message", &message));
  ASSERT_TRUE(json_object_is_type(message, json_type_string));
  EXPECT_STREQ(json_object_get_string(message),
               "[{\"imei\":\"\",\"rssi\":0,\"net_type\":\"\",\"registration\":\"\",\"registration_code\":0,"
               "\"data_connectivity\":\"\",\"roaming\":\"\",\"plmn_description\":\"\",\"plmn_code\":\"\","
               "\"device\":\"LTE2\",\"port\":\"/dev/ttyUSB4\",\"band\":\"\",\"sim_status\":\"\"}]");
  json_object_put(reply);

  stop_bus_service();
  bus.join();
  // The daemon drops the object once it sees the connection close.
  status = ubus::Status::ok;
  // Polls, since the removal is not immediate; reply is reset each round so that json_object_put
  // never releases an object twice.
  for (int i = 0; i < 100 && status != ubus::Status::not_found; i++) {
    reply = nullptr;
    status = caller->invoke("cellular", "status", nullptr, &reply, 500);
    json_object_put(reply);
    if (status != ubus::Status::not_found) usleep(10 * 1000);
  }
  EXPECT_EQ(status, ubus::Status::not_found);
}

}  // namespace
