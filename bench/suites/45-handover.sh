#!/usr/bin/env bash
# Second-launch hand-over: a 16 MiB message of small strings through the
# single-instance socket, against the same bytes through a socket pair.
set -euo pipefail
"$ZV_BUILD/bench_handover"
