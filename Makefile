# Quillora: `make run` brings the app up against the local stand-in service; `make test` runs everything.
SHELL := /bin/bash
.DEFAULT_GOAL := run
# The stand-in's port; the web build (and so the shell that embeds it) talks to this one.
DEVSERVICE_PORT ?= 8787
QUILLORA_DEVSERVICE_PORT ?= $(DEVSERVICE_PORT)
export QUILLORA_DEVSERVICE_PORT
export DEVSERVICE_PORT := $(QUILLORA_DEVSERVICE_PORT)

.PHONY: bootstrap run web build build-web build-devservice test test-loaded test-2core test-unit test-e2e test-webkit test-desktop bench bench-web bench-webkit bench-realtime clean

BOOTSTRAP_STAMP := build/.bootstrap-ok

# Installing is checked again when the lockfile or the script changed, or node_modules went away.
bootstrap: $(BOOTSTRAP_STAMP)
$(BOOTSTRAP_STAMP): scripts/bootstrap package-lock.json
	@bash scripts/bootstrap
	@mkdir -p build && touch $@
ifeq ($(wildcard node_modules/.bootstrap-lock),)
.PHONY: $(BOOTSTRAP_STAMP)
endif

# Builds run only when their inputs changed: stamps under build/ stand for a finished check.
# Folders are listed too: a file taken away changes its folder's time.
FRONTEND_SOURCES := $(shell find frontend/src frontend/public 2>/dev/null) frontend/index.html \
  frontend/vite.config.ts frontend/.env frontend/.env.local-service frontend/package.json package-lock.json
FRONTEND_TYPED := $(FRONTEND_SOURCES) $(shell find frontend/tests devservice/src \( -type d -o -name '*.ts' \) 2>/dev/null) \
  frontend/tsconfig.json frontend/tsconfig.app.json
DEVSERVICE_SOURCES := $(shell find devservice/src devservice/tests \( -type d -o -name '*.ts' \) 2>/dev/null) devservice/tsconfig.json \
  package-lock.json
WEB_PORT_STAMP := build/.web-port
WEB_TYPECHECK_STAMP := build/.web-typecheck
DEVSERVICE_TYPECHECK_STAMP := build/.devservice-typecheck

# Rewritten only when the port differs from the one the last web build was made for.
$(shell mkdir -p build; [ "$$(cat $(WEB_PORT_STAMP) 2>/dev/null)" = "$(QUILLORA_DEVSERVICE_PORT)" ] || \
  echo "$(QUILLORA_DEVSERVICE_PORT)" > $(WEB_PORT_STAMP))

$(WEB_TYPECHECK_STAMP): $(FRONTEND_TYPED) | bootstrap
	cd frontend && npx vue-tsc --noEmit -p tsconfig.app.json
	@touch $@

# The web build used by `make run`, the desktop shell and the end-to-end tests talks to the stand-in.
frontend/dist/index.html: $(FRONTEND_SOURCES) $(WEB_PORT_STAMP) $(WEB_TYPECHECK_STAMP) | bootstrap
	cd frontend && VITE_API_BASE=http://127.0.0.1:$(QUILLORA_DEVSERVICE_PORT) \
	  VITE_REALTIME_PORT=$(QUILLORA_DEVSERVICE_PORT) npx vite build --mode local-service
	@touch $@

build-web: frontend/dist/index.html

$(DEVSERVICE_TYPECHECK_STAMP): $(DEVSERVICE_SOURCES) | bootstrap
	npx tsc --noEmit -p devservice/tsconfig.json
	@touch $@

build-devservice: $(DEVSERVICE_TYPECHECK_STAMP)

build: build-web build-devservice build-desktop

# A taken port is reported in one line before anything is built.
ifneq ($(filter run,$(or $(MAKECMDGOALS),$(.DEFAULT_GOAL))),)
PORT_TAKEN := $(shell bash scripts/run-app --check-port 2>&1)
ifneq ($(PORT_TAKEN),)
$(error $(PORT_TAKEN))
endif
endif

run: build-web build-devservice build-desktop-app
	@bash scripts/run-app

web: bootstrap
	@bash scripts/run-web

test: bootstrap
	@bash scripts/test-all

# The suite under load, not part of `make test`: every core busy, or two cores only.
test-loaded:
	@bash scripts/test-under-load loaded

test-2core:
	@bash scripts/test-under-load 2core

test-unit: bootstrap
	cd frontend && npx vitest run
	npx vitest run --config devservice/vitest.config.ts --passWithNoTests

test-e2e: build-web
	cd frontend && npx vitest run -c vitest.e2e.config.ts

# The main roads again in the desktop shell's own engine (WebKitGTK), driven over WebDriver.
test-webkit: build-web build-desktop
	cd frontend && npx vitest run -c tests/webkit/vitest.config.ts

bench: build-web bench-web bench-webkit bench-desktop bench-realtime

# Room events fanned out by the stand-in to 200 sockets of one channel.
bench-realtime: bootstrap
	npx tsx devservice/bench/realtimeFanout.ts

bench-web:
	@if [ -f frontend/bench/run.sh ]; then bash frontend/bench/run.sh; fi

# The editor page's keystroke, and continue writing streaming into it, in the desktop shell's engine
# and in Chromium, measured the same way.
bench-webkit: build-web build-desktop
	cd frontend && npx tsx bench/pageKeystroke.bench.ts
	cd frontend && npx tsx bench/aiStream.bench.ts

clean:
	rm -rf build frontend/dist

# The native shell's targets (build-desktop, test-desktop, bench-desktop).
-include desktop/desktop.mk
ifeq ($(wildcard desktop/desktop.mk),)
build-desktop build-desktop-app test-desktop bench-desktop:
	@echo "desktop shell not present yet"
endif
