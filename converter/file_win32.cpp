// The file operations on Win32.
#include <windows.h>

#include "file.h"

namespace bitconv {

namespace {

// Each ReadFile and WriteFile call moves at most this much, well inside a DWORD.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

HANDLE native(file f) noexcept { return static_cast<HANDLE>(f.handle); }

}  // namespace

bool is_open(file f) noexcept { return native(f) != INVALID_HANDLE_VALUE; }

file open_for_reading(const char* name) noexcept {
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileA refuses a directory, so no check after
    // opening is needed here.
    return {CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr)};
}

file create_for_writing(const char* name) noexcept {
    return {CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)};
}

bool read_file(file f, void* buffer, std::size_t capacity, std::size_t& count) noexcept {
    // Because of this cap a count below `capacity` does not mean the end of the file; for a
    // nonzero capacity, success with a count of 0 does.
    const auto want = static_cast<DWORD>(capacity < max_transfer ? capacity : max_transfer);
    DWORD got = 0;
    const BOOL ok = ReadFile(native(f), buffer, want, &got, nullptr);
    count = got;
    return ok != FALSE;
}

// Nothing seeks to the end: the file pointer starts at 0 in a newly emptied file and moves on with
// each write.
bool append_file(file f, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const char*>(data);
    while (size != 0) {
        // 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const auto want = static_cast<DWORD>(size < max_transfer ? size : max_transfer);
        DWORD written = 0;
        // A write that moves nothing counts as a failure, or the loop could repeat forever.
        if (!WriteFile(native(f), bytes, want, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool close_file(file f) noexcept { return CloseHandle(native(f)) != FALSE; }

}  // namespace bitconv
