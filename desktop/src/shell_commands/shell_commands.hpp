#pragma once
// The shell's own commands, open to the pages of both windows: toggle_main_window,
// spawn_overlay and close_overlay. Bodies run on the worker pool; their window operations are
// carried out by the main loop.

#include "framework/app.hpp"

#include <cstdint>
#include <string>

namespace quillora {

inline constexpr const char* kToggleMainWindow = "toggle_main_window";
inline constexpr const char* kSpawnOverlay = "spawn_overlay";
inline constexpr const char* kCloseOverlay = "close_overlay";
inline constexpr const char* kLogTarget = "app_lib";
// The page shows a refusal written in Chinese as it stands; other refusal texts stay technical.
inline constexpr const char* kOverlayMissingText = "悬浮小窗不可用，请重启应用";

std::string overlay_route_script(std::int64_t room_id);

// Each answers ok for JSON null, else the error text for the page's rejection.
qf::Status toggle_main_window(qf::App& app);
qf::Status spawn_overlay(qf::App& app, std::int64_t room_id);
qf::Status close_overlay(qf::App& app);

// True when the call is one of the three (it is then answered, now or from a worker).
bool handle_shell_command(qf::App& app, qf::Invocation& call);

}  // namespace quillora
