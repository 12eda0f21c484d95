# Desktop shell targets; included by the root Makefile.

DESKTOP_BUILD_DIR := build/desktop
# The web build to embed: the real one once it exists, else the small fixture build.
DESKTOP_WEB_DIST ?= $(if $(wildcard frontend/dist/index.html),$(abspath frontend/dist),$(abspath desktop/tests/fixtures/dist))

.PHONY: build-desktop test-desktop bench-desktop

build-desktop:
	@case "$(DESKTOP_WEB_DIST)" in */desktop/tests/fixtures/dist) \
	  echo "build-desktop: frontend/dist missing, embedding the fixture web build";; esac
	cmake -S desktop -B $(DESKTOP_BUILD_DIR) -G Ninja -DQUILLORA_WEB_DIST=$(DESKTOP_WEB_DIST)
	cmake --build $(DESKTOP_BUILD_DIR)

# The IPC tests print a tally of the hostile calls they made; the sum over both runs is the last line.
DESKTOP_SECURITY_LOG := $(DESKTOP_BUILD_DIR)/security.log

test-desktop: build-desktop
	@rm -f $(DESKTOP_SECURITY_LOG)
	ctest --test-dir $(DESKTOP_BUILD_DIR) -L unit --output-on-failure
	@grep -h '^SECURITY ipc ' $(DESKTOP_BUILD_DIR)/Testing/Temporary/LastTest.log >> $(DESKTOP_SECURITY_LOG) || true
	ctest --test-dir $(DESKTOP_BUILD_DIR) -L gui --output-on-failure
	@grep -h '^SECURITY ipc ' $(DESKTOP_BUILD_DIR)/Testing/Temporary/LastTest.log >> $(DESKTOP_SECURITY_LOG) || true
	@awk -F'[ =]' '{n += $$4; m += $$6} END {if (NR) printf "SECURITY ipc attempts=%d accepted=%d\n", n, m}' $(DESKTOP_SECURITY_LOG)

bench-desktop: build-desktop
	python3 desktop/tests/bench/bench_shell.py $(DESKTOP_BUILD_DIR) $(DESKTOP_WEB_DIST)
