#!/bin/bash
# Exercises tools/x264 and tools/afconvert from a resource folder laid out
# like the app's: the tools plus an "ffmpeg" beside them.
# Usage: tools_test.sh TOOLS_DIR
tools=$(cd "${1:?usage: tools_test.sh TOOLS_DIR}" && pwd) || exit 2
work=$(mktemp -d) || exit 2
pg=
trap '[[ -n $pg ]] && kill -KILL -- -"$pg" 2>/dev/null; rm -rf -- "$work"' EXIT
export HOME=$work/home
mkdir "$HOME"

# shellcheck source=lib/check.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/check.sh"

# res: the real layout. fake: its ffmpeg only leaves a mark and fails.
res=$work/res fake=$work/fake
mkdir "$res" "$fake"
for dir in "$res" "$fake"; do
  ln -s "$tools/x264" "$tools/afconvert" "$dir/"
done
ln -s /usr/bin/ffmpeg "$res/ffmpeg"
# shellcheck disable=SC2016
printf '#!/bin/sh\ntouch "$(dirname "$0")/ffmpeg-ran"\nexit 42\n' >"$fake/ffmpeg"
chmod +x "$fake/ffmpeg"

d=$work/$'clips a b\'c $x `y` \\ \nz'
mkdir "$d"
gen() { ffmpeg -nostdin -hide_banner -loglevel error "$@" </dev/null; }
gen -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 1 \
  -pix_fmt yuv420p -c:v mpeg4 -c:a aac -y "$d/clip.mov" &&
  gen -f lavfi -i testsrc=size=640x480:rate=25 -t 20 -pix_fmt yuv420p -c:v mpeg4 -q:v 5 -y "$d/long.mov" &&
  gen -f lavfi -i sine=frequency=440 -t 3 -y "$d/tone.wav" || {
  echo "cannot generate test media" >&2
  exit 2
}

probe() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 "$2"; }
no_intermediate() { [[ -z $(find "$d" -name '*.mkv' ! -name plain.mkv) ]]; }
no_file() { [[ ! -e $1 ]]; }
has_progress() { tr '\r' '\n' <"$1" | grep -Eq '^\[[0-9]+\.[0-9]%\] [0-9]+/[0-9]+ frames'; }
status_is() { [[ $1 == "$2" ]]; }
says() { [[ $1 == *"$2"* ]]; }
begins() { [[ $1 == "$2"* ]]; }

# --- x264: option forms, case of .mp4, names needing care, stdin input
while IFS='|' read -r form name format; do
  log=$work/x264.log
  (
    cd "$d" || exit
    case $form in
      pipe) gen -i clip.mov -f yuv4mpegpipe - | "$res/x264" --demuxer y4m -o "$name" - ;;
      --output=) "$res/x264" --output="$name" clip.mov ;;
      *) "$res/x264" "$form" "$name" clip.mov ;;
    esac
  ) >"$log" 2>&1
  check "x264 $form $name: exit status" status_is $? 0
  check "x264 $form $name: one h264 stream" status_is "$(probe stream=codec_name "$d/$name")" h264
  check "x264 $form $name: container" status_is "$(probe format=format_name "$d/$name")" "$format"
  check "x264 $form $name: no intermediate left" no_intermediate
  [[ $form == pipe ]] || check "x264 $form $name: progress shown" has_progress "$log"
done <<'EOF'
-o|out file.MP4|mov,mp4,m4a,3gp,3g2,mj2
--output|./-dash $ `q`.mp4|mov,mp4,m4a,3gp,3g2,mj2
--output=|eq.mp4|mov,mp4,m4a,3gp,3g2,mj2
pipe|piped.mp4|mov,mp4,m4a,3gp,3g2,mj2
-o|raw.264|h264
-o|plain.mkv|matroska,webm
EOF

