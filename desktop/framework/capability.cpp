#include "framework/capability.hpp"

#include "framework/ipc.hpp"

#include <random>

namespace qf {

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string random_secret() {
    std::random_device rd;  // getrandom() on Linux
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 32; ++i) {
        auto byte = rd() & 0xff;
        key.push_back(hex[byte >> 4]);
        key.push_back(hex[byte & 15]);
    }
    return key;
}

std::string not_allowed_error(const std::string& key) { return key + " not allowed"; }

const std::string* CallGate::secret_for(std::string_view window) const {
    auto it = secrets_.find(window);
    return it == secrets_.end() ? nullptr : &it->second;
}

GateDecision CallGate::decide(const CallSource& source, const std::string& command) const {
    // Without the window's own secret the message is not from the start script we gave it: a
    // frame, a remote page or a page of another window. Nothing is answered.
    const std::string* secret = secret_for(source.window);
    if (!secret || !same_secret(source.secret, *secret)) return {GateVerdict::Drop, {}};
    // A page that navigated away keeps no bridge, but a message still queued from it must not
    // count as the application's page.
    const auto origin = origin_of(source.page_uri);
    bool ours = false;
    for (const auto& o : origins_) ours = ours || (!origin.empty() && origin == o);
    if (!ours) return {GateVerdict::Drop, {}};

    std::string plugin, name;
    if (!split_plugin_command(command, plugin, name)) return {GateVerdict::Command, {}};
    if (permissions_) {
        for (const auto& grant : permissions_->allowed) {
            if (grant.key != command) continue;
            for (const auto& w : grant.windows)
                if (w == source.window) return {GateVerdict::Plugin, {}};
        }
    }
    return {GateVerdict::Reject, not_allowed_error(command)};
}

}  // namespace qf
