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

# Followed with shellcheck -x; without it, check.sh is linted on its own.
# shellcheck source=lib/check.sh disable=SC1091
source "$(dirname -- "${BASH_SOURCE[0]}")/lib/check.sh"

# res: the real layout. fake: its ffmpeg only leaves a mark and fails. cut: its
# ffmpeg decodes ten frames into the pipe and then fails, as a broken source would.
res=$work/res fake=$work/fake cut=$work/cut
mkdir "$res" "$fake" "$cut"
for dir in "$res" "$fake" "$cut"; do
  ln -s "$tools/x264" "$tools/afconvert" "$dir/"
done
ln -s /usr/bin/ffmpeg "$res/ffmpeg"
# shellcheck disable=SC2016
printf '#!/bin/sh\ntouch "$(dirname "$0")/ffmpeg-ran"\nexit 42\n' >"$fake/ffmpeg"
# shellcheck disable=SC2016
printf '#!/bin/bash\n/usr/bin/ffmpeg "${@:1:$#-1}" -frames:v 10 "${@: -1}"\nexit 42\n' >"$cut/ffmpeg"
chmod +x "$fake/ffmpeg" "$cut/ffmpeg"

d=$work/$'clips a b\'c $x `y` \\ \nz'
mkdir "$d"
gen() { ffmpeg -nostdin -hide_banner -loglevel error "$@" </dev/null; }
if ! { gen -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 1 \
  -pix_fmt yuv420p -c:v mpeg4 -c:a aac -y "$d/clip.mov" &&
  gen -f lavfi -i testsrc=size=640x480:rate=25 -t 20 -pix_fmt yuv420p -c:v mpeg4 -q:v 5 -y "$d/long.mov" &&
  gen -f lavfi -i sine=frequency=440 -t 3 -y "$d/tone.wav"; }; then
  echo "cannot generate test media" >&2
  exit 2
fi

probe() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 "$2"; }
no_intermediate() { [[ -z $(find "$d" -name '*.x264.*') ]]; }
no_file() { [[ ! -e $1 ]]; }
has_progress() { tr '\r' '\n' <"$1" | grep -Eq '^\[[0-9]+\.[0-9]%\] [0-9]+/[0-9]+ frames'; }
status_is() { [[ $1 == "$2" ]]; }
says() { [[ $1 == *"$2"* ]]; }
begins() { [[ $1 == "$2"* ]]; }

# --- x264: no arguments at all is x264's own refusal
err=$("$res/x264" 2>&1)
check "x264 without arguments: x264's status" status_is $? 255
check "x264 without arguments: x264's message alone" status_is "$err" "x264 [error]: No input file. Run x264 --help for a list of options."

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

# --- x264: pictures that x264's own reader gets wrong come through ffmpeg
# The options of the job's x264 line.
line=(--crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1
  --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8)
