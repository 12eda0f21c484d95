#pragma once
// The library entry: assembles the application and runs it.

#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "src/context.hpp"
#include "src/context_thread.hpp"
#include "src/plugins/updater_plugin.hpp"

#include <functional>
#include <iosfwd>
#include <memory>

namespace quillora {

using BackendFactory = std::function<std::unique_ptr<qf::Backend>()>;

// Everything start-up reaches outside itself, so tests can put fakes in.
struct RunSeams {
    ContextFactory make_context = &generate_context;
    ThreadSpawner spawn_thread = &pthread_create;
    BackendFactory make_backend;  // the platform backend when empty
    std::ostream* errors = nullptr;  // std::cerr when null
    bool webdriver = false;          // --automation: a WebDriver server started us
    qf::RunCompanionFactory companion;  // test builds: the automation channel
    UpdaterTestHooks updater_hooks;     // test builds: where updates come from
};

qf::Builder make_builder(const UpdaterTestHooks& updater_hooks = {});
int run_with(const RunSeams& seams);
[[noreturn]] void run(bool webdriver);

}  // namespace quillora
