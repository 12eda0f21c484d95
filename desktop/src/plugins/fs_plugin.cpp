#include "src/plugins/fs_plugin.hpp"

#include "src/plugins.hpp"

#include "framework/app.hpp"
#include "framework/capability.hpp"
#include "framework/modules/core_modules.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

qf::UserFolders user_folders() {
    qf::UserFolders f;
    f.home = g_get_home_dir();
    auto dir = [](GUserDirectory d) {
        const gchar* p = g_get_user_special_dir(d);
        return std::string(p ? p : "");
    };
    f.download = dir(G_USER_DIRECTORY_DOWNLOAD);
    f.document = dir(G_USER_DIRECTORY_DOCUMENTS);
    f.desktop = dir(G_USER_DIRECTORY_DESKTOP);
    return f;
}

qf::Status write_file_atomically(const std::string& path, std::string_view bytes) {
    auto slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string temp = folder + "/." + path.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return qf::Status::error(errno_text("cannot create a file in " + folder, errno));

    // An existing file keeps its permissions; a new one gets the usual ones.
    struct stat st {};
    mode_t mode = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? (st.st_mode & 07777) : new_file_mode();
    int error = 0;
    if (!write_all(fd, bytes)) error = errno ? errno : EIO;
    if (!error && ::fchmod(fd, mode) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return qf::Status::error(errno_text("cannot write " + path, error));
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

qf::Status FsPlugin::initialize(qf::App& app) {
    const auto& scopes = app.context().permissions.scopes;
    auto it = scopes.find("fs");
    scope_ = it == scopes.end() ? qf::FsScope() : qf::FsScope(it->second, user_folders());
    return {};
}

bool FsPlugin::handle(qf::App& app, qf::Invocation& call) {
    const auto& c = call.plugin_command;
    if (c != "write_file" && c != "write_text_file") return false;

    auto path = call.args.find("path");
    if (path == call.args.end() || !path->is_string())
        return call.responder.reject(qf::argument_error(call, "path", "expected a string")), true;
    std::string bytes;
    if (c == "write_text_file") {
        auto contents = call.args.find("contents");
        if (contents == call.args.end() || !contents->is_string())
            return call.responder.reject(qf::argument_error(call, "contents", "expected a string")), true;
        bytes = contents->get<std::string>();
    } else if (call.payload) {
        bytes = *call.payload;
    } else {
        return call.responder.reject(qf::argument_error(call, "data", "the bytes to write are missing")), true;
    }

    auto target = scope_.check_write(path->get<std::string>());
    if (!target.ok()) return call.responder.reject(target.message()), true;
    app.workers().spawn([responder = call.responder, file = target.value(), bytes = std::move(bytes)] {
        auto st = write_file_atomically(file, bytes);
        if (st.ok()) responder.resolve(nullptr);
        else responder.reject(st.message());
    });
    return true;
}

}  // namespace quillora

namespace quillora {
std::unique_ptr<qf::Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }
}  // namespace quillora
