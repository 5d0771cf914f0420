/*
 * Turns the JSON trigger list of a service into Trigger values and later works out which commands
 * an event yields. parse_triggers drops entries it can't use, so evaluate_trigger meets only
 * entries with a type. That function compares the event type first and then lets run_rule descend
 * through the rule, asking condition_holds at each "if" and appending to one command list. Nothing
 * is executed here and no state is kept between calls; the delay is only stored.
 */
#include "triggers.h"

namespace procd {
namespace {

// json-c returns null for an index past the end, so a short array and a non-string item both read
// as the empty string.
std::string text_at(json_object *array, size_t index) {
  json_object *item = json_object_array_get_idx(array, index);
  return item && json_object_is_type(item, json_type_string) ? json_object_get_string(item)
                                                             : std::string();
}

bool is_array(json_object *value) { return value && json_object_is_type(value, json_type_array); }

// ["eq", FIELD, VALUE] and ["and", COND...]; anything else is false.
bool condition_holds(json_object *condition, json_object *data) {
  if (!is_array(condition)) return false;
  std::string op = text_at(condition, 0);
  size_t n = json_object_array_length(condition);
  if (op == "eq" && n == 3) {
    json_object *field;
    if (!data || !json_object_object_get_ex(data, text_at(condition, 1).c_str(), &field) || !field)
      return false;
    // json_object_get_string also renders values that are not strings, so a number 5 in the data
    // equals "5" in the rule.
    return std::string(json_object_get_string(field)) == text_at(condition, 2);
  }
  if (op == "and") {
    for (size_t i = 1; i < n; ++i)
      if (!condition_holds(json_object_array_get_idx(condition, i), data)) return false;
    // A bare ["and"] without conditions is false, not vacuously true.
    return n > 1;
  }
  return false;
}

void run_rule(json_object *rule, json_object *data, std::vector<std::vector<std::string>> *out) {
  if (!is_array(rule)) return;
  std::string op = text_at(rule, 0);
  size_t n = json_object_array_length(rule);
  if (op == "if" && n >= 3) {
    if (condition_holds(json_object_array_get_idx(rule, 1), data))
      run_rule(json_object_array_get_idx(rule, 2), data, out);
    else if (n >= 4)
      run_rule(json_object_array_get_idx(rule, 3), data, out);
  } else if (op == "run_script" && n >= 2) {
    std::vector<std::string> command;
    // A non-string argument becomes an empty word, which keeps the later arguments in their
    // positions.
    for (size_t i = 1; i < n; ++i) command.push_back(text_at(rule, i));
    out->push_back(command);
  }
}

}  // namespace

std::vector<Trigger> parse_triggers(json_object *array) {
  std::vector<Trigger> triggers;
  if (!is_array(array)) return triggers;
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    json_object *entry = json_object_array_get_idx(array, i);
    if (!is_array(entry) || json_object_array_length(entry) < 2) continue;
    Trigger trigger;
    trigger.event_type = text_at(entry, 0);
    trigger.rule = platform::json_ref(json_object_array_get_idx(entry, 1));
    // Null for a two-element entry, which leaves delay_ms at 0.
    json_object *delay = json_object_array_get_idx(entry, 2);
    if (delay) trigger.delay_ms = json_object_get_int(delay);
    if (!trigger.event_type.empty()) triggers.push_back(std::move(trigger));
  }
  return triggers;
}

std::vector<std::vector<std::string>> evaluate_trigger(const Trigger &trigger,
                                                       const std::string &event_type,
                                                       json_object *data) {
  std::vector<std::vector<std::string>> commands;
  const std::string &type = trigger.event_type;
  // For "interface.*" the first 10 characters are compared, so "interface." and "interface.update"
  // match while "interfac" does not. A lone "*" compares nothing and matches every type.
  bool matches =
      type == event_type || (!type.empty() && type.back() == '*' &&
                             event_type.compare(0, type.size() - 1, type, 0, type.size() - 1) == 0);
  if (matches) run_rule(trigger.rule.get(), data, &commands);
  return commands;
}

}  // namespace procd
