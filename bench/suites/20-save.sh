#!/usr/bin/env bash
# Saving: a one-line edit saved as a window of a 4 GB file (a durable copy with
# the line spliced in) against `cp` of the same file followed by `sync`, and a
# whole-file save of 60 MB against `dd conv=fsync` of the same bytes, in the
# same run. Times, median of three; a ratio under 1 is faster than the
# reference. Reuses the document engine's 4 GB file when it is there.
set -euo pipefail
bin="$ZV_BUILD/bench_save"
data="$ZV_BENCH_DATA"
mkdir -p "$data"
runs=3

src="$data/engine-lines-4g.txt"
if [ ! -f "$src" ] || [ "$(stat -c %s "$src")" -lt 3999999000 ]; then
  src="$data/save-lines-4g.txt"
  if [ ! -f "$src" ]; then
    echo "# generating $src" >&2
    "$bin" gen "$src.part" 4000000000 && mv "$src.part" "$src"
  fi
fi
dst="$data/save-window-target.txt"
payload="$data/save-whole-payload.txt"
whole_dst="$data/save-whole-target.txt"
ref_dst="$data/save-reference-copy.txt"
trap 'rm -f "$dst" "$payload" "$whole_dst" "$ref_dst"' EXIT

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.6f", ns / 1e9 }'; }

cat "$src" > /dev/null  # both sides read from the page cache
window_out=$("$bin" window "$src" "$dst" "$runs")
ours_window=$(awk '$1 == "time" && $2 == "window_save" { print $3 }' <<< "$window_out")
shift_time=$(awk '$1 == "time" && $2 == "index_shift" { print $3 }' <<< "$window_out")
ref=()
for _ in $(seq "$runs"); do
  rm -f "$ref_dst"; sync
  s=$(date +%s%N); cp "$src" "$ref_dst"; sync; e=$(date +%s%N)
  ref+=("$(seconds $(( e - s )))")
done
rm -f "$ref_dst"
ref_window=$(printf '%s\n' "${ref[@]}" | median)

ours_whole=$("$bin" whole "$whole_dst" "$payload" 60000000 "$runs" | awk '$1 == "time" && $2 == "whole_save" { print $3 }')
ref=()
for _ in $(seq "$runs"); do
  rm -f "$ref_dst"; sync
  s=$(date +%s%N); dd if="$payload" of="$ref_dst" bs=1M conv=fsync status=none; e=$(date +%s%N)
  ref+=("$(seconds $(( e - s )))")
done
ref_whole=$(printf '%s\n' "${ref[@]}" | median)

echo "bench save_window_4g_one_line $ours_window s"
echo "bench cp_sync_4g $ref_window s"
echo "bench save_window_index_shift_4g $shift_time s"
echo "bench save_whole_60mb $ours_whole s"
echo "bench dd_fsync_60mb $ref_whole s"
awk -v a="$ours_window" -v r="$ref_window" 'BEGIN { printf "ratio save_window_4g_vs_cp_sync %.3f\n", a / r }'
awk -v a="$ours_whole" -v r="$ref_whole" 'BEGIN { printf "ratio save_whole_60mb_vs_dd_fsync %.3f\n", a / r }'
