/*
 * Writes a download to a temporary file next to the program and swaps it in with a rename. A
 * caller gets the target from program_path, makes a PendingFile with create_beside, fills it with
 * write and ends with install. The PendingFile owns both the descriptor and the name, so leaving
 * at any step before the rename removes the file. install does not look at the contents, so they
 * must be verified before it is called.
 */
#include "framework/updater/installer.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::update {

namespace {

// "/opt/app/prog" gives "/opt/app", "/prog" gives "/", and a bare "prog" gives ".".
std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status errno_error(const char* what) { return Status::error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

Result<std::string> program_path() {
    static std::once_flag once;
    static std::string path;
    static std::string failure;
    // The first outcome is kept, failure included: later calls repeat it without asking the system
    // again.
    std::call_once(once, [] {
        char buf[PATH_MAX];
        if (::realpath("/proc/self/exe", buf)) path = buf;
        else failure = std::strerror(errno);
    });
    if (path.empty()) return Status::error("cannot find the program file: " + failure);
    return path;
}

Result<PendingFile> PendingFile::create_beside(const std::string& target) {
    // mkostemp overwrites the six X in tmpl with the name it chose, so tmpl is the real path
    // afterwards.
    std::string tmpl = folder_of(target) + "/" + kTempPrefix + "XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errno_error("cannot create a file beside the program");
    return PendingFile(fd, tmpl);
}

PendingFile::PendingFile(PendingFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // The source must give up both descriptor and path, or its destructor would close and delete
    // the file the new object now owns.
    other.fd_ = -1;
    other.path_.clear();
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

Status PendingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno_error("cannot write the download");
        // write may take only part: if 60 of 100 bytes are taken, the next round sends the other
        // 40.
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

Result<std::string> PendingFile::read_all() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno_error("cannot read the download");
    std::string out(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        // pread takes its own offset and leaves the file position alone, so a later write still
        // appends at the end.
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno_error("cannot read the download");
        done += std::size_t(n);
    }
    return out;
}

Status PendingFile::install(const std::string& target) {
    // The data must be on disk before the rename, or a crash could leave the program's name on an
    // incomplete file.
    if (::fsync(fd_) != 0) return errno_error("cannot sync the download");
    if (::fchmod(fd_, 0755) != 0) return errno_error("cannot make the download executable");
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno_error("cannot replace the program file");
    path_.clear();  // it is the program now
    ::close(fd_);
    fd_ = -1;
    // Syncing the folder makes the rename itself last through a crash. The program is already
    // replaced here, so a failure is not reported.
    int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Call this before create_beside: a pending file still in use has the same prefix and would be
// deleted too.
void remove_stale_downloads(const std::string& target) {
    const std::string folder = folder_of(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::size_t prefix = std::strlen(kTempPrefix);
    while (auto* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kTempPrefix, prefix) != 0) continue;
        struct stat st;
        // A symbolic link is judged as itself, not by its target, and as it is no regular file it
        // stays.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::getuid()) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace qf::update
