#!/bin/bash
# A library of short clips: one job at a time (one `reelpress --no-window` over all of them, as
# the window's list runs them) against GNU parallel running N command-line jobs at once, each
# with its own work folder. Prints wall time, CPU time and their ratios, and checks that every
# output has the same streams and duration as the one-at-a-time run's.
# Usage: parallel_jobs.sh BUILD_DIR [CLIPS [SECONDS [N...]]]   (needs GNU parallel)
set -euo pipefail
build=$(realpath -- "${1:?usage: parallel_jobs.sh BUILD_DIR [CLIPS [SECONDS [N...]]]}")
clips=${2:-20}
seconds=${3:-10}
shift $(($# < 3 ? $# : 3))
counts=("$@")
((${#counts[@]} > 0)) || counts=(2 4 6)
command -v parallel >/dev/null || { echo "parallel_jobs.sh: needs GNU parallel (apt install parallel)" >&2; exit 1; }
program=$build/bin/reelpress
home=$(mktemp -d)
trap 'rm -rf -- "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$home/in"
# A camera-like picture: the test pattern with the sensor's noise in every frame.
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t" \
  -f lavfi -i "sine=frequency=440" -t "$seconds" -c:v mpeg4 -q:v 3 -c:a aac "$home/in/clip.mov"
for ((i = 1; i < clips; i++)); do cp "$home/in/clip.mov" "$home/in/clip$i.mov"; done

# Seconds of wall and CPU time (children included) of a command.
measure() {
  local start end
  start=$(date +%s.%N)
  # A job that fails is reported, and its outputs then differ below.
  /usr/bin/time -f '%U %S' -o "$home/cpu" "$@" >/dev/null 2>"$home/stderr" ||
    echo "parallel_jobs.sh: a job failed: $(tail -n 3 "$home/stderr")" >&2
  end=$(date +%s.%N)
  read -r user sys < <(tail -n 1 "$home/cpu")
  echo "$(echo "$end - $start" | bc) $(echo "$user + $sys" | bc)"
}
facts() { ffprobe -v error -show_entries stream=codec_name:format=duration -of csv=p=0 "$1"; }

mkdir -p "$home/one"
read -r wall1 cpu1 < <(measure "$program" --no-window --output-folder "$home/one" "$home"/in/*.mov)
echo "one at a time: ${wall1} s wall, ${cpu1} s CPU, $(echo "scale=2; $clips / $wall1" | bc) clips/s"
for n in "${counts[@]}"; do
  out=$home/out$n
  mkdir -p "$out"
  for ((slot = 1; slot <= n; slot++)); do mkdir -p "$home/work$n/$slot"; done
  read -r wall cpu < <(measure parallel -j "$n" "$program" --no-window \
    --work-folder "$home/work$n/{%}" --output-folder "$out" {} ::: "$home"/in/*.mov)
  same=yes
  for file in "$home"/one/*.flv; do
    [[ $(facts "$file") == $(facts "$out/${file##*/}") ]] || same=no
  done
  echo "parallel -j $n: ${wall} s wall, ${cpu} s CPU; throughput $(echo "scale=3; $wall1 / $wall" | bc)x," \
    "CPU $(echo "scale=3; $cpu / $cpu1" | bc)x; outputs as one at a time: $same"
done
