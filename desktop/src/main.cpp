#include "src/config.hpp"
#include "src/relaunch/relaunch.hpp"
#include "src/run.hpp"

#ifdef QUILLORA_AUTOMATION
#include "framework/automation.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("%s %s\n", quillora::kProductName, quillora::version());
        return 0;
    }
    // A relaunch: the previous instance's storage must be written out before this one reads it.
    quillora::relaunch::wait_for_previous_instance();
    // WebKitWebDriver starts the program with --automation; nothing else turns automation on.
    bool webdriver = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) webdriver = true;
#ifdef QUILLORA_AUTOMATION
    // Test builds only (see quillora_test_shell in tests/CMakeLists.txt).
    quillora::RunSeams seams;
    seams.webdriver = webdriver;
    seams.companion = [](qf::App& app) -> std::unique_ptr<qf::RunCompanion> {
        return qf::Automation::from_environment(app);
    };
#ifdef QUILLORA_UPDATER_TEST_HOOKS
    auto env = [](const char* name) { const char* v = std::getenv(name); return std::string(v ? v : ""); };
    seams.updater_hooks = {env("QUILLORA_TEST_UPDATER_ENDPOINT"), env("QUILLORA_TEST_UPDATER_PUBKEY"),
                           env("QUILLORA_TEST_CA_FILE")};
#endif
    std::exit(quillora::run_with(seams));
#else
    quillora::run(webdriver);
#endif
}
