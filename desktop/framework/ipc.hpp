#pragma once
// The page-to-native entry: a bridge message becomes an Invocation that carries the calling
// window's label and page origin; whoever handles it answers through the Responder, from any
// thread, exactly once.

#include "framework/status.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qf {

class Responder {
public:
    // sink(ok, payload) delivers the answer to the page; it is called at most once.
    using Sink = std::function<void(bool ok, const nlohmann::json& payload)>;
    Responder() = default;
    explicit Responder(Sink sink);

    void resolve(const nlohmann::json& value) const;  // the page's promise resolves with value
    void reject(const nlohmann::json& error) const;   // the page's promise rejects with error
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string window;   // label of the calling window
    std::string origin;   // origin of the calling page, e.g. "quillora://localhost"
    std::string command;  // as sent: "spawn_overlay" or "plugin:window|show"
    std::string plugin;   // for "plugin:<plugin>|<name>": the two parts
    std::string plugin_command;
    nlohmann::json args = nlohmann::json::object();
    std::optional<std::string> payload;  // the bytes of a binary write, carried beside the JSON
    Responder responder;
};

// How deep a call's arguments may nest. Deeper values are refused while parsing: copying,
// comparing and writing out JSON recurse per level.
inline constexpr int kMaxArgumentDepth = 64;

// Decides whether a plugin command may run for this window and origin.
using CommandCheck = std::function<Status(const Invocation&)>;

// "plugin:<plugin>|<name>" -> parts; false for other command names.
bool split_plugin_command(const std::string& command, std::string& plugin, std::string& name);

// scheme://host[:port] of an absolute URI, "" when it has none.
std::string origin_of(std::string_view uri);

// The page's name of the bridge object.
inline constexpr const char* kBridgeName = "__quilloraBridge";

// The script that defines the page's bridge object, holding the window's secret. post_function
// posts one message {h: header JSON, p: bytes?} and returns a promise of the reply text.
std::string bridge_script(const std::string& post_function, const std::string& window_label,
                          const std::string& key);

}  // namespace qf
