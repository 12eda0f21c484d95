/*
 * Assembles the application and runs it to its exit code. run_with takes its variable parts from
 * RunSeams, builds the context, then the backend, and joins them in the builder; run is the entry
 * that ends the process with the result.
 */
#include "src/run.hpp"

#include "framework/gtk/gtk_backend.hpp"
#include "src/commands.hpp"
#include "src/config.hpp"
#include "src/plugins.hpp"
#include "src/setup.hpp"
#include "src/window_close.hpp"
#include "framework/trace.hpp"

#include <cstdlib>
#include <iostream>

namespace quillora {

qf::Builder make_builder(const UpdaterTestHooks& updater_hooks) {
    qf::Builder builder;
    const auto config = make_config();
    builder.plugin(make_updater_plugin(config.updater, updater_hooks))
        .plugin(make_process_plugin())
        .plugin(make_dialog_plugin())
        .plugin(make_fs_plugin())
        .plugin(make_opener_plugin())
        .plugin(make_shell_plugin())
        .plugin(make_global_shortcut_plugin());
    builder.invoke_handler(&invoke_handler).setup(&setup_app).on_close_requested(&on_close_requested);
    return builder;
}

int run_with(const RunSeams& seams) {
    // The options keep a pointer to this stream, so a stream supplied by the caller must outlive
    // the run.
    std::ostream& err = seams.errors ? *seams.errors : std::cerr;

    qf::Builder builder = make_builder(seams.updater_hooks);
    qf::AppOptions options;
    options.errors = &err;
    options.webdriver = seams.webdriver;
    options.companion = seams.companion;
    builder.options(options);

    qf::trace("start");
    auto outcome = build_context_on_thread(seams.make_context, seams.spawn_thread);
    qf::trace("context built");
    // Must come before the context is dereferenced below. This and a failed build both return 101;
    // otherwise the code comes from app->run().
    if (outcome.failure != ContextFailure::None) {
        err << outcome.message << std::endl;
        return 101;
    }

    auto backend = seams.make_backend ? seams.make_backend() : qf::gtk::create_backend();
    auto built = builder.build(std::move(*outcome.context), std::move(backend));
    if (!built) {
        err << "error while building the application: " << built.message() << std::endl;
        return 101;
    }
    auto app = std::move(built.value());
    return app->run();
}

void run(bool webdriver) {
    RunSeams seams;
    seams.webdriver = webdriver;
    // std::exit does not unwind the stack, but run_with has returned by then, so the app and its
    // builder are already destroyed.
    std::exit(run_with(seams));
}

}  // namespace quillora
