#!/usr/bin/env bash
# The engine's real-time figures in one run and one table, on private sound servers started here and
# stopped again by pid:
#   - the synthesizer into a PulseAudio null sink and through JACK dummy servers (a click track recorded
#     from the sink's monitor and by a JACK client: the onsets' spread),
#   - the engine's JACK MIDI port playing a click track into a JACK client that records each frame,
#   - the ALSA sequencer port (RtMidi) where the machine has one (/dev/snd/seq),
#   - the scheduler thread's worst wake-up delay under load with the display reading the levels
#     (bench_engine_wakeup, as scheduler_wakeup.sh runs it, shorter).
# A run through cycles the server missed, or a stream that underran, gets a row that says so instead of
# a figure of the program's (a JACK MIDI run the server broke is played once more). Each tool's own
# lines come first, the table last. About 5 minutes.
#   bench/engine/realtime_latency.sh [BUILD_DIR] [midi]   (default: build; "midi": the MIDI ports only)
# QUORVANE_LATENCY_PULSE_PERIODS, QUORVANE_LATENCY_JACK_PERIODS and QUORVANE_LATENCY_MIDI_PERIODS change
# the periods (default "256 1024", "256 1024" and "64 256 1024"); QUORVANE_LATENCY_WAKEUP_SECONDS the
# wake-up runs' length (default 10).
set -euo pipefail
build=${1:-build}
only=${2:-}
tool="$build/bin/bench_engine_latency"
wakeup="$build/bin/bench_engine_wakeup"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
pulse_periods=${QUORVANE_LATENCY_PULSE_PERIODS-"256 1024"}
jack_periods=${QUORVANE_LATENCY_JACK_PERIODS-"256 1024"}
midi_periods=${QUORVANE_LATENCY_MIDI_PERIODS-"64 256 1024"}
wakeup_seconds=${QUORVANE_LATENCY_WAKEUP_SECONDS-10}
. "$(dirname "$0")/../../scripts/sound-servers.sh"
sound_servers_init quorvane-latency
rows="$svc/rows"
: >"$rows"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)

# Rows are kept with their group's number (1 PulseAudio, 2 the synthesizer through JACK, 3 the JACK MIDI
# port, 4 the ALSA sequencer, 5 the scheduler), so that the table lists each kind together.
row() {  # group, what, period, timing, latency, server
  local group=$1
  shift
  printf '%s | %s | %s | %s | %s | %s |\n' "$group" "$@" >>"$rows"
}

# Runs one measurement, shows its lines and keeps its row; one that ends without a row gets a row that
# says it failed, with its last line.
measure() {  # group, what, period, command...
  local group=$1 what=$2 period=$3 rc
  shift 3
  set +e
  "$@" 2>&1 | tee "$svc/out" | grep -v '^row: '
  rc=${PIPESTATUS[0]}
  set -e
  if grep -q '^row: ' "$svc/out"; then
    sed -n "s/^row: /$group /p" "$svc/out" >>"$rows"
  else
    row "$group" "$what" "$period" "no figure: the measurement failed (exit $rc: $(grep -v '^row: ' "$svc/out" | tail -n 1))" - -
  fi
}

if [ "$only" != midi ]; then
  if start_private_pulse; then
    for period in $pulse_periods; do
      PULSE_SERVER="$pulse_server" measure 1 "Synthesizer, PulseAudio null sink" "$period" "$tool" synth-pulse "$period"
    done
  else
    for period in $pulse_periods; do row 1 "Synthesizer, PulseAudio null sink" "$period" "no figure: PulseAudio did not start" - -; done
  fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
fi

