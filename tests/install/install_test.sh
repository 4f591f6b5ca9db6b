#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a prefix of its own puts the three programs, their manual pages, the
# user service (naming torba under that prefix) and the settings example there, and nothing
# else; man finds the pages through the prefix. With --strip the programs have no symbol table
# and no debugging sections, and still run.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
expected="bin/palvek
bin/torba
bin/torba-line
bin/torba-rig
lib/systemd/user/torba@.service
share/doc/torba/examples/torba.env
share/man/man1/palvek.1.gz
share/man/man1/torba-line.1.gz
share/man/man1/torba-rig.1.gz
share/man/man1/torba.1.gz"
found=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  echo "installed files differ:"
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
for program in torba palvek torba-line torba-rig; do
  [ -x "$prefix/bin/$program" ] || { echo "$program is not executable"; exit 1; }
done
grep -qx "ExecStart=$prefix/bin/torba %i \$TORBA_OPTIONS" "$prefix/lib/systemd/user/torba@.service" ||
  { echo "the unit does not start $prefix/bin/torba"; exit 1; }
[ "$("$prefix/bin/torba-line" --version)" = "torba-line @TORBA_VERSION@" ] ||
  { echo "torba-line --version"; exit 1; }
if command -v man >/dev/null; then
  for page in torba palvek torba-line torba-rig; do
    [ "$(MANPATH="$prefix/share/man" man -w "$page")" = "$prefix/share/man/man1/$page.1.gz" ] ||
      { echo "man does not find $page"; exit 1; }
  done
fi

# The same install with --strip, into a second prefix.
stripped="$prefix/stripped"
cmake --install "$build" --prefix "$stripped" --strip >/dev/null
for program in torba palvek torba-line torba-rig; do
  sections=$(readelf -S -W "$stripped/bin/$program" | grep -E '\.(symtab|debug_[a-z]+) ' || true)
  [ -z "$sections" ] || { echo "$program is not stripped:"; echo "$sections"; exit 1; }
done
[ "$("$stripped/bin/torba-line" --version)" = "torba-line @TORBA_VERSION@" ] ||
  { echo "the stripped torba-line --version"; exit 1; }
