#!/usr/bin/env bash
# Resident memory of the whole program (its process and its WebKit processes,
# summed as a task manager shows them) with a 4 GB file open, indexed and at
# its last line, against the same program with an empty window; the program's
# peak when it goes to the end before the file is indexed and during a search
# through it. Runs the real program under Xvfb through WebKitWebDriver. Beside
# it, `less +G` of the same file (a terminal pager at the file's end).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench page/memory.bench.mjs

file="$ZV_BENCH_DATA/zorvane-page-4g.log"
size=$(stat -c %s "$file")
script -qfc "exec less -n +G '$file'" /dev/null > /dev/null 2>&1 < /dev/null &
pager_tty=$!
pager=""
for _ in $(seq 600); do
  pager=$(pgrep -P "$pager_tty" -x less || true)
  if [ -n "$pager" ]; then
    # at the end once its read position on the file is at the file's size
    fd=$(find "/proc/$pager/fd" -lname "$file" -printf '%f\n' 2>/dev/null | head -1)
    pos=$(awk '/^pos:/ { print $2 }' "/proc/$pager/fdinfo/$fd" 2>/dev/null || echo 0)
    [ "${pos:-0}" -ge "$size" ] && break
  fi
  sleep 0.1
done
if [ -n "$pager" ]; then
  awk '/^VmRSS:/ { printf "bench less_end_rss_4gb %.1f MB\n", $2 / 1024 }' "/proc/$pager/status"
  kill "$pager" 2>/dev/null || true
fi
kill "$pager_tty" 2>/dev/null || true
wait 2>/dev/null || true