jack_rt=""
for period in $(printf '%s\n' $jack_periods $midi_periods | sort -n -u); do
  synth=no midi=no
  [ "$only" != midi ] && [[ " $jack_periods " == *" $period "* ]] && synth=yes
  [[ " $midi_periods " == *" $period "* ]] && midi=yes
  [ "$synth$midi" = nono ] && continue
  name="quorvane-latency-$$-$period"
  if start_private_jack "$name" "$period"; then
    export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1
    [ "$synth" = yes ] && measure 2 "Synthesizer, JACK" "$period" "$tool" synth-jack
    if [ "$midi" = yes ]; then
      measure 3 "JACK MIDI port (engine's own)" "$period" "$tool" midi-jack
      # A run through the server's misses says nothing of the port's own timing, and one that found no
      # port gave none: once more (its row stays).
      if tail -n 1 "$rows" | grep -q 'the server missed\|no figure'; then
        echo "the JACK MIDI run once more"
        measure 3 "JACK MIDI port (engine's own)" "$period" "$tool" midi-jack
      fi
    fi
    unset JACK_DEFAULT_SERVER JACK_NO_START_SERVER
  else
    [ "$synth" = yes ] && row 2 "Synthesizer, JACK" "$period" "no figure: the JACK dummy server did not start" - -
    [ "$midi" = yes ] && row 3 "JACK MIDI port (engine's own)" "$period" "no figure: the JACK dummy server did not start" - -
  fi
  jack=$server_pid
  kill "$jack" 2>/dev/null || true
  wait "$jack" 2>/dev/null || true
  echo "JACK server ($jack_rt), period $period: $(grep -c 'JackEngine::XRun' "$svc/jack-$name.log" || true) cycles a client did not finish in time"
done

if [ -e /dev/snd/seq ]; then
  measure 4 "ALSA sequencer port (RtMidi)" - "$tool" midi-alsa
else
  echo "ALSA sequencer: no /dev/snd/seq"
  row 4 "ALSA sequencer port (RtMidi)" - "no ALSA sequencer here (no /dev/snd/seq)" - -
fi

if [ "$only" != midi ]; then
  for tick in 50 0; do
    mode="display tick every $tick ms"
    [ "$tick" = 0 ] && mode="levels read continuously"
    if [ ! -x "$wakeup" ]; then
      row 5 "Scheduler thread's worst wake-up delay" "$mode" "no figure: build $wakeup first" - -
      continue
    fi
    set +e
    line=$("$wakeup" --seconds "$wakeup_seconds" --tick-ms "$tick" --load 4 2>&1)
    set -e
    echo "$line"
    # "scheduler worst wake-up delay: N us (message ...; after the first second N us; p99.9 N us, median N us,
    # N over 1 ms; ...; N load threads; all on processor N; scheduler thread real-time)"
    worst=$(sed -n 's/^scheduler worst wake-up delay: \([0-9]*\) us.*after the first second \([0-9]*\) us; p99.9 \([0-9]*\) us, median \([0-9]*\) us, \([0-9]*\) over 1 ms.*/\1 us worst (\2 us after the first second); p99.9 \3 us, median \4 us, \5 over 1 ms/p' <<<"$line")
    kind=$(sed -n 's/.*; \([^;]*\); scheduler thread \([a-z-]*\))$/4 load threads, \1; scheduler thread \2/p' <<<"$line")
    if [ -n "$worst" ]; then
      row 5 "Scheduler thread's worst wake-up delay" "$mode, ${wakeup_seconds} s" "$worst" - "${kind:-}"
    else
      row 5 "Scheduler thread's worst wake-up delay" "$mode" "no figure: $(tail -n 1 <<<"$line")" - -
    fi
  done
fi

echo
echo "Real-time figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, load average $load_before at the start;" \
  "JACK dummy servers at 48 kHz (${jack_rt:-not started}), PulseAudio null sink at 44.1 kHz; $(( $(date +%s) - started )) s:"
echo
echo "| What | Period (frames) | Timing, peak to peak | Latency | Server, conditions |"
echo "|---|---|---|---|---|"
sort -s -n -k1,1 "$rows" | cut -d' ' -f2-
