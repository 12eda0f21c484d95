#include "tests/ipc_security.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ipc_test::SecurityReport);
    return RUN_ALL_TESTS();
}