shape() { probe stream=width,height "$1" | paste -sd x; }
grey() { gen -i "file:$1" -frames:v 1 -vf scale=16:16,format=gray -f rawvideo - | od -An -tu1 -v -w1; }
# The first pictures of the two files agree, downscaled, within a few levels of grey (a
# picture turned the wrong way is off by 25 or more, levels stretched as if TV range by 7).
same_picture() { paste <(grey "$1") <(grey "$2") | awk '{ d = $1 - $2; s += d < 0 ? -d : d; n++ } END { exit !(n == 256 && s / n < 3) }'; }
other_picture() { ! same_picture "$@"; }
near() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { d = a - b; exit !(d <= tol && -d <= tol) }'; }
duration() { probe format=duration "$1"; }
frame_times() { ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$1" | LC_ALL=C sort -n; }
same_times() {
  paste -d' ' <(frame_times "$1") <(frame_times "$2") |
    awk '{ n++; d = $1 - $2; if (NF != 2 || d > 0.002 || -d > 0.002) bad = 1 } END { exit bad || !n }'
}
# ffmpeg writes quarter turns only; an upside-down mirror (rotation 0, yet not the
# identity) goes into the track header's matrix by hand.
mirror() {
  local at
  cp -- "$1" "$2" &&
    at=$(LC_ALL=C grep -obUaP '\x00\x00\x00\x00\xff\xff\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00' "$2" | cut -d: -f1) &&
    [[ $at =~ ^[0-9]+$ ]] &&
    printf '\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\377\377\0\0' | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
}
if ! { gen -f lavfi -i testsrc2=size=640x360:rate=25 -t 2 -vf drawbox=w=iw/2:h=ih/2:c=black:t=fill -pix_fmt yuv420p \
  -c:v libx264 -preset ultrafast -y "$d/upright.mp4" &&
  for turn in 90 180 270; do gen -i "$d/upright.mp4" -c copy -metadata:s:v:0 rotate=$turn -y "$d/turned$turn.mp4" || break; done &&
  mirror "$d/turned90.mp4" "$d/mirrored.mp4" &&
  gen -i "$d/turned90.mp4" -c copy -movflags frag_every_frame -y "$d/turned fragments.mp4" &&
  gen -f lavfi -i testsrc2=size=640x360:rate=30,settb=1/90000 -t 2 -vf "setpts='N*3000+1000*sin(N)'" \
    -fps_mode vfr -enc_time_base 1/90000 -video_track_timescale 90000 -c:v libx264 -preset ultrafast \
    -y "$d/variable.mp4" &&
  gen -i "$d/variable.mp4" -c copy -metadata:s:v:0 rotate=90 -y "$d/turned variable.mp4" &&
  gen -i "$d/long.mov" -c copy -metadata:s:v:0 rotate=90 -y "$d/long-turned.mov"; }; then
  echo "cannot generate turned media" >&2
  exit 2
fi

while IFS='|' read -r name size; do
  log=$work/$name.log
  "$res/x264" "${line[@]}" -o "$d/$name-out.mp4" "$d/$name.mp4" >"$log" 2>&1
  check "x264 $name: exit status" status_is $? 0
  check "x264 $name: picture $size" status_is "$(shape "$d/$name-out.mp4")" "$size"
  check "x264 $name: first picture as ffmpeg shows the source" same_picture "$d/$name-out.mp4" "$d/$name.mp4"
  check "x264 $name: duration within a frame" near "$(duration "$d/$name-out.mp4")" "$(duration "$d/$name.mp4")" 0.04
  check "x264 $name: the line's options applied" grep -aq 'ref=6 .*bframes=6 .*crf=24.0 ' "$d/$name-out.mp4"
  check "x264 $name: progress shown" has_progress "$log"
  check "x264 $name: no intermediate left" no_intermediate
done <<'EOF'
turned90|360x640
turned270|360x640
turned180|640x360
mirrored|640x360
turned fragments|360x640
EOF
check "x264 turned180: not the stored picture" other_picture "$d/turned180-out.mp4" "$d/upright.mp4"
check "x264 mirrored: not the stored picture" other_picture "$d/mirrored-out.mp4" "$d/upright.mp4"

"$res/x264" "${line[@]}" -o "$d/variable-out.mp4" "$d/turned variable.mp4" >/dev/null 2>&1
check "x264 turned variable rate: exit status" status_is $? 0
check "x264 turned variable rate: picture turned" status_is "$(shape "$d/variable-out.mp4")" 360x640
check "x264 turned variable rate: every frame keeps its time" same_times "$d/variable-out.mp4" "$d/turned variable.mp4"
check "x264 turned variable rate: duration within a frame" \
  near "$(duration "$d/variable-out.mp4")" "$(duration "$d/turned variable.mp4")" 0.034

# A link planted at an .mp4 target is replaced by the file, never written through, on
# either path.
for input in clip.mov turned90.mp4; do
  echo precious >"$d/linked.txt"
  ln -sfn linked.txt "$d/linked.mp4"
  "$res/x264" "${line[@]}" -o "$d/linked.mp4" "$d/$input" >/dev/null 2>&1
  check "x264 link at the target, $input: exit status" status_is $? 0
  check "x264 link at the target, $input: the link's file kept" status_is "$(cat "$d/linked.txt")" precious
  check "x264 link at the target, $input: an MP4 in its place" \
    status_is "$(stat -c %F "$d/linked.mp4"):$(probe stream=codec_name "$d/linked.mp4")" 'regular file:h264'
  check "x264 link at the target, $input: no intermediate left" no_intermediate
done

# What x264's reader would take from the file itself survives the pipe.
gen -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -vf setsar=64/45 -color_range pc -pix_fmt yuv420p \
  -c:v libx264 -preset ultrafast -y "$d/wide.mp4" &&
  gen -i "$d/wide.mp4" -c copy -metadata:s:v:0 rotate=90 -y "$d/turned wide.mp4" &&
  gen -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine -t 1 -flags +ildct+ilme -x264opts tff=1 \
    -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -y "$d/fields.mp4" &&
  gen -i "$d/fields.mp4" -map 0 -c:a copy -vf trim=start=0.5 -fps_mode vfr -flags +ildct+ilme -x264opts tff=1 \
    -c:v libx264 -preset ultrafast -y "$d/late fields.mp4" || exit 2
"$res/x264" "${line[@]}" -o "$d/wide.264" "$d/turned wide.mp4" >/dev/null 2>&1
check "x264 turned wide pixels: exit status" status_is $? 0
check "x264 turned wide pixels: aspect turned too" status_is "$(probe stream=sample_aspect_ratio "$d/wide.264")" 45:64
check "x264 turned full range: range kept" status_is "$(probe stream=color_range "$d/wide.264")" pc
check "x264 turned full range: levels kept" same_picture "$d/wide.264" "$d/turned wide.mp4"
"$res/x264" "${line[@]}" -o "$d/fields.264" "$d/late fields.mp4" >"$work/late.log" 2>&1
check "x264 late interlaced: exit status" status_is $? 0
check "x264 late interlaced: top field first" status_is "$(probe stream=field_order "$d/fields.264")" tt
check "x264 late interlaced: says the picture starts after the file" grep -q 'held for the 0.[0-9]* s it starts after the file$' "$work/late.log"

# The frame count only moves the percentage: a count that is short loses no frame, and one
# that counts fields (each a packet of a field-coded picture) is counted again by frame. The
# fake ffprobe beside a wrapped ffmpeg gives such counts; the real ones cannot be made to.
frame_count() { ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$1"; }
shown_total() { tr '\r' '\n' <"$1" | sed -En 's|^\[[0-9.]+%\] [0-9]+/([0-9]+) frames.*|\1|p' | tail -n 1; }
for count in short fields; do
  mkdir "$work/$count"
  ln -s "$tools/x264" "$work/$count/"
  printf '#!/bin/sh\nexec /usr/bin/ffmpeg "$@"\n' >"$work/$count/ffmpeg"
  case $count in short) change='n - 5' ;; fields) change='2 * n' ;; esac
  # shellcheck disable=SC2016 # expanded by the fake ffprobe
  printf '#!/bin/bash\nif [[ $* == *nb_read_packets* ]]; then n=$(/usr/bin/ffprobe "$@") && echo $((%s)); else exec /usr/bin/ffprobe "$@"; fi\n' \
    "$change" >"$work/$count/ffprobe"
  chmod +x "$work/$count/ffmpeg" "$work/$count/ffprobe"
