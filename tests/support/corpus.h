// The test corpus: the Calgary and Canterbury files in testdata/ (or the folder that
// SLOTPACK_CORPUS_DIR names at configuration).
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h"

namespace slotpack::test {

// The files of the corpus and its subfolders in name order, without the README that describes
// it. Throws when the folder is missing or holds no file, so that a test that needs the corpus
// fails instead of passing without it.
inline std::vector<std::filesystem::path> corpus_files() {
    namespace fs = std::filesystem;
    const fs::path corpus = SLOTPACK_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        throw std::runtime_error("no corpus at " + corpus.string() +
                                 " (testdata/ in the repository, or -DSLOTPACK_CORPUS_DIR=)");
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    if (files.empty()) throw std::runtime_error("the corpus at " + corpus.string() + " is empty");
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace slotpack::test
