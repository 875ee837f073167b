#!/usr/bin/env bash
# Resident memory of the whole program (its process and its WebKit processes,
# summed as a task manager shows them) with a 4 GB file open, indexed and at
# its last line, against the same program with an empty window; and the
# program's peak when it goes to the end before the file is indexed. Runs the
# real program under Xvfb through WebKitWebDriver.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/page/memory.bench.mjs" >&2
cat "$out"
