#!/usr/bin/env bash
# Export: a 1 MB Markdown document to HTML (against cmark-gfm's command line
# on the same file), PDF and PNG, through the real program under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/export/export.bench.mjs" >&2
cat "$out"
