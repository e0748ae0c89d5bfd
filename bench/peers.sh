#!/usr/bin/env bash
# Quorvane side by side with its peers in one run: FluidSynth's file player, TiMidity++ and WildMIDI
# (Debian packages, installed here), on generated dense files and on songs of the corpus.
#   bench/peers.sh [SONG.mid]
# Prints: load time and peak memory for 1, 10 and 100 MB songs; offline render speed; the engine's
# scheduler throughput; its real-time lateness (bench/engine/realtime_latency.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
QUORVANE_SETUP_PEERS=1 scripts/setup
build="$root/build-bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target loader_make_dense loader_load_once fluid_load quorvane-cli rcpcv \
  bench_engine bench_engine_latency >/dev/null
bin="$build/bin"
sf=/usr/share/sounds/sf2/TimGM6mb.sf2
song=${1:-$root/../shared/corpus/debian/csound-doc/MIDIpad.mid}
work=$(mktemp -d /tmp/quorvane-peers.XXXXXX)
trap 'rm -rf "$work"' EXIT

# seconds and peak kB of a command, from /usr/bin/time.
measure() {
  /usr/bin/time -f 'wall_s %e peak_kb %M' -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || true
  cat "$work/time.txt" | tail -n 1
}
field() { awk -v k="$1" '$1 == k":" || $1 == k { print $2; exit }' "$2"; }

echo "== Loading dense files (64 tracks, running status); machine: $(nproc) cores"
printf '%-6s %-22s %12s %12s %10s\n' size program load_ms peak_MB notes
for mb in 1 10 100; do
  file="$work/dense$mb.mid"
  "$bin/loader_make_dense" "$file" "$mb" >/dev/null
  t=$(measure "$bin/loader_load_once" "$file")
  printf '%-6s %-22s %12s %12s %10s\n' "${mb}MB" quorvane "$(field readsmf_ms "$work/out.txt")" \
    "$(awk '{ printf "%.0f", $4 / 1024 }' <<<"$t")" "$(field notes "$work/out.txt")"
  t=$(measure "$bin/fluid_load" "$sf" "$file")
  printf '%-6s %-22s %12s %12s %10s\n' "${mb}MB" "fluidsynth-2.3 player" "$(field load_ms "$work/out.txt")" \
    "$(awk '{ printf "%.0f", $4 / 1024 }' <<<"$t")" "-"
done

echo
echo "== Offline render of $(basename "$song") ($(field duration_s <("$bin/quorvane-cli" info "$song")) s of music), TimGM6mb, 44.1 kHz"
printf '%-22s %10s %12s %12s\n' program wall_s realtime_x peak_MB
duration=$("$bin/quorvane-cli" info "$song" | awk '/^duration_s:/ { print $2 }')
row() {
  local name=$1; shift
  local t
  t=$(measure "$@")
  awk -v n="$name" -v d="$duration" '{ w = $2; printf "%-22s %10.2f %12.1f %12.0f\n", n, w, (w > 0 ? d / w : 0), $4 / 1024 }' <<<"$t"
}
row quorvane "$bin/quorvane-cli" render "$song" "$work/q.wav" --soundfont "$sf"
row "fluidsynth -F" fluidsynth -ni -q -r 44100 -F "$work/f.wav" "$sf" "$song"
row "timidity -Ow" timidity -idq -s 44100 -Ow -o "$work/t.wav" "$song"
if [ -f /etc/wildmidi/wildmidi.cfg ]; then
  row "wildmidi -o" wildmidi -o "$work/w.wav" "$song"
else
  printf '%-22s %s\n' "wildmidi -o" "skipped: no /etc/wildmidi/wildmidi.cfg (its patch set is not installed)"
fi

echo
echo "== Scheduler throughput (virtual clock, one tool)"
"$bin/bench_engine" --benchmark_min_time=0.5 2>/dev/null | grep -E '^(BM_|Benchmark)' || true

echo
echo "== Real-time lateness"
bench/engine/realtime_latency.sh "$build" || true
