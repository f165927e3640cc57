#!/bin/bash
# How x264 best gets its input, at the job's own x264 settings: x264 reading the file itself
# ("file") against ffmpeg decoding it into a pipe in a process of its own ("nut1m", as the x264
# stand-in's pipe does; "nut", the same through a pipe of Linux's 64 KiB; "y4m"), beside the whole
# job's four lines ("job", through the stand-ins) and one ffmpeg command with the same settings
# into libx264 and AAC in FLV ("ffmpeg"). Each source is a camera-like clip (a test picture with
# sensor noise, and a tone) made once in the cache folder. The ways alternate within each round,
# all pinned to the same cores, and the medians of wall and CPU time are printed with their
# ratios to the first way.
# Usage: x264_input.sh [ROUNDS [CORES [SECONDS [SOURCE...]]]]
#   SOURCE is CODEC-HEIGHT, CODEC one of h264 hevc mpeg4, HEIGHT 720 or 1080 (default: all six).
#   WAYS chooses the ways (default "file nut1m job ffmpeg"; also "nut", "y4m", "lavf", x264
#   reading the file with libavformat, and "standin", the x264 line alone through the stand-in);
#   an x264 way WAY@1 stops after the first frame. X264_INPUT_CACHE is the folder of the sources.
set -euo pipefail
source_dir=$(realpath -- "$(dirname -- "$0")/..")
rounds=${1:-5}
cores=${2:-0-2}
seconds=${3:-10}
shift $(($# < 3 ? $# : 3))
sources=("$@")
((${#sources[@]})) || sources=(h264-720 hevc-720 mpeg4-720 h264-1080 hevc-1080 mpeg4-1080)
read -r -a ways <<<"${WAYS:-file nut1m job ffmpeg}"
cache=${X264_INPUT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/reelpress-bench}
mkdir -p -- "$cache"

# The job's x264 options, read from the line the program writes, so that they stay the same.
settings=$(perl -0777 -ne '/MediaHelper::all2H264\(.*?QStringLiteral\((.*?)\),\s*\{/s &&
  print join "", $1 =~ /"((?:\\.|[^"\\])*)"/g' "$source_dir/src/job/MediaHelper.cpp" |
  sed -e 's/^\\"%@\\" *//' -e 's/ -o .*//')
read -r -a x264_options <<<"$settings"
[[ ${x264_options[0]-} == --crf ]] || { echo "x264_input.sh: x264's options not found: $settings" >&2; exit 1; }
# The same settings in ffmpeg's words (preset 8 is veryslow).
# shellcheck disable=SC2054 # the commas are x264's
libx264=(-c:v libx264 -preset veryslow -crf 24 -x264-params
  ref=6:bframes=6:keyint=infinite:min-keyint=1:scenecut=60:deblock=1,1:qcomp=0.5:psy-rd=0.3,0:aq-mode=3:aq-strength=0.8)

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# The programs as the job finds them: ffmpeg beside the stand-ins.
mkdir "$work/tools"
ln -s /usr/bin/ffmpeg "$work/tools/ffmpeg"
ln -s "$source_dir/tools/x264" "$work/tools/x264"
ln -s "$source_dir/tools/afconvert" "$work/tools/afconvert"
tools=$work/tools

make_source() { # NAME
  local codec=${1%-*} height=${1#*-} file=$cache/$1-${seconds}s.mp4 width rate encoder=()
  case $height in 720) width=1280 rate=8M ;; 1080) width=1920 rate=16M ;; *) echo "unknown size: $1" >&2; exit 2 ;; esac
  case $codec in
    h264) encoder=(-c:v libx264 -preset fast) ;;
    hevc) encoder=(-c:v libx265 -preset fast -tag:v hvc1 -x265-params log-level=error) ;;
    mpeg4) encoder=(-c:v mpeg4) ;;
    *) echo "unknown codec: $1" >&2; exit 2 ;;
  esac
  if [[ ! -s $file ]]; then
    echo "making $file" >&2
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=${width}x$height:r=30,noise=alls=20:allf=t+u" \
      -f lavfi -i sine=f=440:r=48000 -t "$seconds" "${encoder[@]}" -b:v "$rate" -pix_fmt yuv420p \
      -c:a aac -b:a 128k -y "$file.part.mp4"
    mv -- "$file.part.mp4" "$file"
  fi
  echo "$file"
}

