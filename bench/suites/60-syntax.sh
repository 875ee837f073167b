#!/usr/bin/env bash
# Back-end highlighting: full pass of a 500- and a 4000-line Rust window, one
# typed character in a 4000-line window (back-end time: parse, tokens, reply
# text), each against its goal (16 ms, 16 ms, 2 ms) as there is no other
# highlighter here to run; the same for a 4000-line window of the typing
# bench's JSON file (records from its middle, keys typed on at a line's
# start), against the same goals; and the main loop's longest stall during a
# 64 MiB full parse in the real program. ZV_SYNTAX_PHASES=1 also prints where
# an edit's and a full pass's time goes ("phase NAME MS").
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
b="$ZV_BUILD/bench_syntax"
val() { awk -v k="$1" '$1 == k { print $2 }'; }

for lines in 500 4000; do
  ms="$("$b" full "$lines" 21 | val ms)"
  echo "bench syntax_full_pass_${lines}_lines $ms ms"
  echo "ratio syntax_full_pass_${lines}_lines_vs_16ms_goal $(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 16 }')"
done
ms="$("$b" edit 4000 41 | val ms)"
echo "bench syntax_one_char_edit_4000_lines $ms ms"
echo "ratio syntax_one_char_edit_4000_lines_vs_2ms_goal $(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 2 }')"

ms="$("$b" full 4000 21 json | val ms)"
echo "bench syntax_full_pass_4000_lines_json $ms ms"
echo "ratio syntax_full_pass_4000_lines_json_vs_16ms_goal $(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 16 }')"
ms="$("$b" edit 4000 41 json | val ms)"
echo "bench syntax_one_char_edit_4000_lines_json $ms ms"
echo "ratio syntax_one_char_edit_4000_lines_json_vs_2ms_goal $(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 2 }')"

if [ -n "${ZV_SYNTAX_PHASES:-}" ]; then
  "$b" phases 4000 21 rust | sed 's/^phase /phase rust_/'
  "$b" phases 4000 21 json | sed 's/^phase /phase json_/'
fi

program_bench syntax/stall.bench.mjs
