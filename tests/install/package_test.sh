#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: built by CPack from the build, it holds the programs, their manual pages,
# the user service and its example, its dependencies are run-time libraries only (ALSA and
# ncurses among them, nothing of the build), lintian finds no error where it is installed, and
# dpkg installs and removes it cleanly in a scratch root.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/torba_*.deb)
[ -f "$deb" ] || { echo "no package"; cat "$work/cpack.log"; exit 1; }

expected="./usr/bin/palvek
./usr/bin/torba
./usr/bin/torba-line
./usr/lib/systemd/user/torba@.service
./usr/share/doc/torba/changelog.Debian.gz
./usr/share/doc/torba/copyright
./usr/share/doc/torba/examples/torba.env
./usr/share/man/man1/palvek.1.gz
./usr/share/man/man1/torba-line.1.gz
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
depends=$(field Depends)
echo "Depends: $depends"
allowed='^(libc6|libgcc-s1|libstdc\+\+6|libasound2(t64)?|libncursesw6|libtinfo6)$'
for name in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g'); do
  [[ $name =~ $allowed ]] || { echo "unexpected dependency $name"; exit 1; }
done
[[ $depends =~ libasound2 ]] || { echo "no ALSA library among the dependencies"; exit 1; }
[[ $depends =~ libncursesw6 ]] || { echo "no ncurses library among the dependencies"; exit 1; }

dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/torba@.service |
  grep -qx 'ExecStart=/usr/bin/torba %i $TORBA_OPTIONS' || { echo "the unit's ExecStart"; exit 1; }

if command -v lintian >/dev/null; then
  # Its one remark that fits only an upload to Debian's archive is left out.
  lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb"
else
  echo "lintian is not installed: the package is not linted"
fi

# Install and remove in a root of its own, with an empty package database; the libraries it
# depends on are the host's, not the scratch root's.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || { echo "SKIP: not root and no fakeroot: no dpkg -i"; exit 77; }
  as_root=(fakeroot)
fi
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
