/*
 * Makes a relaunched instance wait for its predecessor by way of inherited process descriptors.
 * The old side collects pids with engine_helpers and turns them into a descriptor list with
 * hand_over; the new side reads that list in wait_for_previous_instance, filters it through
 * parse_fds and polls it in wait_for. A pidfd stays tied to its process, whereas a bare pid could
 * be reused by another one during the wait.
 */
#include "src/relaunch/relaunch.hpp"

#include "framework/trace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillora::relaunch {

namespace {

int open_pidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool is_pidfd(int fd) {
    char target[64] = {};
    auto link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)) == "anon_inode:[pidfd]";
}

std::vector<int> parse_fds(const std::string& value) {
    std::vector<int> fds;
    std::stringstream in(value);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        // For "7,abc,2," only 7 passes: abc has no digits and 2 is a standard stream. A number too
        // large for long is clamped by strtol and fails the upper bound.
        long fd = std::strtol(item.c_str(), &end, 10);
        // Only a number that names an open descriptor: the variable may come from anywhere.
        if (end == item.c_str() || *end != '\0' || fd < 3 || fd > 65535) continue;
        // wait_for closes what it is given, so a descriptor of another kind would be closed under
        // its owner.
        if (!is_pidfd(static_cast<int>(fd))) continue;
        fds.push_back(static_cast<int>(fd));
    }
    return fds;
}

}  // namespace

std::string hand_over(const std::vector<int>& pids) {
    std::string value;
    for (int pid : pids) {
        int fd = open_pidfd(pid);
        if (fd < 0) continue;  // already gone
        // pidfds are opened close-on-exec; this one is meant to reach the new program.
        ::fcntl(fd, F_SETFD, 0);
        if (!value.empty()) value += ',';
        value += std::to_string(fd);
    }
    return value;
}

std::vector<int> engine_helpers() {
    std::vector<int> pids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return pids;
    while (auto* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // Linux lists children under the thread that created them, so each thread's list has to be
        // read.
        std::ifstream children(std::string("/proc/self/task/") + entry->d_name + "/children");
        for (int pid; children >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            // The kernel cuts comm to 15 characters, so a full helper name might not match; the
            // prefix still does. A child that has just gone gives an empty name and is passed
            // over.
            if (name.rfind("WebKit", 0) == 0) pids.push_back(pid);
        }
    }
    ::closedir(tasks);
    return pids;
}

bool wait_for(const std::string& value, std::chrono::milliseconds limit) {
    std::vector<pollfd> waiting;
    for (int fd : parse_fds(value)) waiting.push_back({fd, POLLIN, 0});
    // Fixed once, so interrupted or partial waits do not extend the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool all_ended = true;
    while (!waiting.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            all_ended = false;
            break;
        }
        int n = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            all_ended = false;
            break;
        }
        // A pidfd is readable once its process has ended.
        for (auto it = waiting.begin(); it != waiting.end();) {
            // Any event counts, errors included; an entry left in with an error would make poll
            // return at once, over and over.
            if (it->revents) {
                ::close(it->fd);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : waiting) ::close(p.fd);
    return all_ended;
}

void wait_for_previous_instance() {
    const char* value = std::getenv(kAfterVariable);
    if (!value) return;
    // Copied first, because unsetenv may invalidate the pointer from getenv.
    std::string handed(value);
    ::unsetenv(kAfterVariable);
    bool ended = wait_for(handed, std::chrono::seconds(20));
    qf::trace("relaunch: the previous instance", ended ? "has ended" : "still runs after 20 s");
}

}  // namespace quillora::relaunch
