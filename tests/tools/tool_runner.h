// Runs the built slotpack tool in a scratch folder and collects what it did.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"

namespace slotpack::test {

struct run_result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

// A fresh folder, removed with everything in it at the end.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// As the `output` of run_tool: standard output is not open at all.
inline const std::string CLOSED_OUTPUT = "(closed)";

// Runs the tool with `arguments` in `folder`; standard input comes from the file `input` (or
// /dev/null when empty), standard output goes to the file `output` (or is collected when empty).
run_result run_tool(const scratch_folder& folder, const std::vector<std::string>& arguments,
                    const std::string& input = {}, const std::string& output = {});

// Runs `command` with /bin/sh in `folder`, where "$SLOTPACK" names the tool.
run_result run_shell(const scratch_folder& folder, const std::string& command);

// Runs the tool in `folder` with a pseudo-terminal as its standard input, output and error;
// `out` collects everything it wrote there.
run_result run_on_terminal(const scratch_folder& folder, const std::vector<std::string>& arguments);

}  // namespace slotpack::test
