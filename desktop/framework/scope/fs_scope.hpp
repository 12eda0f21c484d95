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

// The folder of one write, held open: the one that passed the check. The file is created and
// renamed through this descriptor, so a folder on the path swapped for a symlink afterwards
// cannot send it anywhere else.
class WriteTarget {
public:
    WriteTarget(int folder_fd, std::string name, std::string path)
        : fd_(folder_fd), name_(std::move(name)), path_(std::move(path)) {}
    ~WriteTarget();
    WriteTarget(WriteTarget&& other) noexcept;
    WriteTarget& operator=(WriteTarget&& other) noexcept;
    WriteTarget(const WriteTarget&) = delete;
    WriteTarget& operator=(const WriteTarget&) = delete;

    int folder_fd() const { return fd_; }
    const std::string& name() const { return name_; }  // the file's name in the folder
    const std::string& path() const { return path_; }  // the whole path, for messages

private:
    int fd_ = -1;
    std::string name_;
    std::string path_;
};

// Opens an absolute folder one component at a time with O_DIRECTORY | O_NOFOLLOW, so no symlink
// on the way is followed. The descriptor is the caller's.
Result<int> open_folder_nofollow(const std::string& folder);

class FsScope {
public:
    FsScope() = default;
    // Patterns are "<variable or absolute folder>/**"; a pattern whose folder is unset, "/", the
    // home folder or one of its ancestors is dropped, as are patterns of any other shape. A
    // folder that resolves to one of those at the time of a write does not count either.
    FsScope(const std::vector<std::string>& patterns, const UserFolders& folders);

    // The folders the patterns resolved to (before symlinks are followed).
    std::vector<std::string> folders() const;

    // Allows this exact file for the rest of the run; false when the path is unusable.
    bool allow_file(std::string_view path);

    // The path to write for a page's path: absolute, without "." or "..", its parent resolved
    // through symlinks, below an allowed folder or equal to an allowed file.
    Result<std::string> check_write(std::string_view path) const;

    // check_write, then the resolved parent opened without following symlinks and checked
    // again where it is now.
    Result<WriteTarget> open_for_write(std::string_view path) const;

private:
    bool allows(const std::string& resolved) const;  // with mutex_ held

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
