#!/bin/bash
# Compiles every source of a built tree once with clang++ -fsyntax-only, with the flags that CMake
# gives it, so that nothing relies on GCC alone. The build must have run first: the sources
# include the headers that AUTOMOC and AUTOUIC generate.
# Usage: syntax_check.sh BUILD_DIR [JOBS]
set -euo pipefail
build=$(realpath -- "${1:?usage: syntax_check.sh BUILD_DIR [JOBS]}")
jobs=${2:-$(nproc)}
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "syntax_check.sh: $database is missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
  exit 1
fi
for program in clang++ jq; do
  command -v "$program" >/dev/null || {
    echo "syntax_check.sh: $program is missing (make deps installs it)" >&2
    exit 1
  }
done

# One shell command per source: its own command line with clang++ in place of the compiler.
count=$(jq length "$database")
if ! jq -j '.[] | "cd \(.directory | @sh) && clang++ \(.command | sub("^[^ ]+ "; "")) '\
'-fsyntax-only || { echo \("FAIL: " + .file | @sh) >&2; exit 1; }\u0000"' "$database" |
  xargs -0 -n 1 -P "$jobs" sh -c; then
  echo "syntax_check.sh: not every source compiles with clang++ (see FAIL above)" >&2
  exit 1
fi
echo "all $count sources compile with clang++"
