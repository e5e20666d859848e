#!/usr/bin/env bash
# Cross-compiles FenwaWindowsPrinter.exe with mingw-w64 (static) and checks it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DFENWA_TESTS=OFF >/dev/null
ninja -C build-win FenwaWindowsPrinter
export WINEPREFIX="${WINEPREFIX:-$(mktemp -d)/wine}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=wine64
got=$("$wine" build-win/FenwaWindowsPrinter.exe --version 2>/dev/null)
want="Fenwa Windows Printer 1.3.0"
if [ "$got" != "$want" ]; then
  echo "Windows build under Wine printed '$got', want '$want'" >&2
  exit 1
fi
# Byte-exact: a single line feed, no carriage return.
"$wine" build-win/FenwaWindowsPrinter.exe --version 2>/dev/null | cmp -s - <(printf '%s\n' "$want") || {
  echo "Windows --version output is not byte-exact" >&2
  exit 1
}
echo "windows: FenwaWindowsPrinter.exe --version OK under Wine"
