#!/usr/bin/env bash
# Window shell: sequential command round trips through the bridge against the
# same page's own MessageChannel round trip (time ratio), one call with a 16 MB
# argument, and the main loop while a long argument or reply crosses; the
# program runs under Xvfb through WebKitWebDriver. Then the reading of a 64 MiB
# argument text.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench shell/bridge.bench.mjs

# Reading a 64 MiB argument text (off the main loop, where its command runs),
# against node's JSON.parse of the same text in the same run.
bench_temp args_text
out="$("$ZV_BUILD/bench_args" "$args_text" 5)"
ours="$(awk '$1 == "parse" { print $2 }' <<< "$out")"
ref="$(node -e '
const text = require("fs").readFileSync(process.argv[1], "utf8");
const ms = [];
for (let i = 0; i < 5; i++) { const t = performance.now(); JSON.parse(text); ms.push(performance.now() - t); }
console.log(ms.sort((a, b) => a - b)[2].toFixed(1));' "$args_text")"
echo "bench shell_64mib_argument_parse $ours ms"
echo "bench shell_64mib_argument_parse_node_json $ref ms"
echo "ratio shell_64mib_argument_parse $(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')"
