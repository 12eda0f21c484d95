# Desktop shell targets; included by the root Makefile.

DESKTOP_BUILD_DIR := build/desktop
# The web build to embed: the real one once it exists, else the small fixture build.
DESKTOP_WEB_DIST ?= $(if $(wildcard frontend/dist/index.html),$(abspath frontend/dist),$(abspath desktop/tests/fixtures/dist))

.PHONY: build-desktop build-desktop-app desktop-configure test-desktop bench-desktop run-desktop-dev

# Configures when the build folder is new or the web build to embed is another one; after that the
# build re-runs CMake by itself when its inputs change.
desktop-configure:
	@case "$(DESKTOP_WEB_DIST)" in */desktop/tests/fixtures/dist) \
	  echo "build-desktop: frontend/dist missing, embedding the fixture web build";; esac
	@if [ ! -f $(DESKTOP_BUILD_DIR)/build.ninja ] || \
	    ! grep -qxF "QUILLORA_WEB_DIST:PATH=$(DESKTOP_WEB_DIST)" $(DESKTOP_BUILD_DIR)/CMakeCache.txt; then \
	  echo "cmake -S desktop -B $(DESKTOP_BUILD_DIR) -G Ninja -DQUILLORA_WEB_DIST=$(DESKTOP_WEB_DIST)"; \
	  cmake -S desktop -B $(DESKTOP_BUILD_DIR) -G Ninja -DQUILLORA_WEB_DIST=$(DESKTOP_WEB_DIST); fi

build-desktop: desktop-configure
	cmake --build $(DESKTOP_BUILD_DIR)

# The shell alone, without the tests' fixtures: what `make run` needs.
build-desktop-app: desktop-configure
	@cmake --build $(DESKTOP_BUILD_DIR) --target quillora | grep -v '^ninja: no work to do' || true

# GUI tests each bring their own display, bus and ports, so a few run side by side: half the
# cores, at most three (each holds a shell with its web processes); GUI_TEST_JOBS sets it by hand.
GUI_TEST_JOBS ?= $(shell node scripts/lib/workers.mjs gui)

# The IPC tests print a tally of the hostile calls they made; the sum over both runs is the last line.
DESKTOP_SECURITY_LOG := $(DESKTOP_BUILD_DIR)/security.log

test-desktop: build-desktop
	@rm -f $(DESKTOP_SECURITY_LOG)
	ctest --test-dir $(DESKTOP_BUILD_DIR) -L unit --output-on-failure
	@grep -h '^SECURITY ipc ' $(DESKTOP_BUILD_DIR)/Testing/Temporary/LastTest.log >> $(DESKTOP_SECURITY_LOG) || true
	ctest --test-dir $(DESKTOP_BUILD_DIR) -L gui -j$(GUI_TEST_JOBS) --output-on-failure
	@grep -h '^SECURITY ipc ' $(DESKTOP_BUILD_DIR)/Testing/Temporary/LastTest.log >> $(DESKTOP_SECURITY_LOG) || true
	@grep -h '^SECURITY update ' $(DESKTOP_BUILD_DIR)/Testing/Temporary/LastTest.log > $(DESKTOP_BUILD_DIR)/security-update.log || true
	@awk -F'[ =]' '{n += $$4; m += $$6} END {if (NR) printf "SECURITY ipc attempts=%d accepted=%d\n", n, m}' $(DESKTOP_SECURITY_LOG)
	@awk -F'[ =]' '{n += $$4; m += $$6} END {if (NR) printf "SECURITY update attempts=%d installed=%d\n", n, m}' $(DESKTOP_BUILD_DIR)/security-update.log

bench-desktop: build-desktop
	python3 desktop/tests/bench/bench_shell.py $(DESKTOP_BUILD_DIR) $(DESKTOP_WEB_DIST)

# The shell over the web app's development server (start `make web` first), so a change in the
# web app shows in the real shell without rebuilding it.
run-desktop-dev:
	cmake -S desktop -B build/desktop-dev -G Ninja -DQUILLORA_DEV_SERVER=ON -DQUILLORA_BUILD_TESTS=OFF \
	  -DQUILLORA_WEB_DIST=$(DESKTOP_WEB_DIST)
	cmake --build build/desktop-dev --target quillora
	build/desktop-dev/quillora
