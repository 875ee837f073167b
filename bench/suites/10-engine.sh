#!/usr/bin/env bash
# Document engine: open latency, background indexing against `wc -l` on the
# same file in the same run, line ranges before and after indexing, index
# memory. Files: a 4 GB UTF-8 file of random lines (0-200 bytes), and 1 GB
# UTF-16 LE and Windows-1252 variants; generated once under $ZV_BENCH_DATA.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bin="$ZV_BUILD/bench_engine"
data="$ZV_BENCH_DATA"
mkdir -p "$data"

wc_seconds() {  # best of three runs of wc -l, from the page cache
  local best="" s e t
  cat "$1" > /dev/null
  for _ in 1 2 3; do
    s=$(date +%s%N); wc -l "$1" > /dev/null; e=$(date +%s%N)
    t=$(( e - s ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.6f", ns / 1e9 }'
}

utf8=$(bench_data_file engine-lines-4g.txt 4000000000 utf8)
u16=$(bench_data_file engine-lines-1g-utf16le.txt 1000000000 utf16le)
cp=$(bench_data_file engine-lines-1g-cp1252.txt 1000000000 cp1252)

bench_temp out
"$bin" run "$utf8" utf8 "$(wc_seconds "$utf8")" | tee -a "$out"
"$bin" run "$u16" utf16le "$(wc_seconds "$u16")" | tee -a "$out"
"$bin" run "$cp" cp1252 "$(wc_seconds "$cp")" | tee -a "$out"

# A file without a single line break opens as fast as one of short lines: the
# first scan is bounded by bytes too. Reference: the open of the 4 GB file of
# lines in this run.
nobreaks="$data/engine-no-breaks-1g.txt"
if [ ! -f "$nobreaks" ]; then
  echo "# generating $nobreaks" >&2
  head -c 1073741824 /dev/zero | tr '\0' 'x' > "$nobreaks.part" && mv "$nobreaks.part" "$nobreaks"
fi
cat "$nobreaks" > /dev/null
"$bin" open "$nobreaks" no_breaks_1g | tee -a "$out"

# Encoded variants against the UTF-8 indexing speed of this run.
awk '
  $1 == "bench" && $2 == "engine_index_throughput_utf8" { u = $3 }
  $1 == "bench" && $2 == "engine_index_throughput_utf16le" { w = $3 }
  $1 == "bench" && $2 == "engine_index_throughput_cp1252" { c = $3 }
  $1 == "bench" && $2 == "engine_open_latency_utf8" { o = $3 }
  $1 == "bench" && $2 == "engine_open_latency_no_breaks_1g" { n = $3 }
  END {
    if (u > 0 && w > 0) printf "ratio engine_index_utf16le_vs_utf8 %.3f\n", w / u
    if (u > 0 && c > 0) printf "ratio engine_index_cp1252_vs_utf8 %.3f\n", c / u
    if (o > 0 && n > 0) printf "ratio engine_open_no_breaks_vs_lines %.3f\n", n / o
  }' "$out"
