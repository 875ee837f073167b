#!/usr/bin/env bash
# Window shell: sequential command round trips through the bridge against the
# same page's own MessageChannel round trip (time ratio), and one call with a
# 16 MB argument. Runs the real program under Xvfb through WebKitWebDriver.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/shell/bridge.bench.mjs" >&2
cat "$out"
