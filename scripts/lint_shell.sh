#!/bin/bash
# Runs shellcheck over every shell script of the project: files named *.sh or *.bash, and files
# whose first line starts a shell. Sourced files are followed from the script's own folder.
# Usage: lint_shell.sh [SOURCE_DIR]
set -euo pipefail
cd -- "${1:-$(dirname -- "$0")/..}"
command -v shellcheck >/dev/null || {
  echo "lint_shell.sh: shellcheck is missing (make deps installs it)" >&2
  exit 1
}

is_shell_script() { # FILE
  case $1 in
  *.sh | *.bash) return 0 ;;
  esac
  local first
  IFS= read -r first <"$1" || [[ -n $first ]] || return 1
  [[ $first =~ ^#!\ *(/usr)?/bin/(env\ +)?(ba|da|k)?sh([[:space:]]|$) ]]
}

scripts=()
while IFS= read -r -d '' file; do
  if is_shell_script "$file"; then
    scripts+=("$file")
  fi
done < <(find tools tests scripts .ci bench -type f -print0 | sort -z)
if ((${#scripts[@]} == 0)); then
  echo "lint_shell.sh: found no shell script" >&2
  exit 1
fi
if ! shellcheck --external-sources --source-path=SCRIPTDIR -- "${scripts[@]}"; then
  echo "lint_shell.sh: shellcheck found faults in the scripts above" >&2
  exit 1
fi
echo "shellcheck finds nothing in ${#scripts[@]} scripts"
