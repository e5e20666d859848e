#!/bin/sh
# Starts what the driverless-printer tests need when it is not running yet: the system D-Bus and an Avahi
# daemon restricted to the loopback interface (ippeveprinter will not start without one). Installs
# nothing and is safe to run again and again.
set -eu

if [ "$(id -u)" != "0" ]; then
  echo "test-services: not root; start dbus and avahi-daemon yourself if ippeveprinter needs them" >&2
  exit 0
fi

# System D-Bus
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  mkdir -p /run/dbus
  rm -f /run/dbus/pid
  dbus-daemon --system --fork
  i=0
  while [ $i -lt 50 ] && ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; do
    sleep 0.1
    i=$((i + 1))
  done
fi

# Avahi, on loopback only: it must never announce or browse on a real network.
if ! avahi-daemon --check 2>/dev/null; then
  conf=/run/fenwa-test-avahi.conf
  cat >"$conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=yes
allow-interfaces=lo
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no

[reflector]
enable-reflector=no
CONF
  avahi-daemon --no-chroot -D -f "$conf"
  i=0
  while [ $i -lt 50 ] && ! avahi-daemon --check 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
fi

if ! avahi-daemon --check 2>/dev/null; then
  echo "test-services: avahi-daemon did not start" >&2
  exit 1
fi
