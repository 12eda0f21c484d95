// The IPC tests run in one process with HOME and the XDG folders in a temporary directory, so
// the file-system plugin resolves its scope there; the hostile-call tally is printed at the end.

#include "tests/ipc_security.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/quillora-ipc-home-XXXXXX";
    const std::string home = ::mkdtemp(tmpl);
    for (const char* d : {"Documents", "Downloads", "Desktop", "config"}) fs::create_directories(home + "/" + d);
    std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                                      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ipc_test::SecurityReport);
    int code = RUN_ALL_TESTS();
    fs::remove_all(home);
    return code;
}
