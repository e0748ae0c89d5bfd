#!/usr/bin/env bash
# The scheduler thread's worst wake-up delay on the real clock while the main thread reads the channel
# levels as the activity display does, with ordinary-priority load on the same processor
# (bench_engine_wakeup): at the display's fastest tick (50 ms), and with the levels read continuously,
# which makes a main thread preempted inside LevelLock common rather than rare.
# The scheduler thread is real-time only where the system grants it (root, or an rtprio limit); the
# bench's line says which it was.
#   bench/engine/scheduler_wakeup.sh [BUILD_DIR] [SECONDS] [LOAD_THREADS]   (default: build 20 4)
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
load=${3:-4}
tool="$build/bin/bench_engine_wakeup"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
for tick in 50 0; do
  "$tool" --seconds "$seconds" --tick-ms "$tick" --load "$load"
done
