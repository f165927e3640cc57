#!/bin/bash
# shellcheck disable=SC2317  # the predicates are called through check
# Installs the build into a fresh prefix and checks the installed tree stands on its own: its
# layout, no path back into the checkout, and an encode run through the installed window.
# Usage: tst_Install.sh CMAKE SOURCE_DIR BUILD_DIR DRIVE_LIBRARY
usage='usage: tst_Install.sh CMAKE SOURCE_DIR BUILD_DIR DRIVE_LIBRARY'
cmake=${1:?$usage} drive=${4:?$usage}
source=$(cd "${2:?$usage}" && pwd -P) && build=$(cd "${3:?$usage}" && pwd -P) || exit 2
work=$(mktemp -d) || exit 2
pid=
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf -- "$work"' EXIT

# shellcheck source=lib/check.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/check.sh"
# shellcheck source=lib/installed_tree.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/installed_tree.sh"
use_fresh_home || exit 2
not() { ! "$@"; }
finish() {
  report
  exit
}

# A blank in the prefix, as in "/opt/My Apps", must survive into the job script.
prefix=$work/prefix\ dir
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# --- layout
check_installed_layout "$prefix" "$build"
links_to_ffmpeg() { [[ -L $1 ]] && "$1" -hide_banner -version >/dev/null; }
check "the resource folder's ffmpeg links to a working ffmpeg" links_to_ffmpeg \
  "$prefix/libexec/reelpress/ffmpeg"

# --- nothing points back into the checkout. Debug sections name the sources by design, so
# they are left out; NULs are dropped so that UTF-16 text (QStringLiteral) is seen too.
text_names_checkout() { grep -a -q -F -e "$build" -e "$source"; }
file_names_checkout() { # FILE
  local file=$1
  if is_program "$file"; then
    objcopy --strip-debug -- "$file" "$work/stripped" || return 0
    file=$work/stripped
  fi
  tr -d '\0' <"$file" | text_names_checkout
}
in_checkout() { [[ $1 == "$build"* || $1 == "$source"* ]]; }
while IFS= read -r -d '' file; do
  if [[ -L $file ]]; then
    check "${file#"$prefix"/} links outside the checkout" not in_checkout "$(readlink -- "$file")"
  else
    check "${file#"$prefix"/} names no path in the checkout" not file_names_checkout "$file"
  fi
done < <(find "$prefix" ! -type d -print0)
# Qt's project setup adds $ORIGIN-relative entries; only an entry into the checkout is a fault.
runpath=$(readelf -d "$prefix/bin/reelpress" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
check "bin/reelpress finds no library in the checkout (RUNPATH: ${runpath:-none})" \
  not text_names_checkout <<<"$runpath"

# --- it starts, and once it catches TERM (its handlers are in place), a TERM quits it the
# normal way
catches_term() { # PID: bit 15 of the caught-signal mask, while the process is still there
  local mask
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) &&
    [[ -n $mask ]] && ((0x$mask >> (15 - 1) & 1))
}
"$prefix/bin/reelpress" >"$work/idle.log" 2>&1 &
pid=$!
up=1
for ((tries = 0; tries < 3000; tries++)); do
  catches_term "$pid" && up=0 && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
pid=
check "the installed program starts and catches TERM" test "$up" = 0
check "TERM quits it (exit status $status)" test "$status" = 0
((up == 0 && status == 0)) || cat "$work/idle.log" >&2

# --- an encode through the installed window, and the window in German
encode_through_window "$prefix" "$drive"
check_window_in_german "$prefix" "$drive"
check "the job script names no path in the checkout" not file_names_checkout "$HOME/encode.sh"

finish
