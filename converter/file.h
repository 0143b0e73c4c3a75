// The converter's few file operations, over the platform's own calls: file_win32.cpp on
// Windows, file_posix.cpp elsewhere. Names are relative to the current directory.
#pragma once

#include <cstddef>

namespace bitconv {

// An open file, or none when an open or create failed.
struct file {
#ifdef _WIN32
    void* handle;  // a HANDLE; INVALID_HANDLE_VALUE for none
#else
    int descriptor;  // -1 for none
#endif
};

bool is_open(file f) noexcept;

// Opens an existing file for reading, shared with other readers only. A directory is not a
// file and cannot be opened.
file open_for_reading(const char* name) noexcept;

// Creates a file for writing, shared with readers only, or empties the one that exists. Fails
// where a directory has the name.
file create_for_writing(const char* name) noexcept;

// Reads up to `capacity` bytes into `buffer` and sets `count` to the number read, 0 at the end
// of the file. Returns false when the read fails.
bool read_file(file f, void* buffer, std::size_t capacity, std::size_t& count) noexcept;

// Writes all `size` bytes at the file's end. Returns false when any of them cannot be written.
bool append_file(file f, const void* data, std::size_t size) noexcept;

// Closes the file. Returns false when the system reports a failure, which for a file being
// written can mean that bytes written earlier did not reach it.
bool close_file(file f) noexcept;

}  // namespace bitconv
