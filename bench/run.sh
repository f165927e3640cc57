#!/bin/bash
# Runs the benchmarks of a build tree (default: ../build beside this folder); builds nothing.
# Every benchmark runs even when an earlier one fails; the exit status is non-zero when any
# failed or missed a goal.
# Usage: run.sh [BUILD_DIR]
set -uo pipefail
build=$(realpath -- "${1:-$(dirname -- "$0")/../build}") || exit 1
programs=(bench_job_overhead bench_batch bench_many_files bench_log_feed bench_encode_cpu bench_stop_latency bench_launch)
for program in "${programs[@]}" bench_feed_against; do
  [[ -x $build/bench/$program ]] || { echo "run.sh: $build/bench/$program is not built" >&2; exit 1; }
done

home=$(mktemp -d) || exit 1
trap 'rm -rf -- "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

failed=()
for program in "${programs[@]}"; do
  "$build/bench/$program" | tee "$home/$program.txt" || failed+=("$program")
done
# The feed against an older commit's, under a virtual X server (it builds that commit once).
bash "$(dirname -- "$0")/feed_against.sh" "$build" | tee "$home/feed_against.txt" ||
  failed+=(feed_against)
echo
for program in "${programs[@]}" feed_against; do
  grep -h '^summary' "$home/$program.txt"
done
if ((${#failed[@]} > 0)); then
  echo "run.sh: failed or missed a goal: ${failed[*]}" >&2
  exit 1
fi
