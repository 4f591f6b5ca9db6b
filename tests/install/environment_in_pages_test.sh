#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every environment variable a program reads is in its manual page. The variables are the
# getenv calls in the sources each program is built from (the compile units its debug
# information names); a name built at run time ("TORBA_COM" + the port) counts as that prefix
# followed by the port's digit. A getenv whose name cannot be told is a failure, so a new way of
# reading one cannot slip past. Usage: environment_in_pages_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

# Every page is a program's: its name, its binary in the build and the page.
programs=()
for page in "$build_dir"/man/*.1; do
  program=$(basename "$page" .1)
  # The shallowest of that name: the build's own, not a copy an install test staged deeper.
  binary=$(find "$build_dir" -name CMakeFiles -prune -o -type f -executable -name "$program" \
    -printf '%d %p\n' | sort -n | head -1 | cut -d' ' -f2-)
  [[ -n $binary ]] || { echo "no program $program in $build_dir for $page"; exit 1; }
  programs+=("$program $binary $page")
done
((${#programs[@]} > 0)) || { echo "no manual pages in $build_dir/man"; exit 1; }
# Code a program links and never runs, with the variable it would read there.
declare -A never_read=(
  ["palvek TORBA_FOREGROUND"]="palvek links the resident code for its exit but never goes resident"
  ["torba-rig TORBA_REMOTE"]="the rig end removes it before it opens its line"
  ["torba-rig TORBA_REMOTE_LOCAL"]="read only where TORBA_REMOTE is set, which the rig end removes"
)

# The sources of a program: the compile units of its debug information.
sources_of() {
  readelf --debug-dump=info --dwarf-depth=1 "$1" 2>/dev/null |
    awk '/DW_TAG_compile_unit/ { unit = 1; next }
         unit && /DW_AT_name/ { sub(/.*: /, ""); print; unit = 0 }' |
    while read -r name; do
      case $name in
        /*) ;;
        *) name="$source_dir/$name" ;;
      esac
      case $name in
        "$source_dir"/*) [[ -f $name ]] && echo "$name" ;;
      esac
    done | sort -u
}

# The variables one source file reads, one a line: NAME, or PREFIX# for a name built from a
# prefix and a number. Says on standard error, and fails, for a getenv it cannot name.
variables_of() {
  local file=$1 status=0 line prefix
  while IFS= read -r line; do
    if [[ $line =~ getenv\(\"([A-Za-z_][A-Za-z0-9_]*)\"\) ]]; then
      echo "${BASH_REMATCH[1]}"
    elif [[ $line =~ getenv\(([A-Za-z_][A-Za-z0-9_]*)\.c_str\(\)\) ]]; then
      prefix=$(sed -n "s/.*${BASH_REMATCH[1]} = \"\([A-Za-z_][A-Za-z0-9_]*\)\" + std::to_string(.*/\1/p" \
        "$file" | head -1)
      if [[ -n $prefix ]]; then
        echo "$prefix#"
      else
        echo "$file: cannot tell which variable this reads: $line" >&2
        status=1
      fi
    else
      echo "$file: cannot tell which variable this reads: $line" >&2
      status=1
    fi
  done < <(grep -h 'getenv(' "$file" | grep -v '^ *//')
  return $status
}

# The page as plain text, on long lines so that no name is broken.
page_text() {
  mandoc -T ascii -O width=1000 "$1" | sed 's/.\x08//g'
}

status=0
checked=0
for entry in "${programs[@]}"; do
  read -r program binary page <<<"$entry"
  [[ -x $binary && -f $page ]] || { echo "missing $binary or $page"; exit 1; }
  mapfile -t sources < <(sources_of "$binary")
  if ((${#sources[@]} == 0)); then
    echo "skipped: $binary has no debug information to name its sources"
    exit 77
  fi
  text=$(page_text "$page")
  for file in "${sources[@]}"; do
    grep -q 'getenv(' "$file" || continue
    variables=$(variables_of "$file") || status=1
    for variable in $variables; do
      name=${variable%#}
      [[ -n ${never_read["$program $name"]+set} ]] && continue
      checked=$((checked + 1))
      if [[ $variable == *'#' ]]; then
        pattern="\\b${name}[0-9]"
      else
        pattern="\\b${name}\\b"
      fi
      if ! grep -qP "$pattern" <<<"$text"; then
        echo "$program reads ${name}$([[ $variable == *"#" ]] && echo n) (${file#"$source_dir"/}); $page does not name it"
        status=1
      fi
    done
  done
done
((checked > 0)) || { echo "no variable found: the search is broken"; exit 1; }
exit $status
