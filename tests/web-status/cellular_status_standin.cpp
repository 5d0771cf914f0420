// Stand-in for the cellular daemon's bus object in the status page tests:
// serves `cellular` `status` with the JSON object held in a file, read
// afresh at every call, so a test changes the reply by rewriting the file.
// A missing file or one that holds no JSON object makes the call fail;
// the test ends the tool with a signal.
#include <ubus/client.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

ubus::Status reply_from_file(const std::string &path, json_object **reply) {
  std::ifstream in(path);
  if (!in) return ubus::Status::no_data;
  std::stringstream text;
  text << in.rdbuf();
  json_object *parsed = json_tokener_parse(text.str().c_str());
  if (!parsed || !json_object_is_type(parsed, json_type_object)) {
    if (parsed) json_object_put(parsed);
    return ubus::Status::unknown_error;
  }
  *reply = parsed;
  return ubus::Status::ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s REPLY-FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  ubus::Status status = ubus::Status::ok;
  auto bus = ubus::connect(ubus::default_socket, &status);
  if (!bus) {
    std::fprintf(stderr, "cannot connect to the bus: %s\n", ubus::status_text(status));
    return 1;
  }
  status = bus->add_object(
      "cellular", {{"status", [&path](const std::string &, json_object *, json_object **reply) {
                      return reply_from_file(path, reply);
                    }}});
  if (status != ubus::Status::ok) {
    std::fprintf(stderr, "cannot add object cellular: %s\n", ubus::status_text(status));
    return 1;
  }
  std::printf("serving cellular status from %s\n", path.c_str());
  std::fflush(stdout);
  bus->serve();
  return 0;
}
