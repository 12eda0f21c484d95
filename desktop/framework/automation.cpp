/*
 * Lets another process drive the application through an inherited descriptor, with one JSON
 * request and one JSON answer per line. A reader thread splits the input into lines and handle
 * carries each one out through App and Window. Answers may come from the reader or from an eval
 * callback, so send takes a lock. The destructor wakes and joins the reader before closing the
 * descriptors.
 */
#include "framework/automation.hpp"

#include "framework/app.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qf {

std::unique_ptr<Automation> Automation::from_environment(App& app) {
    const char* value = std::getenv("QUILLORA_AUTOMATION_FD");
    if (!value || !*value) return nullptr;
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    // The whole value must be a number from 0 to 1048576; "7x" stops at the x and gives no
    // Automation.
    if (*end != '\0' || fd < 0 || fd > 1 << 20) return nullptr;
    return std::make_unique<Automation>(app, int(fd));
}

Automation::Automation(App& app, int fd) : app_(app), fd_(fd) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    reader_ = std::thread([this] { read_loop(); });
}

Automation::~Automation() {
    // Not shutdown(): the socket is shared with a shell this one relaunched, which keeps using it.
    if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
    // Joined before the descriptors are closed, so the reader never polls a number that has been
    // closed or reused.
    if (reader_.joinable()) reader_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
    ::close(fd_);
}

// The lock keeps lines from different threads from mixing. A write may take only part of the line,
// so the loop sends the rest; an error drops what remains.
void Automation::send(const std::string& line) {
    std::lock_guard lock(write_mutex_);
    std::string out = line + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

void Automation::read_loop() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Without a wake pipe only the first entry is polled, and the second keeps its zero
        // revents.
        int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN)) return;
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buffer.append(chunk, std::size_t(n));
        std::size_t nl;
        // One read may bring several requests or part of one; an unfinished line stays in the
        // buffer for the next read.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            auto line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (!line.empty()) handle(line);
        }
    }
}

void Automation::handle(const std::string& line) {
    using nlohmann::json;
    auto req = json::parse(line, nullptr, false);
    // Unreadable input is skipped without an answer.
    if (req.is_discarded() || !req.is_object()) return;
    json id = req.value("id", json());
    // Copies id because an eval answer comes after handle has returned. Answers can therefore
    // arrive out of order, and the id tells them apart.
    auto answer = [this, id](bool ok, const json& value) {
        json out{{"id", id}, {"ok", ok}};
        out[ok ? "value" : "error"] = value;
        send(out.dump(-1, ' ', false, json::error_handler_t::replace));
    };
    const std::string op = req.value("op", "");
    const std::string label = req.value("window", "");
    auto status_answer = [&](const Status& st) {
        if (st.ok()) answer(true, nullptr); else answer(false, st.message());
    };

    if (op == "windows") return answer(true, app_.window_labels());
    if (op == "exit") {
        app_.exit(req.value("code", 0));
        return answer(true, nullptr);
    }
    auto window = app_.get_window(label);
    if (!window) return answer(false, "window not found: " + label);
    if (op == "eval") {
        window->eval_with_result(req.value("script", ""), [answer](Result<std::string> r) {
            if (!r.ok()) return answer(false, r.message());
            auto value = json::parse(r.value(), nullptr, false);
            // A script result of 42 goes back as a number; text that is not JSON goes back as a
            // string.
            answer(true, value.is_discarded() ? json(r.value()) : value);
        });
        return;
    }
    if (op == "show") return status_answer(window->show());
    if (op == "hide") return status_answer(window->hide());
    if (op == "unminimize") return status_answer(window->unminimize());
    if (op == "focus") return status_answer(window->set_focus());
    if (op == "visible") {
        auto r = window->is_visible();
        return r.ok() ? answer(true, r.value()) : answer(false, r.message());
    }
    answer(false, "unknown op " + op);
}

}  // namespace qf
