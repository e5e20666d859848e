#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test with ctest.
# Installs missing Debian packages and starts the local services the peer tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
if [ -x scripts/test-services.sh ]; then scripts/test-services.sh; fi
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFENWA_SANITIZE=ON >/dev/null
ninja -C build-test
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-test
ctest --output-on-failure -j2 --timeout 300