# One way on one source, run in the folder $work/run; prints "WALL CPU" in seconds. Run in a
# subshell of its own, whose children's CPU is then the run's alone.
run_way() { # WAY FILE
  local way=${1%@1} in=$2 start end options=("${x264_options[@]}")
  # WAY@1 stops after the first frame: what a way costs before x264 starts encoding.
  [[ $1 == *@1 ]] && options+=(--frames 1)
  rm -rf -- "$work/run" && mkdir "$work/run" && cd "$work/run"
  start=$EPOCHREALTIME
  case $way in
    file) taskset -c "$cores" /usr/bin/x264 "${options[@]}" -o out.mkv "$in" 2>/dev/null ;;
    standin) taskset -c "$cores" "$tools/x264" "${options[@]}" -o out.mp4 "$in" 2>/dev/null ;;
    lavf) taskset -c "$cores" /usr/bin/x264 "${options[@]/#auto/lavf}" -o out.mkv "$in" 2>/dev/null ;;
    nut)
      taskset -c "$cores" ffmpeg -nostdin -v error -i "file:$in" -map 0:v:0 -vf "setpts='if(eq(N,0),0,PTS)'" \
        -enc_time_base:v -1 -c:v rawvideo -f nut pipe:1 -c copy -c:a pcm_s16le -f null - |
        taskset -c "$cores" /usr/bin/x264 "${options[@]/#auto/lavf}" --input-fmt nut -o out.mkv - 2>/dev/null
      ;;
    nut1m)
      # The same with a pipe of 1 MiB (the most an unprivileged process may ask) for 64 KiB.
      taskset -c "$cores" ffmpeg -nostdin -v error -i "file:$in" -map 0:v:0 -vf "setpts='if(eq(N,0),0,PTS)'" \
        -enc_time_base:v -1 -c:v rawvideo -f nut pipe:1 -c copy -c:a pcm_s16le -f null - |
        {
          perl -e 'fcntl(STDIN, 1031, 1 << 20)' # F_SETPIPE_SZ
          taskset -c "$cores" /usr/bin/x264 "${options[@]/#auto/lavf}" --input-fmt nut -o out.mkv - 2>/dev/null
        }
      ;;
    y4m)
      taskset -c "$cores" ffmpeg -nostdin -v error -i "file:$in" -map 0:v:0 -f yuv4mpegpipe pipe:1 |
        taskset -c "$cores" /usr/bin/x264 "${options[@]/#auto/y4m}" -o out.mkv - 2>/dev/null
      ;;
    job)
      # The four lines as the program writes them.
      # shellcheck disable=SC2016 # expanded by that bash
      taskset -c "$cores" bash -c '
        "$1/ffmpeg" -i "$2" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "./temp.wav" -c copy -f null - &&
        "$1/afconvert" -v -d aac -b 128000 -f m4af -s 2 "./temp.wav" "./temp.m4a" &&
        "$1/x264" "${@:3}" -o  "./temp.mp4" "$2" &&
        "$1/ffmpeg" -i "./temp.mp4" -i "./temp.m4a"  -c copy -y "./out.flv"' \
        job "$tools" "$in" "${options[@]}" >/dev/null 2>&1
      ;;
    ffmpeg)
      taskset -c "$cores" ffmpeg -nostdin -v error -i "file:$in" -map 0:v:0 -map 0:a:0 "${libx264[@]}" \
        -c:a aac -b:a 128k -f flv -y out.flv
      ;;
    *) echo "unknown way: $way" >&2; exit 2 ;;
  esac
  end=$EPOCHREALTIME
  # The children's CPU, user and system, and the size of what was made.
  times >"$work/times"
  tail -n 1 "$work/times" | awk -v s="$start" -v e="$end" -v size="$(stat -c %s out.* 2>/dev/null)" '
    { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); c += t[1] * 60 + t[2] } }
    END { printf "%.3f %.3f %s\n", e - s, c, size }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "x264 input: $rounds rounds on cores $cores, ${seconds} s clips; ways: ${ways[*]}"
echo "x264 options: ${x264_options[*]}"
declare -A wall=() cpu=()
for source in "${sources[@]}"; do
  in=$(make_source "$source")
  for ((round = 1; round <= rounds; round++)); do
    # Each round starts with another way, so that no way always follows the same one.
    for ((k = 0; k < ${#ways[@]}; k++)); do
      way=${ways[(k + round - 1) % ${#ways[@]}]}
      read -r w c size < <(run_way "$way" "$in" || echo failed)
      [[ -n ${size-} ]] || { echo "x264_input.sh: $way failed on $in" >&2; exit 1; }
      wall[$source/$way]+="$w " cpu[$source/$way]+="$c "
      echo "round $round $source $way: wall $w s, CPU $c s, $size bytes"
    done
  done
done

echo
printf '%-10s %-7s %9s %9s %9s %9s\n' source way wall_s cpu_s wall_x cpu_x
for source in "${sources[@]}"; do
  base_wall=$(tr ' ' '\n' <<<"${wall[$source/${ways[0]}]}" | grep . | median)
  base_cpu=$(tr ' ' '\n' <<<"${cpu[$source/${ways[0]}]}" | grep . | median)
  for way in "${ways[@]}"; do
    w=$(tr ' ' '\n' <<<"${wall[$source/$way]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${cpu[$source/$way]}" | grep . | median)
    # The ratio of the medians, and in brackets the median of the rounds' own ratios.
    read -r -a ws <<<"${wall[$source/$way]}"
    read -r -a bs <<<"${wall[$source/${ways[0]}]}"
    rw=$(for ((i = 0; i < ${#ws[@]}; i++)); do awk -v a="${ws[i]}" -v b="${bs[i]}" 'BEGIN { print a / b }'; done | median)
    printf '%-10s %-7s %9.2f %9.2f %9.3f %9.3f  (wall ratio by round %.3f)\n' "$source" "$way" "$w" "$c" \
      "$(awk -v a="$w" -v b="$base_wall" 'BEGIN { print a / b }')" \
      "$(awk -v a="$c" -v b="$base_cpu" 'BEGIN { print a / b }')" "$rw"
  done
done
