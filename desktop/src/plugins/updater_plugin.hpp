#pragma once
// The updater and process plugins: find a newer signed package in the update feed, download it
// beside the program file, verify its minisign signature and put it in place; then relaunch.

#include "framework/context.hpp"
#include "framework/plugin.hpp"

#include <memory>
#include <string>

namespace quillora {

// Only the test shells fill these (from QUILLORA_TEST_UPDATER_*); the program authors run has
// no way to change where updates come from or which key they must be signed with.
struct UpdaterTestHooks {
    std::string endpoint;
    std::string pubkey;
    std::string ca_file;
};

std::unique_ptr<qf::Plugin> make_updater_plugin(const qf::UpdaterSettings& settings, const UpdaterTestHooks& hooks);

}  // namespace quillora
