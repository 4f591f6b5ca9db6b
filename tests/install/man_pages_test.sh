#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages are clean for mandoc's lint at style level and, where they are installed,
# for groff with all warnings on and for man rendering them.
# Usage: man_pages_test.sh BUILD_DIR
set -euo pipefail
pages=("$1"/man/*.1)
[ ${#pages[@]} -eq 4 ] || { echo "expected four pages, found ${#pages[@]}"; exit 1; }
status=0
for page in "${pages[@]}"; do
  lint=$(mandoc -T lint -W style "$page" 2>&1 || true)
  [ -z "$lint" ] || { echo "$lint"; status=1; }
  if command -v groff >/dev/null; then
    warnings=$(groff -ww -t -man -z "$page" 2>&1 || true)
    [ -z "$warnings" ] || { echo "$page: groff: $warnings"; status=1; }
  fi
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$rendered" ] || { echo "$page: man: $rendered"; status=1; }
  fi
done
exit $status
