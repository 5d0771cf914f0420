// Turns an object's table of (bus name, member function) pairs into the
// method list the bus serves, each entry calling that member of `object`.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ubus/client.h"

namespace rpcd {

template <typename Object>
using MemberHandler = ubus::Status (Object::*)(json_object *args, json_object **reply);

template <typename Object>
std::vector<ubus::Method> bind_methods(
    Object *object, std::initializer_list<std::pair<const char *, MemberHandler<Object>>> table) {
  std::vector<ubus::Method> methods;
  for (const auto &entry : table) {
    MemberHandler<Object> handler = entry.second;
    methods.push_back({entry.first, [object, handler](const std::string &, json_object *args,
                                                      json_object **reply) {
                         return (object->*handler)(args, reply);
                       }});
  }
  return methods;
}

}  // namespace rpcd
