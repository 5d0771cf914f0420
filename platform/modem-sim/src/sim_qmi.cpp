#include "sim_qmi.h"

#include <json-c/json.h>

#include <cstring>

namespace {

std::string text_member(json_object *object, const char *name) {
  json_object *value = nullptr;
  if (!json_object_object_get_ex(object, name, &value) || !json_object_is_type(value, json_type_string)) return "";
  return json_object_get_string(value);
}

std::string dump(json_object *object) {
  std::string text = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN);
  json_object_put(object);
  return text;
}

std::string failure(const std::string &text) {
  json_object *answer = json_object_new_object();
  json_object_object_add(answer, "error", json_object_new_string(text.c_str()));
  return dump(answer);
}

void add_text(json_object *object, const char *name, const char *value) {
  json_object_object_add(object, name, json_object_new_string(value));
}

std::string pin_status(const sim_answers *answers, const sim_qmi *state) {
  json_object *answer = json_object_new_object();
  const char *status = !answers->pin[0] ? "disabled" : state->pin_entered ? "verified" : "not_verified";
  add_text(answer, "pin1_status", status);
  json_object_object_add(answer, "pin1_verify_tries", json_object_new_int(state->pin_tries));
  return dump(answer);
}

std::string verify_pin(const sim_answers *answers, sim_qmi *state, const std::string &pin) {
  if (!answers->pin[0] || state->pin_entered) return failure("No effect");
  if (state->pin_tries == 0) return failure("PIN blocked");
  if (pin != answers->pin) {
    state->pin_tries--;
    return failure("Incorrect PIN");
  }
  state->pin_entered = true;
  state->pin_tries = 3;
  return "{}";
}

std::string start_network(const sim_answers *answers, sim_qmi *state, json_object *request) {
  if (answers->pin[0] && !state->pin_entered) return failure("Call failed");
  if (state->session_handle) return failure("No effect");
  state->apn = text_member(request, "apn");
  state->session_handle = 0x5a5a0001;
  json_object *answer = json_object_new_object();
  json_object_object_add(answer, "handle", json_object_new_int(state->session_handle));
  return dump(answer);
}

std::string current_settings(const sim_qmi *state) {
  if (!state->session_handle) return failure("Out of call");
  json_object *ipv4 = json_object_new_object();
  add_text(ipv4, "ip", "10.64.77.18");
  add_text(ipv4, "subnet", "255.255.255.252");
  add_text(ipv4, "gateway", "10.64.77.17");
  add_text(ipv4, "dns1", "10.74.210.210");
  add_text(ipv4, "dns2", "10.74.210.211");
  json_object *answer = json_object_new_object();
  json_object_object_add(answer, "ipv4", ipv4);
  return dump(answer);
}

}  // namespace

std::string sim_qmi_respond(const sim_answers *answers, sim_qmi *state, const std::string &line) {
  json_object *request = json_tokener_parse(line.c_str());
  if (!request || !json_object_is_type(request, json_type_object)) {
    json_object_put(request);
    return failure("Malformed request");
  }
  std::string name = text_member(request, "request");
  std::string key = "qmi " + name;
  const char *refusal = sim_answers_override(answers, key.c_str());
  std::string answer;
  if (answers->state != sim_normal) answer = "";
  else if (refusal) answer = failure(refusal);
  else if (name == "get-pin-status") answer = pin_status(answers, state);
  else if (name == "verify-pin1") answer = verify_pin(answers, state, text_member(request, "pin"));
  else if (name == "get-client-id")
    answer = text_member(request, "service") == "wds"
                 ? "{\"client_id\":" + std::to_string(state->next_client_id++) + "}"
                 : failure("Unsupported service");
  else if (name == "release-client-id") answer = "{}";
  else if (name == "start-network") answer = start_network(answers, state, request);
  else if (name == "stop-network") {
    state->session_handle = 0;
    answer = "{}";
  } else if (name == "get-data-status")
    answer = state->session_handle ? "{\"status\":\"connected\"}" : "{\"status\":\"disconnected\"}";
  else if (name == "get-current-settings") answer = current_settings(state);
  else answer = failure("Unknown request");
  json_object_put(request);
  return answer;
}
