# Sourced by the suites under bench/suites/: the checkout's root and the road
# into the real program under Xvfb through WebKitWebDriver (e2e/run.mjs).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs bench/SCRIPT in the real program and prints the bench and ratio lines it
# wrote; the runner's own log goes to stderr, the file between them is removed
# however the suite ends.
program_bench() {  # SCRIPT
  bench_out="$(mktemp)"
  trap 'rm -f "$bench_out"' EXIT
  ZV_BENCH_OUT="$bench_out" ZORVANE_BIN="$ZV_BUILD/zorvane" node "$root/e2e/run.mjs" "$root/bench/$1" >&2
  cat "$bench_out"
}
