#include "engine_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace {

// Works in place; memmove is needed because source and target overlap.
void trim(char *text) {
  char *start = text;
  while (*start == ' ' || *start == '\t') start++;
  size_t length = strlen(start);
  while (length && strchr(" \t\r\n", start[length - 1])) length--;
  memmove(text, start, length);
  text[length] = '\0';
}

bool copy_value(char *out, size_t capacity, const char *value, const char *key, int line) {
  if (strlen(value) >= capacity) {
    log_line("configuration line %d: value of %s is too long (at most %zu characters)", line, key,
             capacity - 1);
    return false;
  }
  snprintf(out, capacity, "%s", value);
  return true;
}

bool parse_delay(const char *value, int line, int *out) {
  char *end;
  long seconds = strtol(value, &end, 10);
  if (!*value || *end || seconds < 1 || seconds > 3600) {
    log_line("configuration line %d: delaytime must be 1 to 3600 seconds", line);
    return false;
  }
  *out = static_cast<int>(seconds);
  return true;
}

engine_modem *find_modem(engine_settings *settings, const char *name) {
  for (int i = 0; i < settings->modem_count; i++)
    if (strcmp(settings->modems[i].name, name) == 0) return &settings->modems[i];
  return nullptr;
}

// "devices = LTE1,LTE2": the modems, in order.
bool parse_devices(engine_settings *settings, const char *value, int line) {
  char list[256];
  if (!copy_value(list, sizeof list, value, "devices", line)) return false;
  settings->modem_count = 0;
  for (char *save, *name = strtok_r(list, ",", &save); name; name = strtok_r(nullptr, ",", &save)) {
    trim(name);
    if (!*name) continue;
    if (settings->modem_count == engine_max_modems) {
      log_line("configuration line %d: more than %d modems", line, engine_max_modems);
      return false;
    }
    engine_modem *modem = &settings->modems[settings->modem_count++];
    if (!copy_value(modem->name, sizeof modem->name, name, "a modem name", line)) return false;
    modem->device[0] = '\0';
    modem->delaytime = -1;
  }
  return true;
}

}  // namespace

int modem_delaytime(const engine_settings *settings, const engine_modem *modem) {
  return modem->delaytime > 0 ? modem->delaytime : settings->delaytime;
}

settings_result read_engine_settings(const char *path, engine_settings *settings) {
  memset(settings, 0, sizeof *settings);
  settings->delaytime = engine_default_delaytime;
  FILE *file = fopen(path, "r");
  if (!file) {
    log_line("cannot read configuration %s", path);
    return settings_unreadable;
  }
  // Sections may come before or after "devices": collect them by name.
  struct section_value {
    char section[32], key[32], value[256];
    int line;
  };
  static section_value pending[64];
  int pending_count = 0, line_number = 0;
  bool ok = true;
  char line[512], section[32] = "";
  while (ok && fgets(line, sizeof line, file)) {
    line_number++;
    if (!strchr(line, '\n') && !feof(file)) {
      log_line("configuration line %d is too long", line_number);
      ok = false;
      break;
    }
    trim(line);
    if (!line[0] || line[0] == '#') continue;
    if (line[0] == '[') {
      char *close = strchr(line, ']');
      if (!close) {
        log_line("configuration line %d: section name without ']'", line_number);
        ok = false;
        break;
      }
      *close = '\0';
      ok = copy_value(section, sizeof section, line + 1, "a section name", line_number);
      trim(section);
      continue;
    }
    char *equals = strchr(line, '=');
    if (!equals) {
      log_line("configuration line %d: expected key = value", line_number);
      ok = false;
      break;
    }
    *equals = '\0';
    char *key = line, *value = equals + 1;
    trim(key);
    trim(value);
    if (!section[0] || strcmp(section, "default") == 0) {
      if (strcmp(key, "devices") == 0)
        ok = parse_devices(settings, value, line_number);
      else if (strcmp(key, "delaytime") == 0)
        ok = parse_delay(value, line_number, &settings->delaytime);
      continue;
    }
    if (strcmp(key, "device") != 0 && strcmp(key, "delaytime") != 0) continue;
    if (pending_count == 64) continue;
    section_value *entry = &pending[pending_count++];
    entry->line = line_number;
    snprintf(entry->section, sizeof entry->section, "%s", section);
    snprintf(entry->key, sizeof entry->key, "%s",
             strcmp(key, "device") == 0 ? "device" : "delaytime");
    ok = copy_value(entry->value, sizeof entry->value, value, key, line_number);
  }
  fclose(file);
  for (int i = 0; ok && i < pending_count; i++) {
    engine_modem *modem = find_modem(settings, pending[i].section);
    if (!modem) continue;  // a section for a modem not in use
    if (strcmp(pending[i].key, "device") == 0)
      ok = copy_value(modem->device, sizeof modem->device, pending[i].value, "device",
                      pending[i].line);
    else
      ok = parse_delay(pending[i].value, pending[i].line, &modem->delaytime);
  }
  for (int i = 0; ok && i < settings->modem_count; i++) {
    if (!settings->modems[i].device[0]) {
      log_line("configuration: modem %s has no device", settings->modems[i].name);
      ok = false;
    }
  }
  return ok ? settings_ok : settings_invalid;
}
