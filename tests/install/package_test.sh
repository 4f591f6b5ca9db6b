#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, as scripts/package builds it with dpkg-buildpackage from the sources: it
# holds the programs, their manual pages, the user service and its example; its maintainer is
# the one DEBFULLNAME and DEBEMAIL name; its dependencies are run-time libraries only (ALSA and
# ncurses among them, nothing of the build); lintian --pedantic finds no error or warning on the
# source and binary packages but the one only an upload to Debian's archive can clear; the
# programs carry the hardening dpkg-buildflags asks for; and dpkg installs and removes the
# package cleanly in a scratch root.
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
source=$1
for tool in dpkg-buildpackage dh lintian hardening-check fakeroot; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps)"; exit 77; }
done
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

maintainer="torba package test <torba-package-test@torba.invalid>"
DEBFULLNAME="torba package test" DEBEMAIL=torba-package-test@torba.invalid \
  "$source/scripts/package" "$work" >/dev/null
deb=$(echo "$work"/torba_*_"$(dpkg --print-architecture)".deb)
[ -f "$deb" ] || { echo "no package"; ls "$work"; exit 1; }

expected="./usr/bin/palvek
./usr/bin/torba
./usr/bin/torba-line
./usr/bin/torba-rig
./usr/lib/systemd/user/torba@.service
./usr/share/doc/torba/changelog.Debian.gz
./usr/share/doc/torba/copyright
./usr/share/doc/torba/examples/torba.env
./usr/share/man/man1/palvek.1.gz
./usr/share/man/man1/torba-line.1.gz
./usr/share/man/man1/torba-rig.1.gz
./usr/share/man/man1/torba.1.gz"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
  echo "package contents differ:"
  diff <(echo "$expected") <(echo "$files") || true
  exit 1
fi

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = torba ] || { echo "Package: $(field Package)"; exit 1; }
[ "$(field Version)" = "@TORBA_VERSION@-1" ] || { echo "Version: $(field Version)"; exit 1; }
for control in "$deb" "$work"/torba_*.dsc; do
  found=$(if [[ $control == *.deb ]]; then field Maintainer; else grep '^Maintainer:' "$control" |
    sed 's/^Maintainer: //'; fi)
  [ "$found" = "$maintainer" ] || { echo "$(basename "$control"): Maintainer: $found"; exit 1; }
done
depends=$(field Depends)
echo "Depends: $depends"
allowed='^(libc6|libgcc-s1|libstdc\+\+6|libasound2(t64)?|libncursesw6|libtinfo6|libsodium23)$'
for name in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g'); do
  [[ $name =~ $allowed ]] || { echo "unexpected dependency $name"; exit 1; }
done
[[ $depends =~ libasound2 ]] || { echo "no ALSA library among the dependencies"; exit 1; }
[[ $depends =~ libncursesw6 ]] || { echo "no ncurses library among the dependencies"; exit 1; }

dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/torba@.service |
  grep -qx 'ExecStart=/usr/bin/torba %i $TORBA_OPTIONS' || { echo "the unit's ExecStart"; exit 1; }

# The source package, the program package and its debug symbols. The first upload's changelog
# closes the bug that announces the package in Debian, which only the archive's bug tracker
# gives a number.
lintian --pedantic --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$work"/torba_*.changes

# Stack protector, fortify, read-only relocations and bind-now, as dpkg-buildflags gives them
# with every hardening feature; control-flow protection only where it gives that too.
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
optional=()
dpkg-buildflags --get CXXFLAGS | grep -q -- -fcf-protection || optional+=(--nocfprotection)
hardening-check "${optional[@]}" "$unpacked"/usr/bin/* ||
  { echo "a program lacks hardening that dpkg-buildflags gives"; exit 1; }

# Install and remove in a root of its own, with an empty package database; the libraries it
# depends on are the host's, not the scratch root's.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
dpkg_root=("${as_root[@]}" dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
"${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' torba)" = \
  "install ok installed" ] || { echo "not installed"; exit 1; }
[ "$("$root/usr/bin/torba-line" --version)" = "torba-line @TORBA_VERSION@" ] ||
  { echo "the installed torba-line"; exit 1; }
"${dpkg_root[@]}" -r torba >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
left=$(find "$root/usr" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || { echo "left after removal:"; echo "$left"; exit 1; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' torba 2>/dev/null)" != \
  "install ok installed" ] || { echo "still installed"; exit 1; }
