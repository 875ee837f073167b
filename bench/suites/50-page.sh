#!/usr/bin/env bash
# Editor page: first paint of a 4 GB file against the same open road for a
# 4 KB file, and the web process's memory with 60 MB open against an empty
# window (typing: 52-typing.sh). Runs the real program under Xvfb through
# WebKitWebDriver.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench page/page.bench.mjs
