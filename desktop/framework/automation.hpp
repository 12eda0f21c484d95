#pragma once
// A line-based JSON control channel for end-to-end tests, active only when the environment names
// an inherited file descriptor (QUILLORA_AUTOMATION_FD). Only test builds link it (the
// qf_automation library); the program authors run has no such channel. Requests:
//   {"id":1,"op":"eval","window":"main","script":"document.title"}   -> {"id":1,"ok":true,"value":<json>}
//   ops: windows, eval, show, hide, unminimize, focus, visible, exit (with "code")
// Answers come back on the same descriptor, one JSON object per line.

#include "framework/app.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qf {

class Automation final : public RunCompanion {
public:
    // nullptr when the environment does not ask for it.
    static std::unique_ptr<Automation> from_environment(App& app);
    Automation(App& app, int fd);
    ~Automation() override;

private:
    void read_loop();
    void handle(const std::string& line);
    void send(const std::string& line);

    App& app_;
    int fd_;
    int wake_[2] = {-1, -1};  // ends the reader without shutting the socket a relaunched shell inherits
    std::mutex write_mutex_;
    std::thread reader_;
};

}  // namespace qf
