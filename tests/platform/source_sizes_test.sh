#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file in platform/ stays at 400 lines or fewer, so a file that grows is split
# by what it holds before it turns into a catch-all. (Functions stay at 60 lines or fewer too;
# clang-tidy's readability-function-size check with LineThreshold 60 finds those, but it
# takes too long to run with every test.) Usage: source_sizes_test.sh <source>
set -euo pipefail
cd "$1"
limit=400
long=0
while IFS= read -r -d '' file; do
  lines=$(wc -l <"$file")
  if ((lines > limit)); then
    echo "$file: $lines lines, more than $limit"
    long=1
  fi
done < <(find platform -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit "$long"
