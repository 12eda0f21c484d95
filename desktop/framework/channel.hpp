#pragma once
// A native-to-page event channel: the page registered a function under an integer id (the
// bridge's channel()) and passed the id to a command; send() delivers JSON to it, on the main
// thread, in the calling window only.

#include "framework/ipc.hpp"
#include "framework/status.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qf {

class App;

class Channel {
public:
    Channel(App& app, std::string window, std::int64_t id) : app_(&app), window_(std::move(window)), id_(id) {}
    // The channel named by args[key], which must be a positive integer.
    static Result<Channel> from_args(App& app, const Invocation& call, const char* key);

    // Any thread; events reach the page in the order sent. A page that has gone drops them.
    void send(const nlohmann::json& value) const;
    std::int64_t id() const { return id_; }

private:
    App* app_;
    std::string window_;
    std::int64_t id_;
};

// The script that hands value to channel id in a page.
std::string channel_script(std::int64_t id, const nlohmann::json& value);

}  // namespace qf
