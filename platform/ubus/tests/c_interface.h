// An object and a helper written in C (c_interface.c).
#pragma once

#include <libubus.h>

#ifdef __cplusplus
extern "C" {
#endif

// "c-object" with the method "count": replies {"members": N}, the number
// of arguments it got.
extern struct ubus_object c_interface_object;
int c_interface_count_members(struct blob_attr *table);

#ifdef __cplusplus
}
#endif
