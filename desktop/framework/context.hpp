#pragma once
// The value an application is built from: configuration, package info, icon, permission data and
// the embedded assets. Built once during start-up and never changed afterwards.

#include "framework/assets.hpp"
#include "framework/window_config.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qf {

struct Icon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct UpdaterSettings {
    bool active = false;
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string windows_install_mode;
};

struct Config {
    std::string identifier;    // reverse-domain id; keys the data and cache folders
    std::string product_name;
    std::string version;
    std::vector<WindowConfig> windows;  // in creation order
    UpdaterSettings updater;
    // Development builds only: the pages load from this server (e.g. "http://127.0.0.1:1420")
    // instead of the embedded assets. Empty in release builds.
    std::string dev_url;
};

struct PackageInfo {
    std::string name;
    std::string version;
};

// One resolved grant: a command key "plugin:<plugin>|<command>" allowed for some windows.
struct CommandGrant {
    std::string key;
    std::vector<std::string> windows;
};

// Filled by the capability resolver; empty means no plugin command is allowed.
struct PermissionData {
    std::vector<CommandGrant> allowed;
    std::map<std::string, std::vector<std::string>> scopes;  // plugin -> allowed patterns
};

struct GeneratedContext {
    Config config;
    PackageInfo package;
    Icon default_icon;
    PermissionData permissions;
    AssetTable assets;
};

}  // namespace qf
