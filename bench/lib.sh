# Sourced by the suites under bench/suites/: the checkout's root, temporary
# files, and the road into the real program under Xvfb through WebKitWebDriver
# (e2e/run.mjs).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# One exit trap removes every temporary file however the suite ends; a suite
# asks for its files here rather than setting a trap of its own.
bench_temps=()
trap 'rm -f "${bench_temps[@]}"' EXIT
bench_temp() {  # VAR: a new temporary file, its name in VAR
  local _bench_f
  _bench_f="$(mktemp)"
  bench_temps+=("$_bench_f")
  printf -v "$1" '%s' "$_bench_f"
}

# A line file of BYTES under $ZV_BENCH_DATA, generated once (random lines of
# 0-200 bytes in ENCODING: utf8, utf16le or cp1252); prints its path. A file
# cut short by an interrupted run is made again.
bench_data_file() {  # NAME BYTES ENCODING
  local f="$ZV_BENCH_DATA/$1"
  mkdir -p "$ZV_BENCH_DATA"
  if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -lt $(( $2 - 1000 )) ]; then
    echo "# generating $f" >&2
    "$ZV_BUILD/bench_engine" gen "$f.part" "$2" "$3" && mv "$f.part" "$f"
  fi
  echo "$f"
}

# Runs bench/SCRIPT in the real program and prints the bench and ratio lines it
# wrote; the runner's own log goes to stderr.
program_bench() {  # SCRIPT
  local out
  bench_temp out
  ZV_BENCH_OUT="$out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/$1" >&2
  cat "$out"
}
