#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real logger drives the keyer box: fldigi, headless on a virtual X server, configured by
# files in a folder of the test's own (CW, its keyer-chip client on the box's link, connected at
# start), is told through its XML-RPC server on loopback to send a text; torba-line's monitor
# reads what torba keyed. Skipped (77) without fldigi or Xvfb.
# Usage: fldigi_logger_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
skip() { echo "skipped: $1"; exit 77; }
for tool in fldigi Xvfb python3; do
  command -v "$tool" >/dev/null || skip "no $tool"
done

work=$(mktemp -d)
pids=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  exec 3>&- 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$1"
  for log in "$work"/*.err "$work"/monitor.out; do
    [ -s "$log" ] && { echo "--- $log"; tail -20 "$log"; }
  done
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

wpm=28
text="cq test de dl1abc"
mkdir -m 700 "$work/vectors" "$work/home"

TORBA_VECTORS="$work/vectors" TORBA_FOREGROUND=1 TORBA_NET=off TORBA_BOX1=1 \
  TORBA_SIDETONE=none TORBA_COM1= TORBA_COM2= TORBA_TRACE= \
  "$build/keyer/torba" 1 >"$work/torba.out" 2>"$work/torba.err" &
pids+=($!)
within 100 test -L "$work/vectors/winkeyer1" || fail "no keyer box link"

# The monitor, its standard input held open by the test.
mkfifo "$work/monitor.in"
exec 3<>"$work/monitor.in"
TORBA_VECTORS="$work/vectors" "$build/platform/torba-line" --monitor <"$work/monitor.in" \
  >"$work/monitor.out" 2>"$work/monitor.err" &
pids+=($!)

# A display of its own: Xvfb picks a free one and writes its number.
Xvfb -displayfd 4 -nolisten tcp -screen 0 1024x768x24 4>"$work/display" \
  >"$work/xvfb.out" 2>"$work/xvfb.err" &
pids+=($!)
within 100 grep -q . "$work/display" || fail "Xvfb gave no display"
display=:$(head -1 "$work/display")

# A free loopback port for fldigi's XML-RPC server.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0));
print(s.getsockname()[1])')

# fldigi's settings: the null sound device, the CW speed it paces its letters at, and its last
# state (read only with a version): CW, the keyer on the box's link, at the same speed with a
# PTT tail of 500 ms, so the text is one transmission, connected at start.
cat >"$work/home/fldigi_def.xml" <<EOF
<FLDIGI_DEFS>
<AUDIOIO>3</AUDIOIO>
<CWSPEED>$wpm</CWSPEED>
<CWDEFSPEED>$wpm</CWDEFSPEED>
<CHECK_FOR_UPDATES>0</CHECK_FOR_UPDATES>
</FLDIGI_DEFS>
EOF
cat >"$work/home/fldigi.prefs" <<EOF
; FLTK preferences file format 1.0
; vendor: w1hkj.com
; application: fldigi

[.]

version:4.1.23
dual_channels:YES
mode_name:CW
WK_serial_port_name:$work/vectors/winkeyer1
WK_speed_wpm:$wpm
WK_cmd_wpm:$wpm
WK_tail_time:50
WK_online:1
EOF
HOME="$work/home" DISPLAY="$display" fldigi --config-dir "$work/home/" \
  --xmlrpc-server-address 127.0.0.1 --xmlrpc-server-port "$port" \
  >"$work/fldigi.out" 2>"$work/fldigi.err" &
pids+=($!)

rpc() {
  python3 - "$port" "$@" <<'EOF'
import sys, xmlrpc.client
port, method, *args = sys.argv[1:]
target = xmlrpc.client.ServerProxy("http://127.0.0.1:%s" % port)
for part in method.split("."):
    target = getattr(target, part)
print(target(*args))
EOF
}
# fldigi opens the box after its XML-RPC server starts: ready once it is in CW and holds the
# box's device.
within 250 rpc fldigi.version >/dev/null 2>&1 || fail "fldigi's XML-RPC server did not answer"
device=$(readlink -f "$work/vectors/winkeyer1")
fldigi=${pids[3]}
box_open() {
  [ "$(rpc modem.get_name 2>/dev/null)" = CW ] && ls -l "/proc/$fldigi/fd" | grep -q "$device"
}
within 100 box_open || fail "fldigi did not open the keyer box in CW"
sleep 0.5  # its opening commands go out within this after the port opens

rpc text.add_tx "$text^r" >/dev/null
rpc main.tx >/dev/null
# The transmission's line once PTT is off: what the monitor read from the key line.
ended() { grep -q "^PTT off .*[A-Z]" "$work/monitor.out"; }
within 150 ended || fail "no transmission ended"
read_back=$(grep "^PTT off" "$work/monitor.out" | tail -1 | sed 's/^PTT off *[0-9]* wpm *//')
[ "$read_back" = "${text^^}" ] || fail "keyed \"$read_back\", fldigi sent \"$text\""
echo "fldigi keyed: $read_back"
