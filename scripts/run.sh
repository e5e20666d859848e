#!/usr/bin/env bash
# Builds the service (release) and runs it in the foreground on 127.0.0.1:9080 (Ctrl+C stops it).
# Extra arguments are passed to the service, e.g. scripts/run.sh --port 9555
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWA_TESTS=OFF >/dev/null
ninja -C build-release FenwaWindowsPrinter
# Subnet scanning stays off unless the caller chose a subnet.
export FENWA_SCAN_SUBNET="${FENWA_SCAN_SUBNET:-off}"
exec build-release/FenwaWindowsPrinter --foreground --no-tray "$@"
