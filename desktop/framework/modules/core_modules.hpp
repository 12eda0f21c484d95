#pragma once
// The framework's own modules, reached like plugins ("plugin:app|version",
// "plugin:window|set_size"). Their bodies hand window operations to the main loop.

#include "framework/ipc.hpp"
#include "framework/plugin.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qf {

inline constexpr const char* kFrameworkVersion = "0.9.0";

std::unique_ptr<Plugin> make_app_module();
std::unique_ptr<Plugin> make_window_module();
std::vector<std::unique_ptr<Plugin>> make_core_modules();

// The framework's argument error: "invalid args `<key>` for command `<command>`: <why>".
std::string argument_error(const Invocation& call, const std::string& key, const std::string& why);

}  // namespace qf
