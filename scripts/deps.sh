#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows cross build need, when missing.
# Usage: scripts/deps.sh [build|test|windows]...   (default: build)
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev zlib1g-dev libssl-dev libcups2-dev)
test_pkgs=(googletest libgtest-dev libbenchmark-dev cups-ipp-utils avahi-daemon dbus snmpd snmp iproute2
  libclang-rt-14-dev)
windows_pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)

wanted=()
[ $# -eq 0 ] && set -- build
for set_name in "$@"; do
  case "$set_name" in
    build) wanted+=("${build_pkgs[@]}") ;;
    test) wanted+=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
    windows) wanted+=("${windows_pkgs[@]}") ;;
    *) echo "unknown package set: $set_name" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
