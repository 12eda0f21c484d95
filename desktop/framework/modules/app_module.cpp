/*
 * Answers questions about the application from its context and gathers the built-in modules into
 * one list. AppModule replies at once on the calling thread, because it only reads values and
 * needs no window. argument_error is shared with the window module.
 */
#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"

namespace qf {

namespace {

class AppModule final : public Plugin {
public:
    std::string_view name() const override { return "app"; }
    bool handle(App& app, Invocation& call) override {
        const auto& c = call.plugin_command;
        const auto& ctx = app.context();
        // resolve returns void, so the comma operator answers and reports the command as taken in
        // one statement.
        if (c == "version") return call.responder.resolve(ctx.package.version), true;
        if (c == "name") return call.responder.resolve(ctx.package.name), true;
        if (c == "identifier") return call.responder.resolve(ctx.config.identifier), true;
        if (c == "framework_version") return call.responder.resolve(kFrameworkVersion), true;
        if (c == "supports_multiple_windows") return call.responder.resolve(true), true;
        return false;
    }
};

}  // namespace

std::string argument_error(const Invocation& call, const std::string& key, const std::string& why) {
    // A set_size call without a value gives "invalid args `value` for command `set_size`: missing
    // size".
    return "invalid args `" + key + "` for command `" + call.plugin_command + "`: " + why;
}

std::unique_ptr<Plugin> make_app_module() { return std::make_unique<AppModule>(); }

std::vector<std::unique_ptr<Plugin>> make_core_modules() {
    std::vector<std::unique_ptr<Plugin>> modules;
    modules.push_back(make_app_module());
    modules.push_back(make_window_module());
    return modules;
}

}  // namespace qf
