#!/usr/bin/env bash
# What the player costs at rest: the whole process's CPU time (utime + stime from /proc/PID/stat) over
# 10 s, as a share of one core, with the synthesizer playing into a private PulseAudio null sink
# started here and stopped again by pid. Two cases:
#   before any song was opened: the player started, left alone for 5 s, then measured;
#   stopped after playing: a short song played to its end, 5 s more, then measured.
# And, for comparison, the same measure while a song plays.
#   bench/engine/idle_cost.sh [PLAYER] [SONG]   (default: build/bin/quorvane and a 4 s corpus song)
# LONG_SONG names the song of the playing case (default: a 64 s corpus song); IDLE_THREADS=1 also prints
# each thread's CPU ticks and the player's output, to see where the time goes.
set -euo pipefail
cd "$(dirname "$0")/../.."
player=${1:-build/bin/quorvane}
corpus=${QUORVANE_CORPUS:-/work/shared/corpus}
song=${2:-$corpus/debian/csound-doc/polyaft.mid}
long_song=${LONG_SONG:-$corpus/debian/csound-doc/MIDIpad.mid}
[ -x "$player" ] || { echo "build $player first" >&2; exit 1; }
[ -f "$song" ] || { echo "no song $song" >&2; exit 1; }
. scripts/sound-servers.sh
sound_servers_init quorvane-idle
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_sound_servers
}
trap cleanup EXIT

mkdir -p "$svc/config" "$svc/runtime"
chmod 700 "$svc/runtime"
start_private_pulse || { echo "PulseAudio did not start" >&2; exit 1; }
# A null sink that has just started may take no audio for a second or two.
sleep 3

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # pid: utime + stime in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
measure() {  # label, pid, seconds
  [ -n "${IDLE_THREADS:-}" ] && for t in /proc/$2/task/*; do echo -n "$(cat $t/comm):$(awk '{print $14+$15}' $t/stat) "; done && echo
  local a b
  a=$(cpu_ticks "$2")
  sleep "$3"
  b=$(cpu_ticks "$2")
  awk -v l="$1" -v d="$((b - a))" -v t="$ticks" -v s="$3" \
    'BEGIN { printf "%-34s %5.2f %% of one core over %d s\n", l, 100 * d / t / s, s }'
}
run_player() {  # songs...: starts the player, prints its pid
  PULSE_SERVER="$pulse_server" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$svc/config" \
    XDG_RUNTIME_DIR="$svc/runtime" JACK_NO_START_SERVER=1 "$player" "$@" >"$svc/player.log" 2>&1 &
  echo $!
}
stop_player() {
  [ -n "${IDLE_THREADS:-}" ] && cat "$svc/player.log"
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

echo "player: $player"
pid=$(run_player)
pids+=("$pid")
sleep 5
measure "before any song was opened" "$pid" 10
stop_player "$pid"

pid=$(run_player "$song")
pids+=("$pid")
# The song plays at start-up and ends by itself: its length, its last notes' release, then 5 s at rest.
sleep 10
measure "stopped after playing" "$pid" 10
stop_player "$pid"

pid=$(run_player "$long_song")
pids+=("$pid")
sleep 2
measure "playing" "$pid" 10
stop_player "$pid"