done
"$work/short/x264" "${line[@]}" -o "$d/short.264" "$d/turned90.mp4" >"$work/short.log" 2>&1
check "x264 short frame count: exit status" status_is $? 0
check "x264 short frame count: every frame encoded" status_is "$(frame_count "$d/short.264")" "$(frame_count "$d/turned90.mp4")"
check "x264 short frame count: progress shown" has_progress "$work/short.log"
"$work/fields/x264" "${line[@]}" -o "$d/fields.264" "$d/late fields.mp4" >"$work/fields.log" 2>&1
check "x264 fields counted as packets: exit status" status_is $? 0
check "x264 fields counted as packets: the percentage counts frames" \
  status_is "$(shown_total "$work/fields.log")" "$(frame_count "$d/fields.264")"

# Anything else: x264 reads the file itself, with the given arguments and the aspect
# that ffprobe states.
"$res/x264" "${line[@]}" -o "$d/direct.264" "$d/upright.mp4" >"$work/direct.log" 2>&1
check "x264 upright: exit status" status_is $? 0
check "x264 upright: x264's own reader" grep -q 'ffms \[info\]: 640x360p' "$work/direct.log"
/usr/bin/x264 --sar 1:1 "${line[@]}" -o "$d/reference.264" "$d/upright.mp4" >/dev/null 2>&1
check "x264 upright: the very output of x264 itself" cmp -s "$d/direct.264" "$d/reference.264"

