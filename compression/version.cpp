// The library's own version, compiled in: what a program loaded, whatever headers it was built with.
#include <slotpack/block.h>
#include <slotpack/slotpack.h>

namespace slotpack {

const char* version() noexcept { return SLOTPACK_VERSION_STRING; }
unsigned version_number() noexcept { return SLOTPACK_VERSION_NUMBER; }

}  // namespace slotpack

extern "C" {
const char* slotpack_version(void) { return slotpack::version(); }
unsigned slotpack_version_number(void) { return slotpack::version_number(); }
}
