/* How the frame library's entry points are exported from a shared library. */
#ifndef SLOTPACK_FRAME_API_H
#define SLOTPACK_FRAME_API_H

#if defined(_WIN32) && defined(SLOTPACK_FRAME_BUILDING_SHARED)
#define SLOTPACK_FRAME_API __declspec(dllexport)
#elif defined(__GNUC__)
#define SLOTPACK_FRAME_API __attribute__((visibility("default")))
#else
#define SLOTPACK_FRAME_API
#endif

#endif
