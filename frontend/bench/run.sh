#!/usr/bin/env bash
# Web benchmarks; each prints "BENCH <name> <value> <unit> [ratio=<r>]".
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsx bench/mdRoundtrip.bench.ts
npx tsx bench/editorKeystroke.bench.ts
npx tsx bench/shareLongImage.bench.ts
npx tsx bench/listPagesHuge.bench.ts
