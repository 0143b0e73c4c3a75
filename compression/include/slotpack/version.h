/* slotpack version, for C and C++: the version of the headers that a program was compiled with.
 * slotpack_version() and slotpack_version_number() (slotpack::version() and
 * slotpack::version_number() in C++) give the version of the library that it runs with. */
#ifndef SLOTPACK_VERSION_H
#define SLOTPACK_VERSION_H

#define SLOTPACK_VERSION_MAJOR 0
#define SLOTPACK_VERSION_MINOR 1
#define SLOTPACK_VERSION_PATCH 0
#define SLOTPACK_VERSION_STRING "0.1.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH: 0.1.0 is 100, 1.2.3 is 10203. */
#define SLOTPACK_VERSION_NUMBER \
    (SLOTPACK_VERSION_MAJOR * 10000 + SLOTPACK_VERSION_MINOR * 100 + SLOTPACK_VERSION_PATCH)

#endif