# --- x264: on the pipe, a failure of either program is reported and leaves nothing behind
echo kept >"$d/kept.mkv"
for target in cut.mp4 kept.mkv; do
  "$cut/x264" "${line[@]}" -o "$d/$target" "$d/turned90.mp4" >"$work/cut.log" 2>&1
  check "x264 decoding cut short, $target: ffmpeg's status" status_is $? 42
  check "x264 decoding cut short, $target: says so" grep -q 'ffmpeg could not decode' "$work/cut.log"
  check "x264 decoding cut short, $target: no intermediate left" no_intermediate
done
check "x264 decoding cut short: no target" no_file "$d/cut.mp4"
check "x264 decoding cut short: the old target kept" status_is "$(cat "$d/kept.mkv")" kept

group_alive() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
group_gone() { ! group_alive "$1"; }
setsid "$res/x264" --no-such-option -o "$d/bad.mp4" "$d/long-turned.mov" >/dev/null 2>&1 &
pg=$!
wait "$pg"
check "x264 refusing an option on the pipe: x264's status" status_is $? 255
for ((i = 0; i < 50; i++)); do group_alive "$pg" || break; sleep 0.1; done
check "x264 refusing an option on the pipe: ffmpeg ended too" group_gone "$pg"
check "x264 refusing an option on the pipe: no intermediate left" no_intermediate
pg=

# --- x264: SIGTERM to the process group, or to the script alone
for input in long.mov long-turned.mov; do for target in group script; do
  log=$work/sig.log
  : >"$log"
  setsid "$res/x264" --preset placebo -o "$d/sig.mp4" "$d/$input" >"$log" 2>&1 &
  pg=$!
  for ((i = 0; i < 200; i++)); do has_progress "$log" && break; sleep 0.1; done
  check "SIGTERM $target, $input: x264 was encoding" has_progress "$log"
  if [[ $target == group ]]; then kill -TERM -- -"$pg"; else kill -TERM "$pg"; fi
  for ((i = 0; i < 50; i++)); do group_alive "$pg" || break; sleep 0.1; done
  check "SIGTERM $target, $input: every process ended within 5 s" group_gone "$pg"
  kill -KILL -- -"$pg" 2>/dev/null
  wait "$pg"
  check "SIGTERM $target, $input: exit status" status_is $? 143
  check "SIGTERM $target, $input: no intermediate left" no_intermediate
  check "SIGTERM $target, $input: no target written" no_file "$d/sig.mp4"
  pg=
done; done

# --- x264: killed outright, it leaves its intermediate under the one name the job knows
: >"$work/killed.log"
setsid "$res/x264" --preset placebo -o "$d/killed.mp4" "$d/long-turned.mov" >"$work/killed.log" 2>&1 &
pg=$!
for ((i = 0; i < 200; i++)); do has_progress "$work/killed.log" && break; sleep 0.1; done
kill -KILL -- -"$pg"
wait "$pg" 2>/dev/null
pg=
check "x264 killed: its intermediate is TARGET.x264.mkv" status_is "$(cd "$d" && echo killed*)" killed.mp4.x264.mkv
"$res/x264" -o "$d/killed.mp4" "$d/clip.mov" >/dev/null 2>&1
check "x264 after a kill: the next run replaces the intermediate" status_is "$(cd "$d" && echo killed*)" killed.mp4

# --- x264: a full disk on the pipe path is named (a small tmpfs of a mount namespace, which
# lossless H.264 fills within a few seconds of the clip)
if unshare -rm true 2>/dev/null; then
  full=$work/full
  mkdir "$full"
  gen -f lavfi -i "testsrc2=size=320x240:rate=25,noise=alls=100:allf=t+u" -t 4 -pix_fmt yuv420p -c:v mpeg4 \
    -metadata:s:v:0 rotate=90 -y "$d/noise.mp4" || exit 2
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare -rm bash -c 'mount -t tmpfs -o size=6m tmpfs "$1" || exit 99
    "${@:3}" -o "$1/out.mp4" "$2"
    echo "status $?"; ls -A "$1"' _ "$full" "$d/noise.mp4" "$res/x264" --preset ultrafast --qp 0 \
    >"$work/full.log" 2>&1
  check "x264 full disk: x264's status" grep -qx 'status 255' "$work/full.log"
  check "x264 full disk: names the disk" grep -q "^x264: the disk holding $full is full" "$work/full.log"
  check "x264 full disk: nothing left on it" status_is "$(tail -n 1 "$work/full.log")" 'status 255'
else
  echo "SKIP: x264 full disk (no mount namespace for a tmpfs here)"
fi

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
