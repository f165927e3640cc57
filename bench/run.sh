#!/bin/bash
# Runs the benchmarks of a build tree (default: ../build beside this folder); builds nothing.
# The encode's CPU, the batch and the launch run twice: under an X server, as a user meets them
# (the one of DISPLAY, else a virtual one started here), and offscreen. The launch runs on a
# private session bus, as on a desktop. Every benchmark runs even when an earlier one fails; the
# exit status is non-zero when any failed or missed a goal.
#
# The goals, each checked by the benchmark named:
#   bench_encode_cpu    the program's own CPU during an encode <= 0.1 % of the job's, on the
#                       camera-like clip and on the flat test pattern; longest stall <= 16 ms
#   bench_batch         ten 2 s camera-like clips by one Start within 1.02x a bash loop over the
#                       same four lines
#   bench_launch        exec to the window exposed < 300 ms, and within 1.1x a minimal Qt
#                       window's time on the same bus
#   bench_job_overhead  the job within 1.01x bash running the same four lines
#   bench_log_feed      >= 30 MB/s, longest stall <= 16 ms, 100 MB / 10 MB <= 11x
#   bench_stop_latency  every program gone < 100 ms after Stop
#   bench_many_files    1,000 files listed < 1 s, stall <= 100 ms, ffprobes <= half the cores
#   feed_against.sh     the feed no slower than d449833's, stall <= 16 ms (X server)
# bench_progress_lines has no goal: it tells the window's CPU for each of x264's progress lines
# from what a run costs without them, which the encode's share is made of.
# Usage: run.sh [BUILD_DIR]; BENCH_CPUS=3,4,5 pins every benchmark to those cores.
set -uo pipefail
build=$(realpath -- "${1:-$(dirname -- "$0")/../build}") || exit 1
offscreen_only=(bench_job_overhead bench_many_files bench_log_feed bench_stop_latency)
on_both=(bench_encode_cpu bench_progress_lines bench_batch bench_launch)
for program in "${offscreen_only[@]}" "${on_both[@]}" bench_feed_against bench_minimal_window; do
  [[ -x $build/bench/$program ]] || { echo "run.sh: $build/bench/$program is not built" >&2; exit 1; }
done

home=$(mktemp -d) || exit 1
xvfb_pid=''
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf -- "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_HOME=$home/.local/share LC_ALL=C.UTF-8

pin=()
[[ -n ${BENCH_CPUS-} ]] && pin=(taskset -c "$BENCH_CPUS")

# A virtual X server when there is no display; it writes its display number once it is ready.
if [[ -z ${DISPLAY-} ]]; then
  command -v Xvfb >/dev/null || { echo "run.sh: no DISPLAY and no Xvfb (make deps)" >&2; exit 1; }
  exec {ready}<> <(:)
  Xvfb -displayfd "$ready" -screen 0 1920x1080x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 -u "$ready" display || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
  exec {ready}>&-
  export DISPLAY=:$display
fi

# A session bus of the launch's own that starts no service installed on the machine.
mkdir -p "$home/bus-services"
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$home/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

failed=()
results=()
run() { # NAME PLATFORM COMMAND...
  local name=$1 display=''
  [[ $2 == xcb ]] && display=$DISPLAY
  shift 2
  results+=("$home/$name.txt")
  REELPRESS_BENCH_DISPLAY=$display "${pin[@]}" "$@" | tee "$home/$name.txt" || failed+=("$name")
}
for program in "${on_both[@]}"; do
  args=()
  case $program in
    bench_batch) args=(7) ;; # pairs: ten clips a side take a few minutes a pair
    bench_launch) args=(20) ;;
    bench_progress_lines) args=(5 40 250) ;;
  esac
  for platform in xcb offscreen; do
    if [[ $program == bench_launch ]]; then
      REELPRESS_TEST_BUS=1 run "$program-$platform" "$platform" \
        dbus-run-session --config-file="$home/bus.conf" -- "$build/bench/$program" "${args[@]}"
    else
      run "$program-$platform" "$platform" "$build/bench/$program" "${args[@]}"
    fi
  done
done
for program in "${offscreen_only[@]}"; do
  run "$program" offscreen "$build/bench/$program"
done
# The feed against an older commit's, under a virtual X server (it builds that commit once).
run feed_against offscreen bash "$(dirname -- "$0")/feed_against.sh" "$build"
echo
for result in "${results[@]}"; do
  grep -h '^summary' "$result"
done
if ((${#failed[@]} > 0)); then
  echo "run.sh: failed or missed a goal: ${failed[*]}" >&2
  exit 1
fi
