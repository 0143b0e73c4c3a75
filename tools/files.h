// Files and standard streams: reading sources, and writing outputs that appear under their final
// name only once they are complete.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace slotpack::tool {

// A failure to report to the user: the text says what went wrong, the caller adds the file name.
class tool_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A byte buffer that grows on demand and is not cleared: it is always filled before it is read.
struct byte_buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;

    std::uint8_t* reserve(std::size_t size) {
        if (size > capacity) {
            data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            capacity = size;
        }
        return data.get();
    }
};

// A source file, or standard input for "-", read through a buffer so that small reads are cheap.
// Without `follow_link`, a symbolic link is refused.
class input_file {
public:
    explicit input_file(const std::string& path, bool follow_link = true);
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Reads up to `size` bytes; fewer only at the end of the input.
    std::size_t read(void* destination, std::size_t size);
    // Reads up to `size` bytes at `offset`; fewer only at the end of the input. A stream that
    // cannot seek only goes forward: it skips up to `offset`, and an earlier offset is an error.
    std::size_t read_at(std::uint64_t offset, void* destination, std::size_t size);

    // The whole file mapped into memory, read-only and valid as long as this object, or null
    // where it cannot be (not a regular file, empty, or refused by the system). A file that
    // shrinks while it is mapped raises SIGBUS where the lost part is read.
    const std::uint8_t* map();
    // Gives back the mapped pages well before `offset`, so that the process keeps a window of
    // the file, not all of it; a page read again is mapped again from the page cache.
    void unmap_before(std::uint64_t offset);
    // Whether the file still has the size that it had when opened.
    bool same_size() const;

    bool is_stdin() const { return fd_ == 0; }
    bool is_terminal() const;
    // A regular file has a size known in advance.
    bool is_regular() const { return S_ISREG(stat_.st_mode); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(stat_.st_size); }
    const struct stat& status() const { return stat_; }

private:
    std::size_t fill(std::uint8_t* destination, std::size_t size);
    std::size_t read_buffered(void* destination, std::size_t size);

    int fd_ = -1;
    struct stat stat_ {};
    byte_buffer buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t position_ = 0;  // bytes given by read()
    void* mapped_ = nullptr;
    std::uint64_t unmapped_ = 0;  // the mapped pages before this offset are given back
};

// Where output goes: standard output, a file, or nowhere (testing).
//
// A file is written under a temporary name in the same folder, and commit() gives it the final
// name: a hard link without `overwrite` (a rename where the file system has no links), a rename
// with it. Until then the final name is untouched; on destruction without commit, and on SIGINT,
// SIGTERM or SIGHUP, the temporary file is removed. Without `overwrite`, an existing file of the
// final name is an error, before anything is written and again at the link, which never
// replaces it.
class output_file {
public:
    static std::unique_ptr<output_file> standard_output();
    static std::unique_ptr<output_file> discard();
    // `source` gives the owner, group, permissions and times to copy, or null for a stream.
    static std::unique_ptr<output_file> create(const std::string& path, bool overwrite,
                                               const struct stat* source);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void write(const void* data, std::size_t size);
    // Makes the output final; with `durable`, its bytes reach the disk before it takes the final
    // name, and the name (its folder) after.
    void commit(bool durable);

    bool is_terminal() const;
    bool is_stdout() const { return fd_ == 1; }

private:
    output_file() = default;

    int fd_ = -1;
    std::string path_, temp_path_;
    bool overwrite_ = false;
    bool has_source_ = false;
    struct stat source_ {};
};

// Removes the temporary output file, if any, when SIGINT, SIGTERM or SIGHUP arrives, then lets
// the signal end the process as it would have.
void install_signal_cleanup();

// Whether the two paths name the same existing file.
bool same_file(const struct stat& a, const std::string& path);

}  // namespace slotpack::tool
