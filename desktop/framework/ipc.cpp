/*
 * Answers page calls at most once and takes apart the strings that calls arrive with. Copies of a
 * Responder share one State, whose atomic flag lets the first resolve or reject through and turns
 * later ones into no-ops. When the last copy goes unanswered, the State destructor rejects the
 * call itself.
 */
#include "framework/ipc.hpp"

#include <atomic>
#include <utility>

namespace qf {

struct Responder::State {
    Sink sink;
    std::atomic<bool> done{false};
    ~State() {
        // A handler that took the call but dropped it must not leave the page waiting forever.
        if (!done.exchange(true) && sink) sink(false, "the command ended without an answer");
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::resolve(const nlohmann::json& value) const {
    if (state_ && !state_->done.exchange(true)) state_->sink(true, value);
}

void Responder::reject(const nlohmann::json& error) const {
    if (state_ && !state_->done.exchange(true)) state_->sink(false, error);
}

// A default-constructed Responder has no state and counts as answered.
bool Responder::answered() const { return !state_ || state_->done.load(); }

bool split_plugin_command(const std::string& command, std::string& plugin, std::string& name) {
    static constexpr std::string_view prefix = "plugin:";
    if (command.compare(0, prefix.size(), prefix) != 0) return false;
    // The first bar splits: "plugin:window|show" has it at 13, giving "window" and "show". An
    // empty half is refused with both outputs untouched.
    auto bar = command.find('|', prefix.size());
    if (bar == std::string::npos || bar == prefix.size() || bar + 1 == command.size()) return false;
    plugin = command.substr(prefix.size(), bar - prefix.size());
    name = command.substr(bar + 1);
    return true;
}

std::string origin_of(std::string_view uri) {
    auto colon = uri.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    auto host_start = colon + 3;
    auto host_end = uri.find_first_of("/?#", host_start);
    if (host_end == std::string_view::npos) host_end = uri.size();
    auto authority = uri.substr(host_start, host_end - host_start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    std::string out(uri.substr(0, colon));
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out += "://";
    for (char c : authority) out.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    return out;
}

}  // namespace qf
