/*
 * Takes the page's write commands, checks their arguments at once and does the disk work on a
 * worker. initialize builds the scope from the "fs" permissions and the user's folders; handle
 * then passes path and bytes to a worker, which asks that scope for an opened target and gives it
 * to write_file_atomically. The worker holds a bare pointer to the scope, so the scope must stay
 * in place until its tasks are done.
 */
#include "src/plugins/fs_plugin.hpp"

#include "src/plugins.hpp"

#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"

#include <glib.h>

namespace quillora {

qf::UserFolders user_folders() {
    qf::UserFolders f;
    f.home = g_get_home_dir();
    auto dir = [](GUserDirectory d) {
        // GLib returns null for a folder that is not configured, and a std::string must not be
        // built from null, so such a folder becomes an empty string.
        const gchar* p = g_get_user_special_dir(d);
        return std::string(p ? p : "");
    };
    f.download = dir(G_USER_DIRECTORY_DOWNLOAD);
    f.document = dir(G_USER_DIRECTORY_DOCUMENTS);
    f.desktop = dir(G_USER_DIRECTORY_DESKTOP);
    return f;
}

qf::Status FsPlugin::initialize(qf::App& app) {
    const auto& scopes = app.context().permissions.scopes;
    auto it = scopes.find("fs");
    scope_ = it == scopes.end() ? std::make_unique<qf::FsScope>()
                                 : std::make_unique<qf::FsScope>(it->second, user_folders());
    (void)process_umask();  // read now, before writes start on the workers
    return {};
}

bool FsPlugin::handle(qf::App& app, qf::Invocation& call) {
    const auto& c = call.plugin_command;
    // False leaves the command unanswered here; the paths below return true, having rejected the
    // call or passed its responder to a worker.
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

    // The folder is checked and opened on the worker, and the write goes through that opening.
    app.workers().spawn([scope = scope_.get(), responder = call.responder, path = path->get<std::string>(),
                         bytes = std::move(bytes)] {
        auto target = scope->open_for_write(path);
        if (!target.ok()) return responder.reject(target.message());
        auto st = write_file_atomically(target.value(), bytes);
        if (st.ok()) responder.resolve(nullptr);
        else responder.reject(st.message());
    });
    return true;
}

}  // namespace quillora

namespace quillora {
std::unique_ptr<qf::Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }
}  // namespace quillora
