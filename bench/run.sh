#!/usr/bin/env bash
# Runs every benchmark suite (bench/suites/*.sh) in name order. Each suite prints
# "bench NAME VALUE UNIT" and "ratio NAME VALUE" lines; all of them also go to
# bench/out/latest.txt. Usage: bench/run.sh BUILD_DIR [SUITE…]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ZV_BUILD="${1:?build dir}"; shift || true
export ZV_BENCH_DATA="${ZV_BENCH_DATA:-$HERE/data}"
mkdir -p "$HERE/out" "$ZV_BENCH_DATA"
out="$HERE/out/latest.txt"
: > "$out"
suites=("$@")
if [ ${#suites[@]} -eq 0 ]; then
  for s in "$HERE"/suites/*.sh; do [ -e "$s" ] && suites+=("$(basename "$s" .sh)"); done
fi
for s in "${suites[@]}"; do
  echo "# suite $s" >&2
  bash "$HERE/suites/$s.sh" 2>&1 | tee -a "$out.raw" | grep -E '^(bench|ratio) ' | tee -a "$out" || echo "# suite $s failed" | tee -a "$out"
done
rm -f "$out.raw"
echo "# written to $out" >&2
