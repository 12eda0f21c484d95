#pragma once
// The seven plugins, registered in this order: the framework initialises them and injects their
// page scripts in it. Their commands arrive with the features that need them.

#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "src/plugins/updater_plugin.hpp"

#include <memory>
#include <vector>

namespace quillora {

inline constexpr const char* kPluginOrder[] = {
    "updater", "process", "dialog", "fs", "opener", "shell", "global-shortcut",
};

std::unique_ptr<qf::Plugin> make_process_plugin();
std::unique_ptr<qf::Plugin> make_dialog_plugin();
std::unique_ptr<qf::Plugin> make_fs_plugin();
std::unique_ptr<qf::Plugin> make_opener_plugin();
std::unique_ptr<qf::Plugin> make_shell_plugin();
std::unique_ptr<qf::Plugin> make_global_shortcut_plugin();

}  // namespace quillora
