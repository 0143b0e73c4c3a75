// The file operations on POSIX systems, with the outcomes of their Win32 counterparts where
// the two differ: a directory can neither be opened as a file to read nor created over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file.h"

namespace bitconv {

bool is_open(file f) noexcept { return f.descriptor >= 0; }

file open_for_reading(const char* name) noexcept {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {-1};
    // open() accepts a directory for reading; CreateFileA does not.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return {-1};
    }
    return {fd};
}

file create_for_writing(const char* name) noexcept {
    // Opening a directory for writing fails with EISDIR, as CreateFileA fails on one.
    return {::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
}

bool read_file(file f, void* buffer, std::size_t capacity, std::size_t& count) noexcept {
    ssize_t got;
    do {
        got = ::read(f.descriptor, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    count = got < 0 ? 0 : static_cast<std::size_t>(got);
    return got >= 0;
}

bool append_file(file f, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const char*>(data);
    while (size != 0) {
        const ssize_t written = ::write(f.descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close_file(file f) noexcept { return ::close(f.descriptor) == 0; }

}  // namespace bitconv
