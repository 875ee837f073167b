#!/usr/bin/env bash
# Start-up: from exec to the first paint of an empty editor, step by step,
# against a minimal GTK + WebKitGTK program on the same X server (the floor);
# both timed by their own trace, launched ZV_STARTUP_RUNS times (median).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
node "$root/bench/startup.mjs" "$ZV_BUILD/zorvane" "$ZV_BUILD/bench_startup_ref" "${ZV_STARTUP_RUNS:-9}"
