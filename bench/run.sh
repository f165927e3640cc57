#!/bin/bash
# Runs the benchmarks of a build tree (default: ../build beside this folder); builds nothing.
# Usage: run.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath -- "${1:-$(dirname -- "$0")/../build}")
for program in bench_job_overhead bench_log_feed bench_stop_latency bench_launch; do
  [[ -x $build/bench/$program ]] || { echo "run.sh: $build/bench/$program is not built" >&2; exit 1; }
done

home=$(mktemp -d)
trap 'rm -rf -- "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

"$build/bench/bench_job_overhead" | tee "$home/job_overhead.txt"
"$build/bench/bench_log_feed" | tee "$home/log_feed.txt"
"$build/bench/bench_stop_latency" | tee "$home/stop_latency.txt"
"$build/bench/bench_launch" | tee "$home/launch.txt"
echo
grep -h '^summary' "$home/job_overhead.txt" "$home/log_feed.txt" "$home/stop_latency.txt" \
  "$home/launch.txt"
