#include "framework/scope/fs_scope.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qf {

namespace {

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

std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Lexical clean of an absolute folder; "" when it is unusable.
std::string clean_folder(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return {};
    auto cleaned = clean_absolute_path(std::string(folder) + "/x");
    if (!cleaned.ok()) return {};
    auto& p = cleaned.value();
    p.erase(p.size() - 2);  // drop "/x"
    return p.empty() ? "/" : p;
}

bool is_root_or_home(const std::string& folder, const std::string& home) {
    return folder.empty() || folder == "/" || (!home.empty() && folder == home);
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
        if (part.empty() || part == ".") continue;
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
    auto slash = clean_path.rfind('/');
    std::string parent = slash == 0 ? "/" : clean_path.substr(0, slash);
    std::string name = clean_path.substr(slash + 1);
    int error = 0;
    std::string real = real_path(parent, &error);
    if (real.empty()) return Status::error("cannot resolve the folder " + parent + ": " + std::strerror(error));
    return (real == "/" ? "" : real) + "/" + name;
}

bool is_within(std::string_view folder, std::string_view path) {
    if (folder.empty()) return false;
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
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
            if (!value || value->empty()) continue;
            base = *value + rest;
        }
        std::string folder = clean_folder(base);
        // An unset user folder often falls back to the home folder; "**" below it would be all of it.
        if (is_root_or_home(folder, home_)) continue;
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
    files_.insert(resolved.value());
    return true;
}

Result<std::string> FsScope::check_write(std::string_view path) const {
    auto cleaned = clean_absolute_path(path);
    if (!cleaned.ok()) return Status::error("forbidden path: " + cleaned.message());
    auto resolved = resolve_parent(cleaned.value());
    const std::string shown(path);
    if (!resolved.ok()) return Status::error("forbidden path: " + shown);
    const std::string& target = resolved.value();

    std::lock_guard lock(mutex_);
    if (files_.count(target)) return target;
    const std::string real_home = home_.empty() ? std::string() : real_path(home_);
    for (const auto& folder : folders_) {
        // The folder may be a symlink itself (or appear later); compare what it points at now.
        std::string real = real_path(folder);
        if (real.empty() || is_root_or_home(real, real_home) || is_root_or_home(real, home_)) continue;
        if (is_within(real, target) && target != real) return target;
    }
    return Status::error("forbidden path: " + shown);
}

}  // namespace qf
