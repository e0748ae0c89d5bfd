#!/usr/bin/env bash
# The real program as a user meets it, in a real X server (Xvfb) driven by key presses (xdotool):
# a song given on the command line plays through the built-in synthesizer into the test PulseAudio null
# sink (sound is recorded), Stop brings silence, the Port menu switches to a JACK MIDI port (RtMidi) where
# a JACK recorder receives every message of the song in order, and Exit writes the settings.
#   program-end-to-end.sh QUORVANE QUORVANE_CLI SONG
# Needs the servers scripts/test starts (QUORVANE_TEST_PULSE_SERVER, QUORVANE_TEST_JACK_SERVER); exits 77
# (skipped) without them.
set -euo pipefail
quorvane=$1 cli=$2 song=$3

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -n "${QUORVANE_TEST_PULSE_SERVER:-}" ] || skip "no test PulseAudio server (scripts/test starts one)"
[ -n "${QUORVANE_TEST_JACK_SERVER:-}" ] || skip "no test JACK server (scripts/test starts one)"
[ -f "$song" ] || skip "song $song not found (the corpus is absent)"
for tool in Xvfb xdotool parec jack_midi_dump import; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d /tmp/quorvane-e2e.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "${KEEP_E2E:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

export PULSE_SERVER=$QUORVANE_TEST_PULSE_SERVER
export JACK_DEFAULT_SERVER=$QUORVANE_TEST_JACK_SERVER JACK_NO_START_SERVER=1
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUORVANE_DEBUG

# A display of our own.
display=""
for n in $(seq 120 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

# The JACK recorder exists before the program starts, so the program lists its input as an output port.
recorder="qe2e$$"
stdbuf -oL jack_midi_dump "$recorder" >"$work/midi.txt" 2>"$work/midi.err" &
pids+=($!)
for _ in $(seq 50); do grep -q . <(jack_lsp 2>/dev/null | grep "^$recorder:") && break; sleep 0.1; done

# Peak of the 16-bit samples recorded so far, from byte offset $2 on.
peak() {
  tail -c +"$(($2 + 1))" "$1" | od -An -v -t d2 -w2 | awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}
parec -d nullsink.monitor --latency-msec=20 --raw --format=s16le --channels=2 --rate=44100 >"$work/sound.raw" 2>"$work/parec.err" &
pids+=($!)

"$quorvane" "$song" >"$work/quorvane.log" 2>&1 &
qpid=$!
pids+=($qpid)
window=$(timeout 20 xdotool search --sync --name '^Quorvane for DirectMusic$' | head -n 1) || fail "the main window did not appear"
xdotool windowfocus --sync "$window"
key() { xdotool windowfocus --sync "$window" key "$@"; sleep 0.4; }

# 1. The song opens and plays after its one-second wait: sound reaches the null sink (a loaded machine
#    may take a few seconds to start the program).
loud=0
for _ in $(seq 60); do
  sleep 0.25
  loud=$(peak "$work/sound.raw" 0)
  [ "$loud" -gt 1000 ] && break
done
echo "peak while playing: $loud"
[ "$loud" -gt 1000 ] || fail "no sound recorded while the song played (peak $loud)"

# 2. Stop: after the synthesizer's release and reverb tail, silence.
key ctrl+s
sleep 2
mark=$(stat -c %s "$work/sound.raw")
sleep 1
quiet=$(peak "$work/sound.raw" "$mark")
echo "peak after stop: $quiet"
[ "$quiet" -lt 200 ] || fail "sound went on after Stop (peak $quiet)"

# 3. The Port menu's first item is the recorder's JACK input (the synthesizer, listed last, is ticked).
"$cli" ports >"$work/ports.txt" 2>/dev/null || true
# The Port menu holds the output ports in the engine's order: find the recorder's position among them.
item=$(awk -F'\t' -v want="$recorder:input" '$2 == "output" { if (index($4, want) == 1) { print n + 0; exit } n++ }' "$work/ports.txt")
[ -n "$item" ] || fail "the JACK recorder is not among the ports: $(cat "$work/ports.txt")"
key alt+d
key Home
for _ in $(seq "$item"); do key Down; done
key Return
key ctrl+r
length=$("$cli" info "$song" | awk '/^duration_s:/ { print $2 }')
sleep "$(awk -v s="$length" 'BEGIN { print s + 2.5 }')"

# 4. The master volume first (full volume, the default), then every message of the song, in order
#    (messages due at one time may come in any order among themselves), and nothing else but the
#    all-notes-off and sustain-off messages that ending sends and the master volume again after each of
#    the song's system resets.
"$cli" events "$song" --bank-select-cut >"$work/expected.txt"
awk '/^ *[0-9]+: / { line = ""; for (i = 2; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) line = line (line == "" ? "" : " ") $i; print line }' \
  "$work/midi.txt" >"$work/received.txt"
first=$(head -n 1 "$work/received.txt")
[ "$first" = "f0 7f 7f 04 01 7f 7f f7" ] || fail "the song did not start with the master volume message (first: $first)"
sed -i 1d "$work/received.txt"
awk -F'\t' '
  function norm(m) { if (m ~ /^8/) return substr(m, 1, 5); if (m ~ /^9/ && substr(m, 7, 2) == "00") return "8" substr(m, 2, 4); return m }
  function extra(m) { return m ~ /^b. (40|78|79|7b) 00$/ || m ~ /^8/ || m ~ /^f0 7f 7f 04 01 .. .. f7$/ }
  FNR == NR { if (n == 0 || $1 != t[n]) { n++; t[n] = $1 } want[n, norm($2)]++; size[n]++; next }
  {
    m = norm($0)
    while (g <= n && left == 0) { g++; left = size[g] }
    if (g <= n && want[g, m] > 0) { want[g, m]--; left--; matched++; next }
    if (extra(m)) { extras++; next }
    printf "unexpected message %d: %s (waiting for the messages due at %s)\n", FNR, $0, t[g] > "/dev/stderr"; bad = 1; exit 1
  }
  BEGIN { g = 0; left = 0 }
  END { if (bad) exit 1; if (g < n || left > 0) { printf "only %d of the song'"'"'s messages arrived\n", matched > "/dev/stderr"; exit 1 }
        printf "all %d messages arrived in order (%d ending messages besides)\n", matched, extras }
' "$work/expected.txt" "$work/received.txt" || fail "the JACK port did not receive the song as it is"

# 5. Exit (File menu, "終了(&X)") ends the program and writes the settings.
key alt+f
key x
for _ in $(seq 100); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$qpid" 2>/dev/null && fail "the program did not end after Exit"
ini="$XDG_CONFIG_HOME/Veltmarhaus/Quorvane.ini"
[ -f "$ini" ] || fail "no settings written at $ini"
for value in MSMB clBar channelBars channelColor TimeColor LASTTITLE PlayerMode; do
  grep -q "^$value=" "$ini" || fail "settings value $value not written"
done
echo "settings written: $(grep -c = "$ini") values"
echo "end to end: passed"
