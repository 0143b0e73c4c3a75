// The frame library's own version, compiled in: what a program loaded, whatever headers it was
// built with.
#include <slotpack/frame.h>
#include <slotpack/slotpack_frame.h>

namespace slotpack {

const char* frame_version() noexcept { return SLOTPACK_VERSION_STRING; }
unsigned frame_version_number() noexcept { return SLOTPACK_VERSION_NUMBER; }

}  // namespace slotpack

extern "C" {
const char* slotpack_frame_version(void) { return slotpack::frame_version(); }
unsigned slotpack_frame_version_number(void) { return slotpack::frame_version_number(); }
}
