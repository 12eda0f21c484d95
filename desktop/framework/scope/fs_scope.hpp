#pragma once
// Where the file-system plugin may write: folders resolved from patterns such as
// "$DOCUMENT/**", plus single files the author picked in a save dialog.

#include "framework/status.hpp"

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct UserFolders {
    std::string home;
    std::string download;  // empty when the system names none
    std::string document;
    std::string desktop;
};

class FsScope {
public:
    FsScope() = default;
    // Patterns are "<variable or absolute folder>/**"; a pattern whose folder is unset, "/" or
    // the home folder itself is dropped, as are patterns of any other shape.
    FsScope(const std::vector<std::string>& patterns, const UserFolders& folders);

    // The folders the patterns resolved to (before symlinks are followed).
    std::vector<std::string> folders() const;

    // Allows this exact file for the rest of the run; false when the path is unusable.
    bool allow_file(std::string_view path);

    // The path to write for a page's path: absolute, without "." or "..", its parent resolved
    // through symlinks, below an allowed folder or equal to an allowed file.
    Result<std::string> check_write(std::string_view path) const;

private:
    mutable std::mutex mutex_;
    std::string home_;
    std::vector<std::string> folders_;
    std::set<std::string> files_;
};

// Lexically cleaned absolute form: relative paths are taken from the working directory,
// "." and repeated slashes dropped. Fails on NUL, on "..", and on an empty or folder-like name.
Result<std::string> clean_absolute_path(std::string_view path);

// The folder's parent resolved with realpath() and the last component appended.
Result<std::string> resolve_parent(const std::string& clean_path);

// True when path is folder itself or lies below it, compared by whole components.
bool is_within(std::string_view folder, std::string_view path);

}  // namespace qf
