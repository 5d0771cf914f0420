/*
 * Turns one line of JSON request into one line of JSON answer. The request is parsed, its name
 * picks a branch, and small builders produce the text, a failure being an object with one "error"
 * member. The answers file supplies the PIN and the forced refusals, while sim_qmi carries what
 * must last between requests. Entering the PIN opens the way for start-network, and the session
 * handle it sets decides what the data status and settings requests answer.
 */
#include "sim_qmi.h"

#include <platform/json.h>

#include <cstring>

namespace {

// json-c owns the text it returns and frees it with the object, so it is copied into a string
// here.
std::string dump(const platform::JsonPtr &object) {
  return json_object_to_json_string_ext(object.get(), JSON_C_TO_STRING_PLAIN);
}

std::string failure(const std::string &text) {
  platform::JsonPtr answer(json_object_new_object());
  json_object_object_add(answer.get(), "error", json_object_new_string(text.c_str()));
  return dump(answer);
}

void add_text(json_object *object, const char *name, const char *value) {
  json_object_object_add(object, name, json_object_new_string(value));
}

std::string pin_status(const sim_answers *answers, const sim_qmi *state) {
  platform::JsonPtr answer(json_object_new_object());
  // An empty PIN in the answers means "disabled", whatever the state holds.
  const char *status = !answers->pin[0]     ? "disabled"
                       : state->pin_entered ? "verified"
                                            : "not_verified";
  add_text(answer.get(), "pin1_status", status);
  json_object_object_add(answer.get(), "pin1_verify_tries", json_object_new_int(state->pin_tries));
  return dump(answer);
}

std::string verify_pin(const sim_answers *answers, sim_qmi *state, const std::string &pin) {
  // Tested before the tries, so a needless attempt costs none.
  if (!answers->pin[0] || state->pin_entered) return failure("No effect");
  if (state->pin_tries == 0) return failure("PIN blocked");
  if (pin != answers->pin) {
    // Wrong PINs take the counter from 3 through 2 and 1 to 0; after that even the right PIN is
    // answered with "PIN blocked".
    state->pin_tries--;
    return failure("Incorrect PIN");
  }
  state->pin_entered = true;
  state->pin_tries = 3;
  return "{}";
}

std::string start_network(const sim_answers *answers, sim_qmi *state, json_object *request) {
  if (answers->pin[0] && !state->pin_entered) return failure("Call failed");
  // A second start is refused before the running session's apn and handle are touched.
  if (state->session_handle) return failure("No effect");
  state->apn = platform::string_member(request, "apn");
  // Must be nonzero, since 0 stands for no session, and must fit a signed int.
  state->session_handle = 0x5a5a0001;
  platform::JsonPtr answer(json_object_new_object());
  json_object_object_add(answer.get(), "handle", json_object_new_int(state->session_handle));
  return dump(answer);
}

std::string current_settings(const sim_qmi *state) {
  if (!state->session_handle) return failure("Out of call");
  platform::JsonPtr answer(json_object_new_object());
  json_object *ipv4 = json_object_new_object();
  // The answer now owns ipv4 and frees it; the members added below still land in it.
  json_object_object_add(answer.get(), "ipv4", ipv4);
  add_text(ipv4, "ip", "10.64.77.18");
  add_text(ipv4, "subnet", "255.255.255.252");
  add_text(ipv4, "gateway", "10.64.77.17");
  add_text(ipv4, "dns1", "10.74.210.210");
  add_text(ipv4, "dns2", "10.74.210.211");
  return dump(answer);
}

}  // namespace

std::string sim_qmi_respond(const sim_answers *answers, sim_qmi *state, const std::string &line) {
  platform::JsonPtr parsed(json_tokener_parse(line.c_str()));
  json_object *request = parsed.get();
  if (!request || !json_object_is_type(request, json_type_object))
    return failure("Malformed request");
  std::string name = platform::string_member(request, "request");
  std::string key = "qmi " + name;
  // Looked up before the name is dispatched, so an answers line can refuse a request that would
  // otherwise change the state.
  const char *refusal = sim_answers_override(answers, key.c_str());
  std::string answer;
  if (answers->state != sim_normal)
    answer = "";
  else if (refusal)
    answer = failure(refusal);
  else if (name == "get-pin-status")
    answer = pin_status(answers, state);
  else if (name == "verify-pin1")
    answer = verify_pin(answers, state, platform::string_member(request, "pin"));
  else if (name == "get-client-id")
    answer = platform::string_member(request, "service") == "wds"
                 ? "{\"client_id\":" + std::to_string(state->next_client_id++) + "}"
                 : failure("Unsupported service");
  else if (name == "release-client-id")
    answer = "{}";
  else if (name == "start-network")
    answer = start_network(answers, state, request);
  else if (name == "stop-network") {
    // The handle in the request is not compared, and stopping without a session succeeds too.
    state->session_handle = 0;
    answer = "{}";
  } else if (name == "get-data-status")
    answer = state->session_handle ? "{\"status\":\"connected\"}" : "{\"status\":\"disconnected\"}";
  else if (name == "get-current-settings")
    answer = current_settings(state);
  else
    answer = failure("Unknown request");
  return answer;
}
