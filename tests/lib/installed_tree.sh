# shellcheck shell=bash
# shellcheck disable=SC2317  # the predicates are called through check
# shellcheck disable=SC2154  # $work and check.sh's $fail are the caller's
# What every installed Reelpress tree must show, for the install and the package test. Source
# check.sh first; $work is the caller's fresh folder, which it removes.

# A home and XDG folders of the test's own under $work, and Qt's offscreen platform.
use_fresh_home() {
  export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
  unset DESTDIR XDG_VIDEOS_DIR XDG_DESKTOP_DIR
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

is_program() { [[ -f $1 && -x $1 && $(head -c 4 -- "$1") == $'\x7fELF' ]]; }
is_script() { [[ -f $1 && ! -L $1 && -x $1 && $(head -c 2 -- "$1") == '#!' ]]; }

# check_installed_layout PREFIX BUILD_DIR: the program, its own tools, its translation, the
# desktop entry and the icons (the bitmap one where the build drew it). The ffmpeg link is the caller's to check.
check_installed_layout() {
  local prefix=$1 build=$2 res=$1/libexec/reelpress
  check "bin/reelpress is an executable program" is_program "$prefix/bin/reelpress"
  local tool
  for tool in x264 afconvert; do
    check "the resource folder holds $tool as its own file" is_script "$res/$tool"
  done
  local entry=$prefix/share/applications/reelpress.desktop
  check "the desktop entry is installed" test -f "$entry"
  local exec_line icon
  exec_line=$(sed -n 's/^Exec=//p' "$entry") icon=$(sed -n 's/^Icon=//p' "$entry")
  check "the entry starts the installed program" test -x "$prefix/bin/${exec_line%% *}"
  check "the entry's icon is in the hicolor theme" \
    test -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
  check "the German translation is installed" \
    test -s "$prefix/share/reelpress/translations/reelpress_de.qm"
  local png=share/icons/hicolor/256x256/apps/reelpress.png size
  if [[ -e $build/$png ]]; then
    size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$prefix/$png")
    check "the bitmap icon is 256x256 (is $size)" test "$size" = 256x256
  fi
}

# encode_through_window PREFIX DRIVE_LIBRARY: the preloaded driver types the paths of a short
# clip, presses Start and answers the alert. The FLV must hold H.264 and AAC, and the job script
# must run the tree's own tools. Leaves the script in $HOME/encode.sh.
encode_through_window() {
  local prefix=$1 drive=$2 res=$1/libexec/reelpress failed_before=$fail
  mkdir -p "$HOME/Videos"
  local clip=$HOME/Videos/clip.mov out=$HOME/Videos/clip.flv report=$work/report.txt
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -pix_fmt yuv420p -c:v mpeg4 -q:v 5 \
    -c:a pcm_s16le -y "$clip" </dev/null || {
    echo "cannot generate test media" >&2
    exit 2
  }
  # LD_PRELOAD splits on blanks, hence the copy.
  cp -- "$drive" "$work/drive.so"
  local status
  REELPRESS_DRIVE_VIDEO=$clip REELPRESS_DRIVE_OUTPUT=$out REELPRESS_DRIVE_REPORT=$report \
    LD_PRELOAD=$work/drive.so timeout -k 10 300 "$prefix/bin/reelpress" >"$work/run.log" 2>&1
  status=$?
  check "the driven run exits 0 (exit status $status)" test "$status" = 0
  check "the run ends with the finish alert" \
    grep -q -x -- '--- alert: Mission is completed or terminated!' "$report"
  local codecs duration
  codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" 2>&1 |
    sort | paste -sd ' ')
  check "the FLV holds one AAC and one H.264 stream (holds: $codecs)" test "$codecs" = "aac h264"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out" 2>/dev/null)
  check "the FLV lasts as long as the clip (${duration:-no duration})" \
    awk -v d="$duration" 'BEGIN { exit !(d > 1.8 && d < 2.2) }'
  local script=$HOME/encode.sh tool
  for tool in ffmpeg afconvert x264; do
    check "the job script runs the installed $tool" grep -q -F -- "\"$res/$tool\"" "$script"
  done
  if ((fail > failed_before)); then
    echo "--- program output" >&2 && cat "$work/run.log" >&2
    echo "--- window log" >&2 && cat "$report" >&2
    echo "--- job script" >&2 && cat "$script" >&2
  fi
}

# check_window_in_german PREFIX DRIVE_LIBRARY: on a German desktop the installed program finds
# its translation, and Qt's own for the file dialog.
check_window_in_german() {
  local prefix=$1 drive=$2 report=$work/texts.txt status
  cp -- "$drive" "$work/drive.so"
  env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8 REELPRESS_DRIVE_TEXTS=1 \
    REELPRESS_DRIVE_REPORT="$report" LD_PRELOAD="$work/drive.so" \
    timeout -k 10 120 "$prefix/bin/reelpress" >"$work/texts.log" 2>&1
  status=$?
  check "the program shows its texts and exits 0 (exit status $status)" test "$status" = 0
  local line
  for line in 'VideoLabel text: &Videodatei:' 'StopBtn text: Stopp' 'dialog text: Abbrechen'; do
    check "under LANG=de_DE.UTF-8 the window shows \"$line\"" grep -q -x -F -- "$line" "$report"
  done
}
