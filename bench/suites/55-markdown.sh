#!/usr/bin/env bash
# Markdown live preview: typing in a 5 MB Markdown document against the same
# text open as plain text, in the same run of the real program under Xvfb.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench page/markdown.bench.mjs
