// Test provider: serves object NAME (default "test") on the bus at SOCKET
// until the bus goes away or it is killed.
//   echo {...}        replies with its arguments
//   status {"code":N} fails with status N (its reply data must be dropped)
//   nothing           succeeds without data
//   empty             replies with an empty object
//   types {...}       replies with the JSON type name of each argument
//   slow {"ms":N}     replies {"done":true} after N milliseconds
#include "ubus/client.h"

#include <chrono>
#include <cstdio>
#include <thread>

using ubus::Status;

namespace {

int member_int(json_object *args, const char *key) {
  json_object *v = nullptr;
  json_object_object_get_ex(args, key, &v);
  return json_object_get_int(v);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "Usage: %s SOCKET [NAME]\n", argv[0]);
    return 1;
  }
  auto conn = ubus::connect(argv[1]);
  if (!conn) {
    fprintf(stderr, "Failed to connect to ubus\n");
    return 1;
  }
  std::vector<ubus::Method> methods = {
      {"echo",
       [](const std::string &, json_object *args, json_object **reply) {
         *reply = json_object_get(args);
         return Status::ok;
       },
       {{"message", ubus::ArgType::string}}},
      {"status",
       [](const std::string &, json_object *args, json_object **reply) {
         *reply = json_tokener_parse(R"({"ignored":true})");
         return static_cast<Status>(member_int(args, "code"));
       },
       {{"code", ubus::ArgType::int32}}},
      {"nothing", [](const std::string &, json_object *, json_object **) { return Status::ok; }},
      {"types",
       [](const std::string &, json_object *args, json_object **reply) {
         *reply = json_object_new_object();
         json_object_object_foreach(args, key, value) {
           json_object_object_add(
               *reply, key, json_object_new_string(json_type_to_name(json_object_get_type(value))));
         }
         return Status::ok;
       }},
      {"empty",
       [](const std::string &, json_object *, json_object **reply) {
         *reply = json_object_new_object();
         return Status::ok;
       }},
      {"slow",
       [](const std::string &, json_object *args, json_object **reply) {
         std::this_thread::sleep_for(std::chrono::milliseconds(member_int(args, "ms")));
         *reply = json_tokener_parse(R"({"done":true})");
         return Status::ok;
       },
       {{"ms", ubus::ArgType::int32},
        {"flags", ubus::ArgType::array},
        {"opts", ubus::ArgType::table},
        {"on", ubus::ArgType::boolean},
        {"ratio", ubus::ArgType::double_value}}},
  };
  Status s = conn->add_object(argc > 2 ? argv[2] : "test", std::move(methods));
  if (s != Status::ok) {
    fprintf(stderr, "Failed to add object: %s\n", ubus::status_text(s));
    return 1;
  }
  return conn->serve() == Status::ok ? 0 : 1;
}
