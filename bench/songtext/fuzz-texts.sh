#!/usr/bin/env bash
# A long libFuzzer run of ReadSMFTexts (and, on Linux, ReadSMFTitle on the same bytes as a file).
#   bench/songtext/fuzz-texts.sh [SECONDS] [PROCESSES]
# Defaults: 3600 seconds, one process. Builds its own clang folder build-fuzz-songtext, keeps what the
# fuzzer learns in build-fuzz-songtext/corpus/fuzz_songtext, starts from the song corpus beside the
# checkout when it is there, and writes any failing input to build-fuzz-songtext/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-3600}
processes=${2:-1}
dir=build-fuzz-songtext

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_songtext

mkdir -p "$dir/corpus/fuzz_songtext" "$dir/artifacts"
seeds=()
[ -d ../shared/corpus ] && seeds+=(../shared/corpus)

args=(-max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -max_len=65536
      -artifact_prefix="$dir/artifacts/")
[ "$processes" -gt 1 ] && args+=(-fork="$processes")
ASAN_OPTIONS=detect_leaks=1 "$dir/bin/fuzz_songtext" "${args[@]}" "$dir/corpus/fuzz_songtext" "${seeds[@]}"
