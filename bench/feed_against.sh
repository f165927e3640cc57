#!/bin/bash
# The log feed of a build tree against the feed of an older commit, built in a git worktree of
# its own under BUILD_DIR/baseline (made once, then reused), run alternately on the same flood
# under a virtual X server, so that window titles and painting cost what they do on a desktop.
# Usage: feed_against.sh [BUILD_DIR [COMMIT [PAIRS [MB...]]]]
set -euo pipefail
source_dir=$(realpath -- "$(dirname -- "$0")/..")
build=$(realpath -- "${1:-$source_dir/build}")
commit=$(git -C "$source_dir" rev-parse --short "${2:-d449833}^{commit}")
pairs=${3:-10}
shift $(($# < 3 ? $# : 3))

base=$build/baseline/$commit
if [[ ! -d $base/src ]]; then
  git -C "$source_dir" worktree add --detach "$base/src" "$commit" >/dev/null
fi
if [[ ! -x $base/build/bench/bench_log_feed ]]; then
  echo "Building bench_log_feed at $commit in $base/build"
  cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$base/build" -j 6 --target bench_log_feed >/dev/null
fi

home=$(mktemp -d)
trap 'rm -rf -- "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/runtime LC_ALL=C.UTF-8
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "Log feed: this build against $commit, $pairs alternating pairs per size"
cd "$home"
if [[ ${REELPRESS_BENCH_PLATFORM:-xcb} == xcb ]] && command -v xvfb-run >/dev/null; then
  unset QT_QPA_PLATFORM
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_feed_against" \
    "$base/build/bench/bench_log_feed" "$pairs" "$@"
else
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_feed_against" \
    "$base/build/bench/bench_log_feed" "$pairs" "$@"
fi
