#include "src/config.hpp"
#include "src/run.hpp"

#include <cstdio>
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
    quillora::run(webdriver);
}
