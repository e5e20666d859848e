#!/usr/bin/env bash
# Builds the service (release) and runs it in the foreground on 127.0.0.1:9080 (Ctrl+C stops it).
# Extra arguments are passed to the service, e.g. scripts/run.sh --port 9555
#
# Unless FENWA_SCAN_SUBNET is set, a demonstration fleet runs beside it on loopback: a simulated ZPL
# label printer on 127.0.0.9:9100 and, when possible, a driverless IPP printer (ippeveprinter) on
# 127.0.0.1:631; the service scans 127.0.0.0/24 and so finds them. On a real till nothing of this runs:
# the service is started without FENWA_SCAN_SUBNET and scans its own network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWA_TESTS=OFF >/dev/null
ninja -C build-release FenwaWindowsPrinter fake_zpl_printer

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

port=9080
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --port|-port) port="${args[$((i + 1))]:-9080}" ;;
    --port=*|-port=*) port="${args[$i]#*=}" ;;
  esac
done

if [ -z "${FENWA_SCAN_SUBNET:-}" ]; then
  export FENWA_SCAN_SUBNET=127.0.0.254/24
  build-release/fake_zpl_printer 127.0.0.9 9100 "ZTC ZT230-200dpi,V72.20.07Z,8,8192KB" &
  children+=($!)
  why=""
  if [ "$(id -u)" -ne 0 ]; then
    why="port 631 needs root"
  elif ! command -v ippeveprinter >/dev/null; then
    why="ippeveprinter is not installed (apt-get install cups-ipp-utils avahi-daemon dbus)"
  elif (exec 3<>/dev/tcp/127.0.0.1/631) 2>/dev/null; then
    why="127.0.0.1:631 is taken (a local cupsd?)"
  elif ! scripts/test-services.sh >/dev/null 2>&1; then
    why="D-Bus and Avahi could not be started for it"
  fi
  if [ -z "$why" ]; then
    spool=$(mktemp -d)
    ippeveprinter -p 631 -n localhost -d "$spool" -k -f image/png,image/urf,application/pdf,image/jpeg \
      -m "Fenwa Demo Label" "Fenwa Demo Label" >/dev/null 2>&1 &
    children+=($!)
    echo "demo: driverless IPP printer on 127.0.0.1:631, simulated ZPL printer on 127.0.0.9:9100"
  else
    echo "demo: simulated ZPL printer on 127.0.0.9:9100 only; no driverless printer because $why"
  fi
  # Once the service answers, add the ZPL printer by hand: that asks it ~HI and so names its model.
  (
    for _ in $(seq 1 100); do
      if curl -fsS "http://127.0.0.1:$port/api/health" >/dev/null 2>&1; then
        curl -fsS -X POST "http://127.0.0.1:$port/api/printers" -H 'Content-Type: application/json' \
          -d '{"ip":"127.0.0.9","name":"Demo ZPL printer"}' >/dev/null 2>&1 || true
        break
      fi
      sleep 0.2
    done
  ) &
  children+=($!)
fi

build-release/FenwaWindowsPrinter --foreground --no-tray "$@"
