#pragma once
// The gate every bridge call passes before anything runs: which window sent it, from which page,
// with which secret, and whether the capability grants the command to that window.

#include "framework/context.hpp"
#include "framework/status.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

// Where a call came from, as the backend saw it (never as the page claims).
struct CallSource {
    std::string_view window;    // label of the view whose handler got the message
    std::string_view page_uri;  // the view's current address at that moment
    std::string_view secret;    // what the page sent as the window's secret
};

enum class GateVerdict {
    Drop,     // not a page of ours: no answer at all
    Reject,   // ours, but the command is not granted: the not-allowed error
    Plugin,   // a granted plugin command: the plugin (and its scope) decides
    Command,  // not a plugin command: the application's own dispatcher decides
};

struct GateDecision {
    GateVerdict verdict = GateVerdict::Drop;
    std::string error;  // for Reject
};

class CallGate {
public:
    CallGate() = default;
    // origins: "scheme://host[:port]" of the pages that may call (the application's own first).
    CallGate(std::vector<std::string> origins, const PermissionData* permissions)
        : origins_(std::move(origins)), permissions_(permissions) {}

    void set_secret(const std::string& window, std::string secret) { secrets_[window] = std::move(secret); }
    const std::string* secret_for(std::string_view window) const;

    GateDecision decide(const CallSource& source, const std::string& command) const;

private:
    std::vector<std::string> origins_;
    const PermissionData* permissions_ = nullptr;
    std::map<std::string, std::string, std::less<>> secrets_;
};

// Constant-time comparison; the secret is the only thing a foreign page would have to guess.
bool same_secret(std::string_view a, std::string_view b);

// A fresh 256-bit secret as 64 hex digits.
std::string random_secret();

// The not-allowed error of a command key.
std::string not_allowed_error(const std::string& key);

inline constexpr const char* kNotSupported = "not supported on this platform";

}  // namespace qf
