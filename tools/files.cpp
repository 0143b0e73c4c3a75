#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace slotpack::tool {
namespace {

constexpr std::size_t READ_BUFFER_SIZE = std::size_t{256} << 10;

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The temporary file that a signal must remove. One output is open at a time; the name is kept in
// a fixed array, since a signal handler may only read memory that stays put.
char cleanup_path[PATH_MAX];
volatile sig_atomic_t cleanup_armed = 0;

void on_signal(int signal_number) {
    if (cleanup_armed) unlink(cleanup_path);
    if (signal_number == SIGBUS) {
        static const char note[] = "slotpack: an input file shrank while it was read\n";
        [[maybe_unused]] const auto ignored = ::write(2, note, sizeof note - 1);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Blocks the cleanup signals while the temporary name and the file come and go together.
class signal_guard {
public:
    signal_guard() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~signal_guard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// The folder part of `path`, with its final '/', or nothing for a name in the current folder.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name to write `path` under until it is complete: the final name hidden and marked, and
// shortened where the marks would take it past the file system's limit on a name or the limit on
// a path, so that the temporary name fits wherever the final one fits.
std::string temporary_path(const std::string& path) {
    constexpr std::size_t MARKS = sizeof "." - 1 + sizeof ".tmp-XXXXXX" - 1;
    const std::string folder = folder_of(path);
    const std::string base = path.substr(folder.size());
    const long name_limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const std::size_t name_max = name_limit > 0 ? static_cast<std::size_t>(name_limit) : NAME_MAX;
    constexpr std::size_t path_max = PATH_MAX;  // with the terminating zero
    if (name_max <= MARKS || folder.size() + MARKS >= path_max)
        throw tool_error("output name too long");
    std::size_t keep =
        std::min({base.size(), name_max - MARKS, path_max - 1 - MARKS - folder.size()});
    while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;  // whole UTF-8
    return folder + "." + base.substr(0, keep) + ".tmp-XXXXXX";
}

}  // namespace

input_file::input_file(const std::string& path, bool follow_link) {
    if (path == "-") {
        fd_ = 0;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
        struct stat link;
        if (fd_ < 0 && errno == ELOOP && !follow_link && lstat(path.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode))
            throw tool_error("is a symbolic link (use -f to follow it)");
        if (fd_ < 0) throw tool_error(system_error("cannot open"));
    }
    if (fstat(fd_, &stat_) != 0) throw tool_error(system_error("cannot read"));
    if (S_ISDIR(stat_.st_mode)) throw tool_error("is a directory");
}

input_file::~input_file() {
    if (mapped_ != nullptr) munmap(mapped_, static_cast<std::size_t>(stat_.st_size));
    if (fd_ > 0) ::close(fd_);
}

const std::uint8_t* input_file::map() {
    if (mapped_ == nullptr && is_regular() && stat_.st_size > 0 &&
        static_cast<std::uint64_t>(stat_.st_size) <= SIZE_MAX) {
        void* p = mmap(nullptr, static_cast<std::size_t>(stat_.st_size), PROT_READ, MAP_PRIVATE,
                       fd_, 0);
        if (p != MAP_FAILED) {
            madvise(p, static_cast<std::size_t>(stat_.st_size), MADV_SEQUENTIAL);
            mapped_ = p;
        }
    }
    return static_cast<const std::uint8_t*>(mapped_);
}

void input_file::unmap_before(std::uint64_t offset) {
    // In steps of 64 MiB, and as far behind: the workers may still read what was taken lately.
    constexpr std::uint64_t STEP = std::uint64_t{64} << 20;
    if (mapped_ == nullptr || offset < unmapped_ + 2 * STEP) return;
    const std::uint64_t to = (offset - STEP) / STEP * STEP;
    madvise(static_cast<std::uint8_t*>(mapped_) + unmapped_, to - unmapped_, MADV_DONTNEED);
    unmapped_ = to;
}

bool input_file::same_size() const {
    struct stat now;
    return fstat(fd_, &now) == 0 && now.st_size == stat_.st_size;
}

bool input_file::is_terminal() const { return isatty(fd_) == 1; }

std::size_t input_file::fill(std::uint8_t* destination, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, destination + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw tool_error(system_error("read error"));
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t input_file::read_at(std::uint64_t offset, void* destination, std::size_t size) {
    if (is_regular()) {
        auto* out = static_cast<std::uint8_t*>(destination);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got =
                ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                throw tool_error(system_error("read error"));
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    if (offset < position_) throw tool_error("read error: cannot seek back in a stream");
    std::uint8_t skip[4096];
    while (position_ < offset) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - position_));
        if (read(skip, n) < n) return 0;
    }
    return read(destination, size);
}

std::size_t input_file::read(void* destination, std::size_t size) {
    const std::size_t done = read_buffered(destination, size);
    position_ += done;
    return done;
}

std::size_t input_file::read_buffered(void* destination, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = std::min(size, end_ - begin_);
    if (done > 0) std::memcpy(out, buffer_.data.get() + begin_, done);
    begin_ += done;
    if (done == size) return done;
    // The buffer is empty now. Large reads go straight to the destination.
    if (size - done >= READ_BUFFER_SIZE) return done + fill(out + done, size - done);
    std::uint8_t* buffer = buffer_.reserve(READ_BUFFER_SIZE);
    end_ = fill(buffer, READ_BUFFER_SIZE);  // full, or all that is left
    begin_ = std::min(size - done, end_);
    std::memcpy(out + done, buffer, begin_);
    done += begin_;
    return done;
}

std::unique_ptr<output_file> output_file::standard_output() {
    std::unique_ptr<output_file> out(new output_file);
    out->fd_ = 1;
    return out;
}

std::unique_ptr<output_file> output_file::discard() {
    return std::unique_ptr<output_file>(new output_file);
}

std::unique_ptr<output_file> output_file::create(const std::string& path, bool overwrite,
                                                 const struct stat* source) {
    // A name that cannot be looked up (too long, a missing folder) cannot be created either:
    // better said before the work than after it.
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) {
        if (!overwrite) throw tool_error(path + " already exists (use -f to overwrite)");
    } else if (errno != ENOENT) {
        throw tool_error(system_error(("cannot create " + path).c_str()));
    }

    std::unique_ptr<output_file> out(new output_file);
    out->path_ = path;
    out->overwrite_ = overwrite;
    if (source != nullptr) {
        out->has_source_ = true;
        out->source_ = *source;
    }
    std::string temp = temporary_path(path);

    {
        signal_guard guard;
        out->fd_ = mkstemp(temp.data());
        if (out->fd_ < 0) throw tool_error(system_error(("cannot create " + path).c_str()));
        out->temp_path_ = temp;
        std::memcpy(cleanup_path, temp.c_str(), temp.size() + 1);
        cleanup_armed = 1;
    }
    fcntl(out->fd_, F_SETFD, FD_CLOEXEC);
    return out;
}

output_file::~output_file() {
    if (fd_ > 1) ::close(fd_);
    if (!temp_path_.empty()) {
        signal_guard guard;
        unlink(temp_path_.c_str());
        cleanup_armed = 0;
    }
}

bool output_file::is_terminal() const { return fd_ >= 0 && isatty(fd_) == 1; }

void output_file::write(const void* data, std::size_t size) {
    if (fd_ < 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw tool_error(system_error("write error"));
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void output_file::commit(bool durable) {
    if (temp_path_.empty()) return;
    // The source's permission bits, without set-user-ID and the like.
    const mode_t mode = has_source_ ? (source_.st_mode & 0777) : [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    if (has_source_) {
        // The source's group and owner where this process may give them: the group first, which
        // an owner may set to any group it belongs to. Refused (EPERM), or an owner this system
        // cannot name (EINVAL, in a user namespace), the output stays the user's own. Before the
        // permissions, so that they never apply to the wrong group.
        for (const auto& [owner, group] : {std::pair{static_cast<uid_t>(-1), source_.st_gid},
                                           std::pair{source_.st_uid, static_cast<gid_t>(-1)}})
            if (fchown(fd_, owner, group) != 0 && errno != EPERM && errno != EINVAL)
                throw tool_error(system_error("cannot set the owner"));
    }
    if (fchmod(fd_, mode) != 0) throw tool_error(system_error("cannot set permissions"));
    if (has_source_) {
        const struct timespec times[2] = {source_.st_atim, source_.st_mtim};
        futimens(fd_, times);  // the times are a courtesy; the data is what matters
    }
    if (durable && fsync(fd_) != 0) throw tool_error(system_error("write error"));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw tool_error(system_error("write error"));

    signal_guard guard;
    if (overwrite_) {
        if (rename(temp_path_.c_str(), path_.c_str()) != 0)
            throw tool_error(system_error(("cannot rename to " + path_).c_str()));
    } else {
        // A hard link never replaces an existing name, which a rename would.
        if (link(temp_path_.c_str(), path_.c_str()) != 0) {
            if (errno == EEXIST) throw tool_error(path_ + " already exists (use -f to overwrite)");
            // File systems without hard links: the name was free when the output was created.
            struct stat existing;
            if (lstat(path_.c_str(), &existing) == 0)
                throw tool_error(path_ + " already exists (use -f to overwrite)");
            if (rename(temp_path_.c_str(), path_.c_str()) != 0)
                throw tool_error(system_error(("cannot rename to " + path_).c_str()));
        } else {
            unlink(temp_path_.c_str());
        }
    }
    temp_path_.clear();
    cleanup_armed = 0;

    // A name is on the disk once the folder that holds it is: only then is the output durable.
    if (durable) {
        const std::string folder = folder_of(path_);
        const int held =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = held >= 0 && fsync(held) == 0;
        const int reason = errno;
        if (held >= 0) ::close(held);
        errno = reason;
        if (!synced) throw tool_error(system_error("cannot sync the output's folder"));
    }
}

void install_signal_cleanup() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGBUS})
        sigaction(signal_number, &action, nullptr);
}

bool same_file(const struct stat& a, const std::string& path) {
    struct stat b;
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace slotpack::tool
