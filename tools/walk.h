// -r: the files under the folders given, each to be worked on as if it had been named.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace slotpack::tool {

struct walk_rules {
    std::string suffix;       // the compressed files' suffix
    bool compressing = true;  // compressing takes files without the suffix, the others with it
    bool verbose = false;     // say why a file is passed over
};

// The names to work on for `arguments`: a folder gives every regular file beneath it, in name
// order, and the symbolic links to files (which the work refuses without -f); anything else is
// kept as it is. Links to folders are not entered, which keeps the walk finite; nor are other
// kinds of file taken (devices, pipes, sockets). A file that already has the suffix is passed over
// when compressing, a file without it otherwise, with a note when `verbose`. A folder that cannot
// be read is reported through `failed` (name, message) and the walk goes on.
std::vector<std::string> expand_folders(
    const std::vector<std::string>& arguments, const walk_rules& rules,
    const std::function<void(const std::string&, const std::string&)>& failed);

}  // namespace slotpack::tool
