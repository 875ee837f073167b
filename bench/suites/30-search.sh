#!/usr/bin/env bash
# Search in files on disk against rg on the same files, same run. Both are timed
# the same way (wall clock of the whole process, median of $runs, page cache
# warm). Throughputs in GB/s of file bytes; ratios are ours / rg (throughput),
# except the page of 200 hits, whose ratio is ours / rg as times.
set -euo pipefail
data="$ZV_BENCH_DATA"
bin="$ZV_BUILD/bench_search"
# The engine suite's files when they are there (random lines of printable
# ASCII: upper case, digits, punctuation), else our own English-like text.
if [ -f "$data/engine-lines-4g.txt" ] && [ -f "$data/engine-lines-1g-utf16le.txt" ]; then
  big="$data/engine-lines-4g.txt"
  u16="$data/engine-lines-1g-utf16le.txt"
  rare=ZORQUINTEL; rare_nocase=zorquintel; prefix_re='ZORQ\w+'; common=AB; free_re='\w+@\w+\.[A-Z]{3}'
else
  big="$data/search-4g.txt"
  u16="$data/search-1g-utf16le.txt"
  rare=Zorquintel; rare_nocase=zorquintel; prefix_re='Zorq\w+'; common=the; free_re='\w+@\w+\.com'
  if [ ! -f "$big.complete" ]; then
    "$bin" gen "$big" 4294967296
    touch "$big.complete"
  fi
  if [ ! -f "$u16.complete" ]; then
    "$bin" gen16 "$big" "$u16" 1073741824
    touch "$u16.complete"
  fi
fi
echo "# files: $big $u16" >&2
cat "$big" "$u16" > /dev/null
runs=5

# Median wall time in seconds of a command.
timed() {
  local ts=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null || true  # rg exits 1 when nothing matched
    t1=$(date +%s%N)
    ts+=($(( t1 - t0 )))
  done
  printf '%s\n' "${ts[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{ printf "%.6f", $1 / 1e9 }'
}

size_big=$(stat -c %s "$big")
size_u16=$(stat -c %s "$u16")
gbps() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.2f", b / t / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Our scan against rg -c of the same pattern on the same file: both
# throughputs and their ratio; sets $ours and $ref (times).
# against_rg OURS_NAME RG_NAME RATIO_NAME FILE SIZE PATTERN SCAN_OPTS [RG_FLAG…]
against_rg() {
  local name=$1 rg_name=$2 ratio_name=$3 file=$4 size=$5 pattern=$6 opts=$7
  shift 7
  ours=$(timed "$bin" scan "$file" "$pattern" "$opts" 1)
  ref=$(timed rg -c "$@" "$pattern" "$file")
  echo "bench $name $(gbps "$size" "$ours") GB/s"
  echo "bench $rg_name $(gbps "$size" "$ref") GB/s"
  echo "ratio $ratio_name $(ratio "$ref" "$ours")"
}

against_rg search_rare_literal_4g rg_c_rare_literal_4g search_rare_literal_vs_rg_c "$big" "$size_big" "$rare" ""
utf8_ours=$ours

against_rg search_rare_literal_nocase_4g rg_c_i_rare_literal_4g search_rare_literal_nocase_vs_rg_c_i \
  "$big" "$size_big" "$rare_nocase" i -i

against_rg search_regex_literal_prefix_4g rg_c_regex_literal_prefix_4g search_regex_literal_prefix_vs_rg_c \
  "$big" "$size_big" "$prefix_re" r

# No fixed text to look for first: every position is tried (three runs each,
# both take seconds).
runs=3
against_rg search_regex_no_literal_4g rg_c_regex_no_literal_4g search_regex_no_literal_vs_rg_c \
  "$big" "$size_big" "$free_re" r
runs=5

# Its first page of 200 hits from the middle stays a short scan.
page_ms=$("$bin" page "$big" "$free_re" 5 r | awk '$1 == "ms" { print $2 }')
ref=$(timed rg -m 200 -c "$free_re" "$big")
echo "bench search_page_200_regex_no_literal $page_ms ms"
echo "bench rg_m200_regex_no_literal $(awk -v t="$ref" 'BEGIN { printf "%.3f", t * 1000 }') ms"
echo "ratio search_page_200_regex_no_literal_vs_rg_m200_time $(awk -v a="$page_ms" -v t="$ref" 'BEGIN { printf "%.3f", a / (t * 1000) }')"

page_ms=$("$bin" page "$big" "$common" 9 | awk '$1 == "ms" { print $2 }')
ref=$(timed rg -m 200 -c "$common" "$big")
echo "bench search_page_200_common_word $page_ms ms"
echo "bench rg_m200_common_word $(awk -v t="$ref" 'BEGIN { printf "%.3f", t * 1000 }') ms"
echo "ratio search_page_200_vs_rg_m200_time $(awk -v a="$page_ms" -v t="$ref" 'BEGIN { printf "%.3f", a / (t * 1000) }')"

against_rg search_utf16le_rare_literal_1g rg_c_utf16le_rare_literal_1g search_utf16le_vs_rg_c \
  "$u16" "$size_u16" "$rare" ""
echo "ratio search_utf16le_vs_search_utf8 $(awk -v a="$(gbps "$size_u16" "$ours")" -v b="$(gbps "$size_big" "$utf8_ours")" 'BEGIN { printf "%.3f", a / b }')"

# A regular expression without fixed text over decoded windows (the helpers
# that decode them try it too); rg transcodes the file by its BOM.
runs=3
against_rg search_utf16le_regex_no_literal_1g rg_c_utf16le_regex_no_literal_1g \
  search_utf16le_regex_no_literal_vs_rg_c "$u16" "$size_u16" "$free_re" r
runs=5
