/*
 * Serves the pages' window commands in two steps: handle_shell_command matches the name and reads
 * arguments on the calling thread, then a worker runs the body and answers the page through a
 * copied responder. The bodies return a Status and never touch the responder, so each accepted
 * call is answered in one place.
 */
#include "src/shell_commands/shell_commands.hpp"

#include "framework/args.hpp"
#include "framework/log.hpp"
#include "src/config.hpp"

namespace quillora {

namespace {

void answer(const qf::Responder& responder, const qf::Status& outcome) {
    if (outcome.ok())
        responder.resolve(nullptr);
    else
        responder.reject(outcome.message());
}

// The responder is copied because call is only a reference and the worker may run after it is
// gone. Bodies hold app by reference, so it must outlive the pool's tasks.
void run_on_worker(qf::App& app, const qf::Invocation& call, std::function<qf::Status()> body) {
    app.workers().spawn([responder = call.responder, body = std::move(body)] { answer(responder, body()); });
}

}  // namespace

// Room 42 gives window.location.hash = '#/overlay/42'; and an integer can't break out of the
// quotes.
std::string overlay_route_script(std::int64_t room_id) {
    return "window.location.hash = '#/overlay/" + std::to_string(room_id) + "';";
}

qf::Status toggle_main_window(qf::App& app) {
    auto main = app.get_window(kMainLabel);
    if (!main) return {};
    auto visible = main->is_visible();
    // A failed visibility query counts as hidden, so the window is shown rather than left out of
    // reach.
    if (visible.ok() && visible.value()) return main->hide();
    if (auto st = main->show(); !st.ok()) return st;
    (void)main->unminimize();
    (void)main->set_focus();
    return {};
}

qf::Status spawn_overlay(qf::App& app, std::int64_t room_id) {
    auto overlay = app.get_window(kOverlayLabel);
    if (!overlay) {
        qf::log::warn(kLogTarget, "[overlay] window missing");
        return qf::Status::error(kOverlayMissingText);
    }
    // A page still loading would lose the new hash to its own navigation, so the route waits.
    (void)overlay->eval_when_loaded(overlay_route_script(room_id));
    // Only show() decides the outcome; unminimize and focus are best effort.
    if (auto st = overlay->show(); !st.ok()) return st;
    (void)overlay->unminimize();
    (void)overlay->set_focus();
    if (qf::log::enabled())
        qf::log::info(kLogTarget, "[overlay] spawned for room " + std::to_string(room_id));
    return {};
}

qf::Status close_overlay(qf::App& app) {
    auto overlay = app.get_window(kOverlayLabel);
    // With no overlay there is nothing to hide, which counts as success.
    if (!overlay) return {};
    return overlay->hide();
}

bool handle_shell_command(qf::App& app, qf::Invocation& call) {
    if (call.command == kToggleMainWindow) {
        run_on_worker(app, call, [&app] { return toggle_main_window(app); });
        return true;
    }
    if (call.command == kSpawnOverlay) {
        auto room = qf::arg_i64(call, "roomId");
        // A bad roomId is refused at once without a worker, and still returns true because the
        // call has been answered.
        if (!room.ok()) {
            call.responder.reject(room.message());
            return true;
        }
        run_on_worker(app, call, [&app, id = room.value()] { return spawn_overlay(app, id); });
        return true;
    }
    if (call.command == kCloseOverlay) {
        run_on_worker(app, call, [&app] { return close_overlay(app); });
        return true;
    }
    return false;
}

}  // namespace quillora
