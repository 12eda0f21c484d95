/*
 * Decides whether a requested path may be written and hands out its folder as an open descriptor.
 * The constructor turns patterns into a folder list, and allow_file adds single files to a set;
 * both are read under mutex_ when a path is judged. A write goes through lexical cleaning,
 * realpath on the parent, the scope check, an open that refuses symlinks, and a second check if
 * the opened folder has moved. The last component is not resolved, so the verdict rests on the
 * real parent plus the literal file name.
 */
#include "framework/scope/fs_scope.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace qf {

namespace {

// Given a null buffer, realpath allocates the result itself, so it has to be freed here. A
// resolved path holds at least "/", which leaves the empty string free to mean failure.
std::string real_path(const std::string& path, int* error = nullptr) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        if (error) *error = errno;
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// When the working directory cannot be read, relative paths are taken from the root.
std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Lexical clean of an absolute folder; "" when it is unusable.
std::string clean_folder(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return {};
    // clean_absolute_path refuses names that look like folders, so a dummy file name is added and
    // cut off again. "/home/u/" becomes "/home/u//x", then "/home/u/x", then "/home/u"; "/" ends
    // up empty and is put back as "/".
    auto cleaned = clean_absolute_path(std::string(folder) + "/x");
    if (!cleaned.ok()) return {};
    auto& p = cleaned.value();
    p.erase(p.size() - 2);  // drop "/x"
    return p.empty() ? "/" : p;
}

// "**" below such a folder would take in the whole home folder (its dot files included).
bool covers_home(const std::string& folder, const std::string& home) {
    // An empty folder counts as covering, so callers drop unusable folders with the same test. The
    // question is whether home lies inside folder: with home "/home/u", "/home" is refused and
    // "/home/u/Documents" is not.
    return folder.empty() || folder == "/" || (!home.empty() && is_within(folder, home));
}

// Where an open folder is now, as the kernel names it; "" when it cannot tell.
std::string path_of_fd(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, std::size_t(n));
}

