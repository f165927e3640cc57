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

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
unset DESTDIR XDG_VIDEOS_DIR XDG_DESKTOP_DIR
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR" || exit 2

# shellcheck source=lib/check.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/check.sh"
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
res=$prefix/libexec/reelpress
is_program() { [[ -f $1 && -x $1 && $(head -c 4 -- "$1") == $'\x7fELF' ]]; }
is_script() { [[ -f $1 && ! -L $1 && -x $1 && $(head -c 2 -- "$1") == '#!' ]]; }
links_to_ffmpeg() { [[ -L $1 ]] && "$1" -hide_banner -version >/dev/null; }
check "bin/reelpress is an executable program" is_program "$prefix/bin/reelpress"
check "the resource folder's ffmpeg links to a working ffmpeg" links_to_ffmpeg "$res/ffmpeg"
for tool in x264 afconvert; do
  check "the resource folder holds $tool as its own file" is_script "$res/$tool"
done
entry=$prefix/share/applications/reelpress.desktop
check "the desktop entry is installed" test -f "$entry"
key() { sed -n "s/^$1=//p" "$entry"; }
exec_line=$(key Exec) icon=$(key Icon)
check "the entry starts the installed program" test -x "$prefix/bin/${exec_line%% *}"
check "the entry's icon is in the hicolor theme" \
  test -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
png=share/icons/hicolor/256x256/apps/reelpress.png
if [[ -e $build/$png ]]; then
  size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$prefix/$png")
  check "the bitmap icon is 256x256 (is $size)" test "$size" = 256x256
fi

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

# --- it starts, idles without crashing, and a TERM quits it the normal way
"$prefix/bin/reelpress" >"$work/idle.log" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null
up=$?
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
pid=
check "the installed program is still up after 2 s" test "$up" = 0
check "TERM quits it (exit status $status)" test "$status" = 0
((up == 0 && status == 143)) || cat "$work/idle.log" >&2

# --- an encode through the installed window: the preloaded driver types the paths, presses
# Start and answers the alert.
gen() { ffmpeg -nostdin -hide_banner -loglevel error "$@" </dev/null; }
mkdir "$HOME/Videos"
clip=$HOME/Videos/clip.mov
gen -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
  -t 2 -pix_fmt yuv420p -c:v mpeg4 -q:v 5 -c:a pcm_s16le -y "$clip" || {
  echo "cannot generate test media" >&2
  exit 2
}
# LD_PRELOAD splits on blanks, hence the copy.
cp -- "$drive" "$work/drive.so"
out=$HOME/Videos/clip.flv
report=$work/report.txt
REELPRESS_DRIVE_VIDEO=$clip REELPRESS_DRIVE_OUTPUT=$out REELPRESS_DRIVE_REPORT=$report \
  LD_PRELOAD=$work/drive.so timeout -k 10 300 "$prefix/bin/reelpress" >"$work/run.log" 2>&1
status=$?
check "the driven run exits 0 (exit status $status)" test "$status" = 0
check "the run ends with the finish alert" \
  grep -q -x -- '--- alert: Mission is completed or terminated!' "$report"
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" 2>&1 | sort | paste -sd ' ')
check "the FLV holds one AAC and one H.264 stream (holds: $codecs)" test "$codecs" = "aac h264"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out" 2>/dev/null)
check "the FLV lasts as long as the clip (${duration:-no duration})" \
  awk -v d="$duration" 'BEGIN { exit !(d > 1.8 && d < 2.2) }'
script=$HOME/encode.sh
for tool in ffmpeg afconvert x264; do
  check "the job script runs the installed $tool" grep -q -F -- "\"$res/$tool\"" "$script"
done
check "the job script names no path in the checkout" not file_names_checkout "$script"
if ((fail > 0)); then
  echo "--- program output" >&2 && cat "$work/run.log" >&2
  echo "--- window log" >&2 && cat "$report" >&2
  echo "--- job script" >&2 && cat "$script" >&2
fi

finish
