#!/usr/bin/env bash
# Real-time timing of the engine (bench_engine_latency) on private sound servers started here and
# stopped again by pid: the synthesizer into a PulseAudio null sink at audio periods of 64, 256 and
# 1024 frames, and through JACK dummy servers with those periods (the synthesizer's JACK output, and an
# RtMidi JACK MIDI output port).
#   bench/engine/realtime_latency.sh [BUILD_DIR]        (default: build)
set -euo pipefail
build=${1:-build}
tool="$build/bin/bench_engine_latency"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
svc=$(mktemp -d /tmp/quorvane-latency.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$svc"
}
trap cleanup EXIT

mkdir -p "$svc/pulse"
HOME="$svc/pulse" XDG_RUNTIME_DIR="$svc/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes --load="module-null-sink sink_name=nullsink rate=44100" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$svc/pulse/native" >"$svc/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$svc/pulse/native" ] && break; sleep 0.1; done
for period in 64 256 1024; do
  PULSE_SERVER="unix:$svc/pulse/native" "$tool" synth-pulse "$period" || true
done

for period in 64 256 1024; do
  name="quorvane-latency-$$-$period"
  # Real-time scheduling where the system allows it (a server without it misses cycles under any load).
  rt=-R
  chrt -f 10 true 2>/dev/null || rt=--no-realtime
  JACK_NO_START_SERVER=1 jackd "$rt" -n "$name" -d dummy -r 48000 -p "$period" >"$svc/jack-$period.log" 2>&1 &
  jack=$!
  pids+=($jack)
  if JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 timeout 10 jack_wait -w -t 5 >/dev/null 2>&1; then
    JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 "$tool" synth-jack || true
    JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1 "$tool" midi-jack || true
  fi
  kill "$jack" 2>/dev/null || true
  wait "$jack" 2>/dev/null || true
  echo "JACK server ($rt), period $period: $(grep -c 'JackEngine::XRun' "$svc/jack-$period.log" || true) cycles a client did not finish in time"
done
