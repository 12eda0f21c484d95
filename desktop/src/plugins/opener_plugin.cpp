// The opener and shell plugins: hand an address to the system's default handler after the
// opener's address scope or the shell's address check allowed it. The opener also brings the
// page script that sends modified and new-window link clicks through them.

#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"
#include "framework/scope/url_scope.hpp"
#include "src/capability.hpp"
#include "src/plugins.hpp"
#include "src/plugins/link_script.hpp"

namespace quillora {

namespace {

void launch(qf::App& app, std::string address, qf::Responder responder) {
    app.loop().post([&app, address = std::move(address), responder] {
        app.backend().open_uri(address, [responder](qf::Status st) {
            if (st.ok()) responder.resolve(nullptr);
            else responder.reject(st.message());
        });
    });
}

std::vector<std::string> scope_of(qf::App& app, const char* plugin) {
    const auto& scopes = app.context().permissions.scopes;
    auto it = scopes.find(plugin);
    return it == scopes.end() ? std::vector<std::string>{} : it->second;
}

class OpenerPlugin final : public qf::Plugin {
public:
    std::string_view name() const override { return "opener"; }
    qf::Status initialize(qf::App& app) override {
        scope_ = qf::UrlScope(scope_of(app, "opener"));
        return {};
    }
    std::string init_script() const override { return link_script(); }

    bool handle(qf::App& app, qf::Invocation& call) override {
        if (call.plugin_command != "open_url") return false;
        auto url = call.args.find("url");
        if (url == call.args.end() || !url->is_string())
            return call.responder.reject(qf::argument_error(call, "url", "expected a string")), true;
        // A named program would change what runs; only the default handler is offered.
        if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
            return call.responder.reject("opening with a named program is not allowed"), true;
        auto allowed = scope_.check(url->get<std::string>());
        if (!allowed.ok()) return call.responder.reject(allowed.message()), true;
        launch(app, allowed.value(), call.responder);
        return true;
    }

private:
    qf::UrlScope scope_;
};

class ShellPlugin final : public qf::Plugin {
public:
    std::string_view name() const override { return "shell"; }
    qf::Status initialize(qf::App& app) override {
        // Only the default check is built in; another pattern would silently not be applied.
        for (const auto& pattern : scope_of(app, "shell"))
            if (pattern != qf::kShellAddressPattern)
                return qf::Status::error("unsupported address pattern " + pattern);
        return {};
    }

    bool handle(qf::App& app, qf::Invocation& call) override {
        if (call.plugin_command != "open") return false;
        auto path = call.args.find("path");
        if (path == call.args.end() || !path->is_string())
            return call.responder.reject(qf::argument_error(call, "path", "expected a string")), true;
        if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
            return call.responder.reject("opening with a named program is not allowed"), true;
        auto allowed = check_.check(path->get<std::string>());
        if (!allowed.ok()) return call.responder.reject(allowed.message()), true;
        launch(app, allowed.value(), call.responder);
        return true;
    }

private:
    qf::ShellAddressCheck check_;
};

}  // namespace

std::unique_ptr<qf::Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<qf::Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace quillora
