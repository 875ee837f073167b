#!/usr/bin/env bash
# Editor page: typing in a 4000-line window of a 4 GB file against a small tab,
# with the keys sent through WebDriver and typed by the page itself. Runs the
# real program under Xvfb through WebKitWebDriver.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/page/typing.bench.mjs" >&2
cat "$out"
