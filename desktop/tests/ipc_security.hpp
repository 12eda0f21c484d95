#pragma once
// Tally of the hostile calls the IPC tables make; the line is printed once the run ends.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace ipc_test {

struct SecurityTally {
    std::atomic<int> attempts{0};
    std::atomic<int> accepted{0};
    static SecurityTally& get() {
        static SecurityTally t;
        return t;
    }
};

// Call for every hostile case with whether the system let it through.
inline void hostile(bool was_accepted) {
    ++SecurityTally::get().attempts;
    if (was_accepted) ++SecurityTally::get().accepted;
}

class SecurityReport : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("SECURITY ipc attempts=%d accepted=%d\n", SecurityTally::get().attempts.load(),
                    SecurityTally::get().accepted.load());
        std::fflush(stdout);
    }
};

}  // namespace ipc_test