std::string parent_of(const std::string& path) {
    // A slash at index 0 means the entry sits directly below the root: "/a" has the parent "/",
    // not an empty string.
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<std::string> clean_absolute_path(std::string_view path) {
    if (path.empty()) return Status::error("the path is empty");
    if (path.find('\0') != std::string_view::npos) return Status::error("the path contains a NUL character");
    std::string full = path.front() == '/' ? std::string(path) : cwd() + "/" + std::string(path);
    std::string out;
    std::size_t i = 0;
    while (i < full.size()) {
        while (i < full.size() && full[i] == '/') ++i;
        auto end = full.find('/', i);
        if (end == std::string::npos) end = full.size();
        std::string_view part(full.data() + i, end - i);
        i = end;
        // Empty parts come from trailing slashes, so "/a//./b" is rebuilt as "/a/b".
        if (part.empty() || part == ".") continue;
        // Collapsing "b/.." by text gives the wrong folder when b is a symlink, so ".." is refused
        // instead.
        if (part == "..") return Status::error("the path may not contain \"..\"");
        out += '/';
        out += part;
    }
    // A trailing slash or "." names a folder, not a file to write.
    if (out.empty() || full.back() == '/' || (full.size() >= 2 && full.compare(full.size() - 2, 2, "/.") == 0))
        return Status::error("the path names a folder, not a file");
    return out;
}

Result<std::string> resolve_parent(const std::string& clean_path) {
    // Expects the output of clean_absolute_path, which has at least one slash and a name after the
    // last one. The parent must exist, the file need not: if "/docs/link" points to "/data",
    // "/docs/link/a.txt" becomes "/data/a.txt".
    auto slash = clean_path.rfind('/');
    std::string parent = slash == 0 ? "/" : clean_path.substr(0, slash);
    std::string name = clean_path.substr(slash + 1);
    int error = 0;
    std::string real = real_path(parent, &error);
    if (real.empty()) return Status::error("cannot resolve the folder " + parent + ": " + std::strerror(error));
    // The root is blanked before joining, otherwise the result would start with two slashes and
    // match no stored path.
    return (real == "/" ? "" : real) + "/" + name;
}

bool is_within(std::string_view folder, std::string_view path) {
    if (folder.empty()) return false;
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    // The character after the prefix must be a slash, so "/a/b" does not contain "/a/bc". For the
    // same reason folder must come without a trailing slash.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

FsScope::FsScope(const std::vector<std::string>& patterns, const UserFolders& folders) {
    home_ = clean_folder(folders.home);
    for (const auto& pattern : patterns) {
        static constexpr std::string_view suffix = "/**";
        if (pattern.size() <= suffix.size() || pattern.compare(pattern.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string base = pattern.substr(0, pattern.size() - suffix.size());
        std::string rest;
        if (base.front() == '$') {
            auto slash = base.find('/');
            std::string var = base.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
            rest = slash == std::string::npos ? "" : base.substr(slash);
            const std::string* value = nullptr;
            if (var == "HOME") value = &folders.home;
            else if (var == "DOWNLOAD") value = &folders.download;
            else if (var == "DOCUMENT") value = &folders.document;
            else if (var == "DESKTOP") value = &folders.desktop;
            // An unknown variable or an unset folder drops the whole pattern; going on with only
            // the rest would turn "$DOCUMENT/a" into "/a".
            if (!value || value->empty()) continue;
            base = *value + rest;
        }
        std::string folder = clean_folder(base);
        // An unset user folder often falls back to the home folder; "**" below it would be all of it.
        if (covers_home(folder, home_)) continue;
        // Two variables may name the same folder; the first entry stays and the order of the
        // patterns is kept.
        bool seen = false;
        for (const auto& f : folders_) seen = seen || f == folder;
        if (!seen) folders_.push_back(folder);
    }
}

std::vector<std::string> FsScope::folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

bool FsScope::allow_file(std::string_view path) {
    auto cleaned = clean_absolute_path(path);
    if (!cleaned.ok()) return false;
    auto resolved = resolve_parent(cleaned.value());
    if (!resolved.ok()) return false;
    std::lock_guard lock(mutex_);
    // Stored in the same resolved form that open_for_write looks up, because the lookup is an
    // exact string comparison. The parent folder therefore has to exist when the file is allowed.
    files_.insert(resolved.value());
    return true;
}

bool FsScope::allows(const std::string& target) const {
    // A file allowed by name skips the folder rules, so it may lie directly in the home folder.
    if (files_.count(target)) return true;
    // The folders below are compared in resolved form, while home_ may itself contain a symlink,
    // so both spellings of home are tested.
    const std::string real_home = home_.empty() ? std::string() : real_path(home_);
    for (const auto& folder : folders_) {
        // The folder may be a symlink itself (or appear later); compare what it points at now.
        std::string real = real_path(folder);
        if (real.empty() || covers_home(real, real_home) || covers_home(real, home_)) continue;
        // The allowed folder itself is no file to write, hence the second condition.
        if (is_within(real, target) && target != real) return true;
    }
    return false;
}

Result<std::string> FsScope::check_write(std::string_view path) const {
    // Runs the complete open so that both calls judge a path alike. The descriptor closes when
    // target goes out of scope, and only the path is returned.
    auto target = open_for_write(path);
    if (!target.ok()) return Status::error(target.message());
    return target.value().path();
}

Result<WriteTarget> FsScope::open_for_write(std::string_view path) const {
    auto cleaned = clean_absolute_path(path);
    if (!cleaned.ok()) return Status::error("forbidden path: " + cleaned.message());
    const std::string shown(path);
    auto resolved = resolve_parent(cleaned.value());
    if (!resolved.ok()) return Status::error("forbidden path: " + shown);
    const std::string& target = resolved.value();
    {
        // allow_file may change files_ from another thread. The lock covers just the lookup and is
        // released before the folder is opened.
        std::lock_guard lock(mutex_);
        if (!allows(target)) return Status::error("forbidden path: " + shown);
    }
    const std::string folder = parent_of(target);
    auto fd = open_folder_nofollow(folder);
    // A folder on the way became a symlink after it was resolved.
    if (!fd.ok()) return Status::error("forbidden path: " + shown);
    // From here out owns the descriptor, so each refusal below closes it on return.
    WriteTarget out(fd.value(), target.substr(target.rfind('/') + 1), target);
    // The folder is ours now; where it sits may still have changed while it was being opened.
    if (std::string now = path_of_fd(out.folder_fd()); !now.empty() && now != folder) {
        // A moved folder is accepted only if its new place is in scope too. When the kernel gives
        // no name for it, the first check stands.
        std::lock_guard lock(mutex_);
        if (!allows((now == "/" ? "" : now) + "/" + out.name())) return Status::error("forbidden path: " + shown);
    }
    return out;
}

Result<int> open_folder_nofollow(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return Status::error("not an absolute folder: " + folder);
    // O_NOFOLLOW guards only the last component of a path, so each component gets its own openat
    // relative to the folder before it.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::error(std::string("cannot open /: ") + std::strerror(errno));
    std::size_t i = 1;
    while (i < folder.size()) {
        auto end = folder.find('/', i);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(i, end - i);
        // After the last component i is at or past the end, which selects the readable open below.
        // In "/a/b" i is 3 after "a" and 5 after "b", with a size of 4.
        i = end + 1;
        if (part.empty()) continue;
        // Intermediate folders need only search permission; the last one is read (fsync).
        const int flags = (i >= folder.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd, part.c_str(), flags);
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (next < 0) return Status::error("cannot open the folder " + folder + ": " + std::strerror(error));
        fd = next;
    }
    // The root has no components to walk, so the O_PATH descriptor is replaced here by a readable
    // one.
    if (folder == "/") {
        ::close(fd);
        fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Status::error(std::string("cannot open /: ") + std::strerror(errno));
    }
    return fd;
}

WriteTarget::~WriteTarget() {
    // -1 marks a target that was moved from, so one descriptor is closed by one owner.
    if (fd_ >= 0) ::close(fd_);
}

WriteTarget::WriteTarget(WriteTarget&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), path_(std::move(other.path_)) {}

WriteTarget& WriteTarget::operator=(WriteTarget&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
    }
    return *this;
}

}  // namespace qf
