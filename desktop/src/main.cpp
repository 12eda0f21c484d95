#include "src/config.hpp"
#include "src/run.hpp"

#ifdef QUILLORA_AUTOMATION
#include "framework/automation.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("%s %s\n", quillora::kProductName, quillora::version());
        return 0;
    }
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
    std::exit(quillora::run_with(seams));
#else
    quillora::run(webdriver);
#endif
}
