#!/usr/bin/env bash
# Markdown live preview: typing in a 5 MB Markdown document against the same
# text open as plain text, in the same run of the real program under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/page/markdown.bench.mjs" >&2
cat "$out"
