#!/usr/bin/env bash
# Window shell: sequential command round trips through the bridge against the
# same page's own MessageChannel round trip (time ratio), and one call with a
# 16 MB argument. Runs the real program under Xvfb through WebKitWebDriver.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench shell/bridge.bench.mjs
