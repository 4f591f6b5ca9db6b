#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# torba and torba-rig in two network namespaces of the test's own, joined by a virtual link that
# delays, jitters and loses (vde_switch on a tap in each, wirefilter between them): a text keyed
# at the operator is keyed at the rig with every stretch while PTT is on as long as the
# operator's, to well within a tick. Needs root, network namespaces, /dev/net/tun, vde_switch
# and wirefilter; skipped (77) without them.
# Usage: netns_link_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
for tool in ip vde_switch wirefilter setsid; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ -c /dev/net/tun ] || skip "no /dev/net/tun"

work=$(mktemp -d)
op=torba-op-$$
rig=torba-rig-$$
pids=()
groups=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  for pidfile in "$work"/*.pid; do
    [ -f "$pidfile" ] && { kill "$(cat "$pidfile")" 2>/dev/null || true; }
  done
  ip netns del "$op" 2>/dev/null || true
  ip netns del "$rig" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$op" 2>/dev/null || skip "cannot make a network namespace"
ip netns add "$rig"
in_op() { ip netns exec "$op" "$@"; }
in_rig() { ip netns exec "$rig" "$@"; }
in_op ip link set lo up
in_rig ip link set lo up

# A hub on a tap in each namespace; wirefilter joins the two hubs: 20 ms each way, give or take
# 10, and 2 % loss.
in_op vde_switch --daemon --hub --tap tap57op --sock "$work/op.sw" --pidfile "$work/op-sw.pid" \
  </dev/null >"$work/op-sw.log" 2>&1 || skip "vde_switch cannot make a tap"
in_rig vde_switch --daemon --hub --tap tap57rig --sock "$work/rig.sw" \
  --pidfile "$work/rig-sw.pid" </dev/null >"$work/rig-sw.log" 2>&1
for _ in $(seq 50); do
  in_op ip link show tap57op >/dev/null 2>&1 && in_rig ip link show tap57rig >/dev/null 2>&1 && break
  sleep 0.1
done
in_op ip addr add 10.57.0.1/24 dev tap57op
in_op ip link set tap57op up
in_rig ip addr add 10.57.0.2/24 dev tap57rig
in_rig ip link set tap57rig up
setsid -f sh -c "echo \$\$ > '$work/filter.group'; sleep infinity |
  wirefilter -v '$work/op.sw:$work/rig.sw' -d 20+10 -l 2" </dev/null >"$work/filter.log" 2>&1
for _ in $(seq 50); do [ -s "$work/filter.group" ] && break; sleep 0.1; done
groups+=("$(cat "$work/filter.group")")

mkdir -m 700 "$work/op" "$work/rig"
"$build/platform/torba-rig" --make-key "$work/remote.key" >/dev/null
# Each program started through a shell that writes its own number and becomes the program: ip
# netns exec waits for its command, so the number it has is not the program's.
start() {
  local name=$1 namespace=$2
  shift 2
  ip netns exec "$namespace" sh -c 'echo $$ > "$0"; exec "$@"' "$work/$name.pid" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  for _ in $(seq 50); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
  pids+=("$(cat "$work/$name.pid")")
}
start rig "$rig" env TORBA_VECTORS="$work/rig" TORBA_TRACE="$work/rig.vcd" TORBA_COM1= \
  "$build/platform/torba-rig" --listen 10.57.0.2:6790 --key "$work/remote.key" --delay 100
start op "$op" env TORBA_VECTORS="$work/op" TORBA_TRACE="$work/op.vcd" TORBA_COM1= \
  TORBA_FOREGROUND=1 TORBA_SIDETONE=none TORBA_REMOTE1=10.57.0.2:6790 \
  TORBA_REMOTE_KEY="$work/remote.key" "$build/keyer/torba" 1
for _ in $(seq 100); do grep -q "link up" "$work/op.err" 2>/dev/null && break; sleep 0.1; done
grep -q "link up" "$work/op.err" || { echo "the link did not come up"; cat "$work"/*.err; exit 1; }

# A text through torba's network front, inside the operator's namespace, at 30 wpm.
# The socket stays open while the keyer reads from it, as the front asks.
in_op bash -c 'exec 3>/dev/udp/127.0.0.1/6789; printf "\0332%s" 30 >&3; sleep 0.2
               printf "CQ TEST" >&3; sleep 5'
# Both end on SIGTERM with their lines down and their traces whole.
for pid in "${pids[@]}"; do kill "$pid"; done
for pid in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done
pids=()
wait

# Each trace as its DTR/RTS changes: outputs and time in microseconds, one a line.
changes() {
  awk '/\$enddefinitions/ { body = 1; next }
       body && /^#/ { t = substr($0, 2); next }
       body && /^[01][!"]$/ {
         bit = substr($0, 2, 1) == "!" ? 1 : 2
         has = int(out / bit) % 2
         value = out
         if (substr($0, 1, 1) == "1" && !has) value = out + bit
         if (substr($0, 1, 1) == "0" && has) value = out - bit
         if (value != out) {
           if (n && last == t) n--
           out = value; n++; last = t; print out, t
         }
       }' "$1"
}
changes "$work/op.vcd" >"$work/op.changes"
changes "$work/rig.vcd" >"$work/rig.changes"
sent=$(wc -l <"$work/op.changes")
[ "$sent" -gt 20 ] || { echo "the operator keyed only $sent changes"; cat "$work/op.err"; exit 1; }
if ! paste -d' ' "$work/op.changes" "$work/rig.changes" | awk '
    NF != 4 { print "the rig keyed a different number of changes"; bad = 1; exit }
    $1 != $3 { print "change " NR ": outputs " $3 " at the rig, " $1 " sent"; bad = 1 }
    NR > 1 && previous != 0 {
      d = ($4 - rigAt) - ($2 - opAt); if (d < 0) d = -d
      if (d > 100) { print "change " NR ": " d " us off"; bad = 1 }
    }
    { previous = $1; opAt = $2; rigAt = $4 }
    END { exit bad }'; then
  cat "$work/op.err" "$work/rig.err"; paste "$work/op.changes" "$work/rig.changes"
  exit 1
fi
grep -q "after its time" "$work/rig.err" && { echo "an edge came late"; cat "$work/rig.err"; exit 1; }
echo "$sent changes keyed alike across a 20+-10 ms link with 2 % loss"
