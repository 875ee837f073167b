#!/usr/bin/env bash
# Export: a 1 MB Markdown document to HTML (against cmark-gfm's command line
# on the same file), PDF and PNG, through the real program under Xvfb.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench export/export.bench.mjs
