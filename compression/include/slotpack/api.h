/* How slotpack's entry points are exported from a shared library. */
#ifndef SLOTPACK_API_H
#define SLOTPACK_API_H

#if defined(_WIN32) && defined(SLOTPACK_BUILDING_SHARED)
#define SLOTPACK_API __declspec(dllexport)
#elif defined(__GNUC__)
#define SLOTPACK_API __attribute__((visibility("default")))
#else
#define SLOTPACK_API
#endif

#endif
