/*
 * Flattens the command-line arguments into one list of names, depth first and in argument order.
 * Each argument is classified by visit, which appends it, passes it over or hands it to walk; walk
 * lists a folder and sends its entries back to visit as unnamed, where the suffix rule in take
 * applies. Results gather in found, and duplicates stay.
 */
#include "walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace slotpack::tool {
namespace {
namespace fs = std::filesystem;

bool has_suffix(const std::string& name, const std::string& suffix) {
    // Strictly longer: a name equal to the suffix does not count, and the subtraction below cannot
    // wrap.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void note(const walk_rules& rules, const std::string& name, const char* why) {
    if (rules.verbose) std::fprintf(stderr, "slotpack: %s: %s\n", name.c_str(), why);
}

struct walker {
    const walk_rules& rules;
    const std::function<void(const std::string&, const std::string&)>& failed;
    std::vector<std::string> found;

    void take(const std::string& name) {
        const bool compressed = has_suffix(name, rules.suffix);
        if (rules.compressing && compressed)
            note(rules, name, ("already has the " + rules.suffix + " suffix, skipped").c_str());
        else if (!rules.compressing && !compressed)
            note(rules, name, ("has no " + rules.suffix + " suffix, skipped").c_str());
        else
            found.push_back(name);
    }

    void walk(const std::string& folder) {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) {
            failed(folder, "cannot read the folder: " + error.message());
            return;
        }
        std::vector<std::string> names;
        // The whole listing is read before an entry is visited, so a folder that fails halfway
        // adds nothing to found.
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            names.push_back(it->path().filename().string());
        }
        if (error) {
            failed(folder, "cannot read the folder: " + error.message());
            return;
        }
        // Sorted by bare name, not by full path: folder "a" comes before "a.txt", so "a/x"
        // precedes "a.txt" although '.' sorts before '/'.
        std::sort(names.begin(), names.end());
        // back() needs a non-empty folder; an empty argument fails lstat in visit and never gets
        // here.
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (const std::string& name : names) visit(prefix + name, false);
    }

    // `named`: given on the command line, where a link to a folder is entered like the folder.
    void visit(const std::string& path, bool named) {
        struct stat entry;
        if (lstat(path.c_str(), &entry) != 0) {
            if (named) found.push_back(path);  // its own error, when it is worked on
            return;
        }
        if (S_ISLNK(entry.st_mode)) {
            struct stat target;
            // A dangling link fails stat and so is handled as a link to a file.
            const bool to_folder = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            if (to_folder && named) return walk(path);
            if (to_folder) return note(rules, path, "is a symbolic link to a folder, not entered");
            if (named) return found.push_back(path);
            return take(path);  // refused later without -f, followed with it
        }
        if (S_ISDIR(entry.st_mode)) return walk(path);
        // Named arguments skip take, so neither their suffix nor their file type is checked here.
        if (named) return found.push_back(path);
        if (S_ISREG(entry.st_mode)) return take(path);
        note(rules, path, "is not a regular file, skipped");
    }
};

}  // namespace

std::vector<std::string> expand_folders(
    const std::vector<std::string>& arguments, const walk_rules& rules,
    const std::function<void(const std::string&, const std::string&)>& failed) {
    walker w{rules, failed, {}};
    for (const std::string& argument : arguments) {
        // Kept without lstat; a file called "-" inside a folder still arrives with its folder
        // prefix.
        if (argument == "-")
            w.found.push_back(argument);
        else
            w.visit(argument, true);
    }
    return w.found;
}

}  // namespace slotpack::tool
