#!/usr/bin/env bash
# Real-time timing of the engine (bench_engine_latency) on private sound servers started here and
# stopped again by pid: the synthesizer into a PulseAudio null sink at audio periods of 64, 256 and
# 1024 frames, and through JACK dummy servers with those periods (the synthesizer's JACK output, and the
# engine's JACK MIDI port playing a click track, by frames).
#   bench/engine/realtime_latency.sh [BUILD_DIR] [midi]   (default: build; "midi": the JACK MIDI port only)
set -euo pipefail
build=${1:-build}
only=${2:-}
tool="$build/bin/bench_engine_latency"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
. "$(dirname "$0")/../../scripts/sound-servers.sh"
sound_servers_init quorvane-latency
if [ "$only" != midi ]; then
  start_private_pulse || true
  for period in 64 256 1024; do
    PULSE_SERVER="$pulse_server" "$tool" synth-pulse "$period" || true
  done
fi

for period in 64 256 1024; do
  name="quorvane-latency-$$-$period"
  if start_private_jack "$name" "$period"; then
    [ "$only" = midi ] || JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 "$tool" synth-jack || true
    JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 "$tool" midi-jack || true
  fi
  jack=$server_pid
  kill "$jack" 2>/dev/null || true
  wait "$jack" 2>/dev/null || true
  echo "JACK server ($jack_rt), period $period: $(grep -c 'JackEngine::XRun' "$svc/jack-$name.log" || true) cycles a client did not finish in time"
done
