#!/usr/bin/env bash
# Start-up: from exec to the first paint of an empty editor, step by step,
# against a minimal GTK + WebKitGTK program on the same X server (the floor);
# both timed by their own trace, launched ZV_STARTUP_RUNS times (median).
# Then launches with a file of 100 MB, 1 GB and 4 GB of lines (`zorvane
# FILE`) to the first paint of its first lines, each beside `less FILE` in a
# pseudo-terminal to its first screen (ZV_STARTUP_FILE_RUNS times, median).
# The 1 GB and 4 GB files are the engine suite's, generated once under
# $ZV_BENCH_DATA; the 100 MB one likewise.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
f100m=$(bench_data_file launch-lines-100m.txt 100000000 utf8)
f1g=$(bench_data_file engine-lines-1g-cp1252.txt 1000000000 cp1252)
f4g=$(bench_data_file engine-lines-4g.txt 4000000000 utf8)
node "$root/bench/startup.mjs" "$ZV_BUILD/zorvane" "$ZV_BUILD/bench_startup_ref" "${ZV_STARTUP_RUNS:-9}" \
  "100m=$f100m" "1g=$f1g" "4g=$f4g"
