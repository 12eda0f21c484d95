#include "src/plugins/fs_plugin.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// A short name of its own, so any valid file name still leaves room for it within NAME_MAX.
// O_EXCL settles the rare clash.
std::string temporary_name() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".quillora-";
    for (int i = 0; i < 10; ++i) name.push_back(kAlphabet[random() % (sizeof kAlphabet - 1)]);
    return name + ".tmp";
}

// The umask as the kernel reports it; reading it through umask() would have to set it, which
// races with every other thread that creates files.
mode_t read_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

}  // namespace

mode_t process_umask() {
    static const mode_t mask = read_umask();
    return mask;
}

qf::Status write_file_atomically(const qf::WriteTarget& target, std::string_view bytes) {
    const int dir = target.folder_fd();
    const std::string& path = target.path();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temporary_name();
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return qf::Status::error(errno_text("cannot write " + path, errno));

    // An existing file keeps its permissions; a new one gets the usual ones.
    struct stat st {};
    const bool existing = ::fstatat(dir, target.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = existing ? (st.st_mode & 07777) : (0666 & ~process_umask());
    int error = 0;
    if (!write_all(fd, bytes)) error = errno ? errno : EIO;
    if (!error && ::fchmod(fd, mode) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::renameat(dir, temp.c_str(), dir, target.name().c_str()) != 0) error = errno;
    if (error) {
        ::unlinkat(dir, temp.c_str(), 0);
        return qf::Status::error(errno_text("cannot write " + path, error));
    }
    ::fsync(dir);
    return {};
}

qf::Status write_file_atomically(const std::string& path, std::string_view bytes) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return qf::Status::error("cannot write " + path + ": not a file path");
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return qf::Status::error(errno_text("cannot write " + path, errno));
    return write_file_atomically(qf::WriteTarget(dir, path.substr(slash + 1), path), bytes);
}

}  // namespace quillora
