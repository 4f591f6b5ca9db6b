#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed user unit passes systemd-analyze verify as torba@1.service (its command, its
# settings and the manual pages it names), and its settings example names what it passes on.
# Skipped where systemd is not installed.
# Usage: service_test.sh BUILD_DIR
set -euo pipefail
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed, the unit is not verified"
  exit 77
fi
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
unit="$work/prefix/lib/systemd/user/torba@.service"
mkdir -p "$work/units" "$work/runtime"
chmod 700 "$work/runtime"
cp "$unit" "$work/units/torba@1.service"
for setting in "Environment=TORBA_FOREGROUND=1" "KillSignal=SIGTERM" \
  "EnvironmentFile=-%E/torba/torba.env" "EnvironmentFile=-%E/torba/com%i.env" \
  "Restart=on-failure" "StartLimitIntervalSec=120" "StartLimitBurst=5"; do
  grep -qxF "$setting" "$unit" || { echo "the unit lacks $setting"; exit 1; }
done
# It says what an unplugged adapter does.
grep -q "^# An adapter unplugged while the keyer runs" "$unit" || { echo "the unit lacks unplugging"; exit 1; }
# The settings example names every setting the unit passes on, each ready to be uncommented.
example="$work/prefix/share/doc/torba/examples/torba.env"
for name in TORBA_COM1 TORBA_COM2 TORBA_SIDETONE TORBA_NET TORBA_OPTIONS; do
  grep -q "^#$name=" "$example" || { echo "the example lacks $name"; exit 1; }
done
MANPATH="$work/prefix/share/man" XDG_RUNTIME_DIR="$work/runtime" \
  systemd-analyze --user verify "$work/units/torba@1.service"
