// The process plugin's relaunch: the program file (a new one after an update) starts again as a
// process of its own, after this one has let go of F9 and closed its views, so the new one can
// take the key and reads the local storage this one wrote: it starts at once but waits for this
// process and its web engine's helpers to end, since the network process writes storage out last.

#include "framework/app.hpp"
#include "framework/updater/installer.hpp"
#include "src/plugins.hpp"
#include "src/relaunch/relaunch.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace quillora {

namespace {

/// This environment, with the variable that hands the new instance what it must outlive.
std::vector<std::string> relaunch_environment() {
    std::vector<std::string> env;
    std::string prefix = std::string(relaunch::kAfterVariable) + "=";
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
    auto pids = relaunch::engine_helpers();
    pids.push_back(static_cast<int>(::getpid()));
    if (auto handed = relaunch::hand_over(pids); !handed.empty()) env.push_back(prefix + handed);
    return env;
}

bool start_detached(const std::string& program, std::ostream& errors) {
    auto env = relaunch_environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the new instance outlives this one and its terminal or job.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errors << "cannot start " << program << ": " << std::strerror(rc) << std::endl;
        return false;
    }
    return true;
}

class ProcessPlugin final : public qf::Plugin {
public:
    std::string_view name() const override { return "process"; }

    bool handle(qf::App& app, qf::Invocation& call) override {
        if (call.plugin_command != "restart") return false;
        auto program = qf::update::program_path();
        if (!program) return call.responder.reject("找不到程序文件：" + program.message()), true;
        if (::access(program.value().c_str(), X_OK) != 0)
            return call.responder.reject(std::string("程序文件无法运行：") + std::strerror(errno)), true;
        app.loop().post([&app, path = program.value()] {
            app.backend().unregister_global_shortcuts();
            app.exit_then(0, [&app, path] {
                if (!start_detached(path, app.error_stream())) std::cerr.flush();
            });
        });
        // The page is gone before an answer could reach it.
        call.responder.resolve(nullptr);
        return true;
    }
};

}  // namespace

std::unique_ptr<qf::Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quillora
