#!/usr/bin/env bash
# Builds every fuzz target with AddressSanitizer + UndefinedBehaviorSanitizer and runs each for a while.
# Usage: scripts/fuzz.sh [SECONDS-PER-TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
scripts/deps.sh test
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFENWA_SANITIZE=ON -DFENWA_FUZZ=ON -DFENWA_TESTS=OFF >/dev/null
ninja -C build-fuzz $(ninja -C build-fuzz -t targets all | grep -o '^fuzz_[a-z_]*' | sort -u)
mkdir -p build-fuzz/runs
cd build-fuzz/runs
for target in ../fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  "$target" "$seconds"
done