# --- x264: failures report the failing program's status, and clean up
"$res/x264" -o "$d/failed.mp4" "$d/none.mov" >/dev/null 2>&1
check "x264 encode failure: x264's status" status_is $? 255
check "x264 encode failure: no intermediate left" no_intermediate
check "x264 encode failure: no target" no_file "$d/failed.mp4"
"$fake/x264" -o "$d/failed.mp4" "$d/clip.mov" >/dev/null 2>&1
check "x264 remux failure: ffmpeg's status" status_is $? 42
check "x264 remux failure: ffmpeg beside it ran" test -e "$fake/ffmpeg-ran"
check "x264 remux failure: no intermediate left" no_intermediate
rm -f "$fake/ffmpeg-ran"

# --- x264: SIGTERM to the process group, or to the script alone
group_alive() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
group_gone() { ! group_alive "$1"; }
for target in group script; do
  log=$work/sig.log
  : >"$log"
  setsid "$res/x264" --preset placebo -o "$d/sig.mp4" "$d/long.mov" >"$log" 2>&1 &
  pg=$!
  for ((i = 0; i < 200; i++)); do has_progress "$log" && break; sleep 0.1; done
  check "SIGTERM $target: x264 was encoding" has_progress "$log"
  if [[ $target == group ]]; then kill -TERM -- -"$pg"; else kill -TERM "$pg"; fi
  for ((i = 0; i < 50; i++)); do group_alive "$pg" || break; sleep 0.1; done
  check "SIGTERM $target: every process ended within 5 s" group_gone "$pg"
  kill -KILL -- -"$pg" 2>/dev/null
  wait "$pg"
  check "SIGTERM $target: exit status" status_is $? 143
  check "SIGTERM $target: no intermediate left" no_intermediate
  check "SIGTERM $target: no target written" no_file "$d/sig.mp4"
  pg=
done

# --- afconvert: encoding
out=$("$res/afconvert" -v -d aac -b 64000 -f m4af -s 2 "$d/tone.wav" "$d/tone out.m4a" 2>/dev/null)
check "afconvert: exit status" status_is $? 0
check "afconvert -v: says what it does" says "$out" "afconvert: $d/tone.wav -> $d/tone out.m4a (AAC, 64000 bit/s"
check "afconvert: one aac stream" status_is "$(probe stream=codec_name "$d/tone out.m4a")" aac
check "afconvert: MPEG-4 file" status_is "$(probe format_tags=major_brand "$d/tone out.m4a")" "M4A "
rate=$(probe stream=bit_rate "$d/tone out.m4a")
check "afconvert: bit rate near 64000 (got $rate)" test "$rate" -ge 51200 -a "$rate" -le 76800

err=$("$res/afconvert" -d aac -b 64000 -f m4af "$d/none.wav" "$d/none.m4a" 2>&1 >/dev/null)
check "afconvert missing input: fails" test $? -ne 0
check "afconvert missing input: names it" says "$err" none.wav
check "afconvert missing input: no output" no_file "$d/none.m4a"

"$fake/afconvert" -b 64000 "$d/tone.wav" "$work/fake.m4a" 2>/dev/null
check "afconvert: ffmpeg's status" status_is $? 42
check "afconvert: ffmpeg beside it ran" test -e "$fake/ffmpeg-ran"
rm -f "$fake/ffmpeg-ran"

# --- afconvert: refusals (IN and OUT stand for real paths)
while read -r line; do
  read -ra words <<<"$line"
  args=()
  for w in "${words[@]}"; do
    case $w in IN) args+=("$d/tone.wav") ;; OUT) args+=("$work/refused.m4a") ;; *) args+=("$w") ;; esac
  done
  err=$("$fake/afconvert" "${args[@]}" 2>&1 >/dev/null)
  check "afconvert refuses [$line]: status 2" status_is $? 2
  check "afconvert refuses [$line]: message" begins "$err" "afconvert: "
  check "afconvert refuses [$line]: ffmpeg not run" no_file "$fake/ffmpeg-ran"
  check "afconvert refuses [$line]: no output" no_file "$work/refused.m4a"
  rm -f "$fake/ffmpeg-ran" "$work/refused.m4a"
done <<'EOF'
-d mp3 -b 64000 -f m4af IN OUT
-d aac -b 64000 -f caff IN OUT
-b 12k IN OUT
-b 0 IN OUT
-b 64000 -s 4 IN OUT
-x IN OUT
-d aac -b
IN
IN OUT OUT
IN OUT -v

EOF

report
