/*
 * Loads the UCI package and copies its options into the settings, using two tables that pair
 * option names with struct members. cfg_read_file owns the context and the package for the length
 * of the call and hands each matching section to set_uci_values. Range limits are not applied
 * here.
 */
#include "uci_config.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uci.h>

namespace {

const char package_name[] = "modbus-rtu-to-tcp";
const char section_type[] = "modbus_rtu_to_tcp";

struct number_option {
  const char *name;
  int gateway_settings::*field;
};
const number_option number_options[] = {
    {"ttyspeed", &gateway_settings::ttyspeed},     {"trxcntl", &gateway_settings::trxcntl},
    {"serverport", &gateway_settings::serverport}, {"maxconn", &gateway_settings::maxconn},
    {"maxtry", &gateway_settings::maxtry},         {"conntimeout", &gateway_settings::conntimeout},
    {"rqstpause", &gateway_settings::rqstpause},   {"respwait", &gateway_settings::respwait},
};

struct text_option {
  const char *name;
  char (gateway_settings::*field)[setting_text_size];
};
const text_option text_options[] = {
    {"ttyport", &gateway_settings::ttyport},           {"ttymode", &gateway_settings::ttymode},
    {"serveraddr", &gateway_settings::serveraddr},     {"logname", &gateway_settings::logname},
    {"trxcntl_file", &gateway_settings::trxcntl_file},
};

}  // namespace

int uci_number(const char *value) {
  if (!value || !value[0]) return 0;
  char *end = nullptr;
  errno = 0;
  long number = strtol(value, &end, 0);
  // A long can be wider than an int, so the range is compared too; where both are the same size,
  // ERANGE is the only sign of overflow.
  if (*end != 0 || errno == ERANGE || number < INT_MIN || number > INT_MAX) return 0;
  return static_cast<int>(number);
}

void set_uci_values(gateway_settings *settings, uci_context *ctx, uci_section *section) {
  // An absent number overwrites what was there: a section without serverport turns the default 502
  // into 0. Absent texts keep their earlier value.
  for (const number_option &option : number_options)
    settings->*option.field = uci_number(uci_lookup_option_string(ctx, section, option.name));
  for (const text_option &option : text_options) {
    const char *value = uci_lookup_option_string(ctx, section, option.name);
    if (value) snprintf(settings->*option.field, setting_text_size, "%s", value);
  }
}

int cfg_read_file(gateway_settings *settings, const char *confdir) {
  uci_context *ctx = uci_alloc_context();
  uci_package *package = nullptr;
  if (!ctx || uci_set_confdir(ctx, confdir) != UCI_OK ||
      uci_load(ctx, package_name, &package) != UCI_OK) {
    printf("\nError getting configuration file\n");
    fflush(stdout);
    uci_free_context(ctx);
    return -1;
  }
  uci_element *element;
  uci_foreach_element(&package->sections, element) {
    uci_section *section = uci_to_section(element);
    if (strcmp(section->type, section_type) == 0) set_uci_values(settings, ctx, section);
  }
  // The texts were copied with snprintf, so the settings keep no pointer into the package being
  // freed.
  uci_unload(ctx, package);
  uci_free_context(ctx);
  return 0;
}
