// A relaunched instance waits for the processes the previous one handed over, and for nothing else.

#include "src/relaunch/relaunch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using quillora::relaunch::hand_over;
using quillora::relaunch::wait_for;
using namespace std::chrono_literals;

/// A child that lives until its pipe is closed.
struct HeldChild {
    pid_t pid = -1;
    int release = -1;

    HeldChild() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid = ::fork();
        if (pid == 0) {
            // Only its own pipe's read end: another child's write end kept here would hold that one.
            ::dup2(fds[0], 0);
            ::close_range(3, ~0U, 0);
            char c;
            while (::read(0, &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        release = fds[1];
    }
    void let_go() {
        if (release >= 0) ::close(release);
        release = -1;
    }
    ~HeldChild() {
        let_go();
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

TEST(Relaunch, WaitsUntilEveryHandedOverProcessHasEnded) {
    HeldChild first, second;
    // Still running: the wait reaches its limit and says so.
    EXPECT_FALSE(wait_for(hand_over({first.pid, second.pid}), 100ms));

    auto handed = hand_over({first.pid, second.pid});
    first.let_go();
    ::waitpid(first.pid, nullptr, 0);
    first.pid = -1;
    EXPECT_FALSE(wait_for(handed, 100ms)) << "one of the two is still running";

    handed = hand_over({second.pid});
    second.let_go();
    EXPECT_TRUE(wait_for(handed, 60s));
}

TEST(Relaunch, TheHandleReachesTheNewProgramAndAProcessGoneIsNotHandedOver) {
    HeldChild child;
    auto handed = hand_over({child.pid});
    ASSERT_FALSE(handed.empty());
    int fd = std::stoi(handed);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the handle must reach the new program";
    child.let_go();
    ASSERT_TRUE(wait_for(handed, 60s));
    EXPECT_LT(::fcntl(fd, F_GETFD), 0) << "the wait closes what it waited on";

    ::waitpid(child.pid, nullptr, 0);
    EXPECT_EQ(hand_over({child.pid}), "");
}

TEST(Relaunch, AValueNamingAnythingButAHandedOverProcessIsIgnored) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (const std::string& value : std::vector<std::string>{std::to_string(fds[0]), "0,1,2", "abc", "7x", ",", "999999", ""}) {
        EXPECT_TRUE(wait_for(value, 60s)) << value;
        EXPECT_GE(::fcntl(fds[0], F_GETFD), 0) << value << ": a descriptor that is not a process handle stays open";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
