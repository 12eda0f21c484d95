// The dialog plugin: the native save and open dialogs. A file picked for saving joins the
// file-system scope as that one file, so the write that follows succeeds wherever it is.

#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"
#include "src/plugins.hpp"
#include "src/plugins/fs_plugin.hpp"

namespace quillora {

namespace {

using nlohmann::json;

// Reads the "options" argument. Missing or null options, and missing or null fields, keep the
// defaults of FileDialogOptions; a value of the wrong type gives an error instead of being
// ignored.
qf::Result<qf::FileDialogOptions> read_options(const qf::Invocation& call, bool save) {
    qf::FileDialogOptions o;
    o.save = save;
    auto it = call.args.find("options");
    if (it == call.args.end() || it->is_null()) return o;
    if (!it->is_object()) return qf::Status::error(qf::argument_error(call, "options", "expected an object"));
    const auto& j = *it;
    // Returns false only for a wrong type, leaving out untouched. A missing or null field counts
    // as success, so the default stays.
    auto text = [&](const char* key, std::string& out) -> bool {
        auto v = j.find(key);
        if (v == j.end() || v->is_null()) return true;
        if (!v->is_string()) return false;
        out = v->get<std::string>();
        return true;
    };
    auto flag = [&](const char* key, bool& out) -> bool {
        auto v = j.find(key);
        if (v == j.end() || v->is_null()) return true;
        if (!v->is_boolean()) return false;
        out = v->get<bool>();
        return true;
    };
    if (!text("title", o.title) || !text("defaultPath", o.default_path) || !flag("multiple", o.multiple) ||
        !flag("directory", o.directory))
        return qf::Status::error(qf::argument_error(call, "options", "wrong type of a field"));
    // A JSON string may contain a NUL, at which a C string would end, cutting the path short.
    if (o.default_path.find('\0') != std::string::npos)
        return qf::Status::error(qf::argument_error(call, "options", "defaultPath contains a NUL character"));
    if (auto f = j.find("filters"); f != j.end() && !f->is_null()) {
        if (!f->is_array()) return qf::Status::error(qf::argument_error(call, "options", "filters must be a list"));
        for (const auto& entry : *f) {
            qf::FileFilter filter;
            // On a JSON value that is not an object find() returns end(), so these lookups may
            // come before the is_object() check. The order inside the condition matters: each
            // iterator is compared with end() before it is dereferenced.
            auto name = entry.find("name");
            auto exts = entry.find("extensions");
            if (!entry.is_object() || name == entry.end() || !name->is_string() || exts == entry.end() || !exts->is_array())
                return qf::Status::error(qf::argument_error(call, "options", "a filter needs a name and extensions"));
            filter.name = name->get<std::string>();
            for (const auto& e : *exts) {
                if (!e.is_string()) return qf::Status::error(qf::argument_error(call, "options", "extensions are texts"));
                auto ext = e.get<std::string>();
                // An extension is a glob fragment; a slash would make it a path.
                if (ext.empty() || ext.find_first_of("/\\") != std::string::npos || ext.find('\0') != std::string::npos)
                    return qf::Status::error(qf::argument_error(call, "options", "bad extension " + ext));
                filter.extensions.push_back(std::move(ext));
            }
            o.filters.push_back(std::move(filter));
        }
    }
    return o;
}

// Answers save and open in two stages: handle() checks the options, then posts the dialog to the
// app's loop. The result arrives in a callback, which answers the page through its own copy of the
// responder.
class DialogPlugin final : public qf::Plugin {
public:
    std::string_view name() const override { return "dialog"; }

    // False means the command is neither save nor open. True means it was taken, even if its
    // options were rejected.
    bool handle(qf::App& app, qf::Invocation& call) override {
        const auto& c = call.plugin_command;
        if (c != "save" && c != "open") return false;
        const bool save = c == "save";
        auto options = read_options(call, save);
        // The comma operator sends the rejection first and then returns true, since the call has
        // been answered.
        if (!options.ok()) return call.responder.reject(options.message()), true;

        // Stays null if no plugin is named "fs" or it has another type; a save then resolves
        // without a scope change. The callbacks keep this raw pointer, so the plugin must outlive
        // the dialog.
        FsPlugin* fs = nullptr;
        for (const auto& p : app.plugins())
            if (p->name() == "fs") fs = dynamic_cast<FsPlugin*>(p.get());

        // Label, options and responder are captured by value because call is only a reference and
        // may be gone when the task runs.
        app.loop().post([&app, fs, save, label = call.window, opts = std::move(options.value()),
                         responder = call.responder] {
            // Checked inside the task because the window may close between the call and its turn
            // in the loop.
            if (!app.get_window(label)) return responder.reject("window not found: " + label);
            // Copied out so the callback does not depend on opts, which belongs to the posted
            // task.
            const bool multiple = opts.multiple;
            app.backend().file_dialog(label, opts, [fs, save, multiple, responder](qf::Result<std::vector<std::string>> r) {
                if (!r.ok()) return responder.reject(r.message());
                const auto& paths = r.value();
                // An empty list of paths is answered with null and not treated as an error.
                if (paths.empty()) return responder.resolve(nullptr);
                if (save) {
                    // The scope is widened before the path is sent, as the page may start writing
                    // as soon as it has the answer.
                    if (fs && !fs->scope().allow_file(paths.front()))
                        return responder.reject("cannot use the picked file " + paths.front());
                    return responder.resolve(paths.front());
                }
                // With multiple set the page gets a list, even for one path; otherwise it gets a
                // single text.
                if (multiple) return responder.resolve(json(paths));
                responder.resolve(paths.front());
            });
        });
        return true;
    }
};

}  // namespace

std::unique_ptr<qf::Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quillora
