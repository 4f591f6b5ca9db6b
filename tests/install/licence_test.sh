#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every tracked source file names its licence in its first comment line, in the comment form of
# its kind; a file of a kind not listed here counts as a hash-comment file, so a new kind of file
# must either carry the line or be named below as one that cannot. Usage: licence_test.sh <source>
set -euo pipefail
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $1 is not a git checkout, so there is no list of tracked files"
  exit 77
fi
[[ -f COPYING ]] || { echo "COPYING is missing"; exit 1; }

spdx='SPDX-License-Identifier: GPL-3.0-or-later'
missing=0
while IFS= read -r -d '' file; do
  [[ -f $file ]] || continue
  case $file in
    # The licence itself, documents, fuzz seeds, and formats with no comment syntax.
    COPYING | *.md | fuzz/corpus/* | debian/changelog | debian/copyright | debian/source/format)
      continue ;;
  esac
  first=$(sed -n 1p "$file")
  line=$first
  case $file in
    *.cpp | *.h) want="// $spdx" ;;
    # A roff page may start with its preprocessor line.
    man/*.[1-9] | man/*.[1-9].in)
      want=".\\\" $spdx"
      [[ $first == "'\\\""* ]] && line=$(sed -n 2p "$file") ;;
    *)
      want="# $spdx"
      [[ $first == '#!'* ]] && line=$(sed -n 2p "$file") ;;
  esac
  if [[ $line != "$want" ]]; then
    echo "$file: the first comment line is not: $want"
    missing=1
  fi
done < <(git ls-files -z)
exit "$missing"
