/* Small helpers the router's C library headers offer beside their own
 * interfaces. */
#pragma once

#ifndef ARRAY_SIZE
/* Number of elements of an array (not of a pointer). */
#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))
#endif
