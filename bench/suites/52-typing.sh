#!/usr/bin/env bash
# Editor page: typing in a 4000-line window of a 4 GB file against a plain tab
# holding the same lines and a small tab, with the keys sent through WebDriver
# and typed by the page itself, and in a highlighted window of a 72 MiB JSON
# file; beside them the web view's frame cadence with no key. Runs the real
# program under Xvfb through WebKitWebDriver.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
program_bench page/typing.bench.mjs
