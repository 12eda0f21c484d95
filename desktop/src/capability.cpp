/*
 * Turns the compile-time grant table and scope lists into the owned strings that the framework's
 * permission data holds.
 */
#include "src/capability.hpp"

namespace quillora {

std::vector<std::string> granted_keys() {
    std::vector<std::string> keys;
    keys.reserve(kGrantedCommandCount);
    for (const auto& [plugin, command] : kGrant)
        keys.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
    return keys;
}

qf::PermissionData resolve_capability() {
    qf::PermissionData data;
    const std::vector<std::string> windows(kCapabilityWindows.begin(), kCapabilityWindows.end());
    // The loop keeps the temporary list alive, so each key can be moved out of it; the window list
    // is copied into every entry.
    for (auto& key : granted_keys()) data.allowed.push_back({std::move(key), windows});
    data.scopes["fs"] = {kFsScope.begin(), kFsScope.end()};
    data.scopes["opener"] = {kOpenerScope.begin(), kOpenerScope.end()};
    data.scopes["shell"] = {std::string(kShellOpenPattern)};
    return data;
}

}  // namespace quillora
