# Quillora: `make run` brings the app up against the local stand-in service; `make test` runs everything.
SHELL := /bin/bash
.DEFAULT_GOAL := run
export DEVSERVICE_PORT ?= 8787

BOOTSTRAP_STAMP := build/.bootstrap-ok

.PHONY: bootstrap run web build build-web build-devservice test test-unit test-e2e test-desktop bench bench-web clean

bootstrap:
	@bash scripts/bootstrap
	@mkdir -p build

# The web build used by `make run`, the desktop shell and the end-to-end tests talks to the stand-in.
build-web: bootstrap
	npm run build -w frontend -- --mode local-service

build-devservice: bootstrap
	npx tsc --noEmit -p devservice/tsconfig.json

build: build-web build-devservice build-desktop

run: build
	@bash scripts/run-app

web: bootstrap
	@bash scripts/run-web

test: bootstrap
	@bash scripts/test-all

test-unit: bootstrap
	cd frontend && npx vitest run
	npx vitest run --config devservice/vitest.config.ts --passWithNoTests

test-e2e: build-web
	cd frontend && npx vitest run -c vitest.e2e.config.ts

bench: build-web bench-web bench-desktop

bench-web:
	@if [ -f frontend/bench/run.sh ]; then bash frontend/bench/run.sh; fi

clean:
	rm -rf build frontend/dist

# The native shell's targets (build-desktop, test-desktop, bench-desktop).
-include desktop/desktop.mk
ifeq ($(wildcard desktop/desktop.mk),)
build-desktop test-desktop bench-desktop:
	@echo "desktop shell not present yet"
endif
