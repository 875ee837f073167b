#!/usr/bin/env bash
# Completion and resolution in a folder of 100,000 entries, against ls on the
# same folder in the same run: ls -1p lists, marks folders and sorts by name,
# as completing every entry does (times; a ratio under 1 is faster than ls).
set -euo pipefail
dir="$ZV_BENCH_DATA/paths-100k"
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && seq -f 'file%05g.txt' 0 99899 | xargs touch && seq -f 'Dir%03g' 0 99 | xargs mkdir)
  touch "$dir/.complete"
fi
runs=9
out=$("$ZV_BUILD/bench_paths" "$dir" "$runs")
all=$(awk '$1 == "complete_all" { print $2 }' <<< "$out")
prefix=$(awk '$1 == "complete_prefix" { print $2 }' <<< "$out")
resolve=$(awk '$1 == "resolve" { print $2 }' <<< "$out")
ref_times=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N); LC_ALL=C ls -1p "$dir" > /dev/null; t1=$(date +%s%N)
  ref_times+=($(( (t1 - t0) / 1000 )))
done
ref=$(printf '%s\n' "${ref_times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{printf "%.3f", $1 / 1000}')
echo "bench complete_path_100k_all $all ms"
echo "bench complete_path_100k_prefix $prefix ms"
echo "bench resolve_open_path_100k $resolve ms"
echo "bench ls_1p_100k $ref ms"
awk -v a="$all" -v r="$ref" 'BEGIN { printf "ratio complete_path_100k_all_vs_ls %.3f\n", a / r }'
