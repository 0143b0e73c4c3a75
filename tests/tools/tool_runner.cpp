/*
 * Starts a program in a temporary folder, waits for it and returns its exit status with the text
 * it wrote. File-based runs share one spawn helper, which wires the three standard streams to
 * paths, while terminal runs fork onto a pseudo-terminal and read its master side. Both end in the
 * same status decoding. The helper switches the working directory of the whole process for a
 * moment, so runs must not overlap with other threads that use relative paths.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace slotpack::test {
namespace fs = std::filesystem;

scratch_folder::scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "slotpack-tool-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real name only after
    // this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_folder::~scratch_folder() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> scratch_folder::names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(path_))
        result.push_back(entry.path().filename());
    // Directory iteration has no specified order, so sorting lets tests compare against a fixed
    // list.
    std::sort(result.begin(), result.end());
    return result;
}

namespace {

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string slurp(const fs::path& path) {
    const bytes data = read_file(path);
    return std::string(data.begin(), data.end());
}

// Runs argv with the given standard streams as files, in `folder`, and waits.
int spawn_and_wait(const scratch_folder& folder, const std::vector<std::string>& argv,
                   const std::string& in, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (out == CLOSED_OUTPUT)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child inherits the current directory, so it is switched just around the spawn. It is
    // restored before the failure check, so that the throw leaves the caller where it was.
    const fs::path saved = fs::current_path();
    fs::current_path(folder.path());
    pid_t pid;
    // posix_spawn returns an error number directly, and pid is meaningful only when that is 0.
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    fs::current_path(saved);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return decode_status(status);
}

}  // namespace

// The collected streams live beside the folder, not in it, so that tests see only the files
// that the tool made.
run_result run_tool(const scratch_folder& folder, const std::vector<std::string>& arguments,
                    const std::string& input, const std::string& output) {
    std::vector<std::string> argv{SLOTPACK_TOOL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string base = folder.path().string();
    // The marker is passed on unjoined, because spawn_and_wait compares against it exactly. For a
    // folder /tmp/x, an empty output gives /tmp/x.out and "a" gives /tmp/x/a.
    const std::string out = output.empty()            ? base + ".out"
                            : output == CLOSED_OUTPUT ? output
                                                      : (folder / output).string();
    const std::string in = input.empty() ? "/dev/null" : (folder / input).string();
    run_result result;
    result.status = spawn_and_wait(folder, argv, in, out, base + ".err");
    if (output.empty()) result.out = slurp(out);
    result.err = slurp(base + ".err");
    // Removing a file that does not exist is no error, so this also suits runs whose output went
    // elsewhere.
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return result;
}

run_result run_shell(const scratch_folder& folder, const std::string& command) {
    const std::string base = folder.path().string();
    // Set in this process and passed on through environ; it stays set after the call.
    setenv("SLOTPACK", SLOTPACK_TOOL_PATH, 1);
    run_result result;
    result.status = spawn_and_wait(folder, {"/bin/sh", "-c", command}, "/dev/null", base + ".out",
                                   base + ".err");
    result.out = slurp(base + ".out");
    result.err = slurp(base + ".err");
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return result;
}

run_result run_on_terminal(const scratch_folder& folder,
                           const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SLOTPACK_TOOL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the parent. The codes 126
        // and 127 reach the caller as the status.
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    // Everything the program writes arrives on the terminal's master side; reading ends when
    // the program has gone and the terminal reports it closed.
    run_result result;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The ten seconds limit each wait for output, not the whole run.
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        // Linux reports a closed terminal as a read error rather than end of file, so both end the
        // loop.
        if (got <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    // Reaping comes after reading, since a child blocked on a full terminal buffer could not exit.
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    result.status = decode_status(status);
    return result;
}

}  // namespace slotpack::test
