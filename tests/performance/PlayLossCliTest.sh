#!/usr/bin/env bash
# quorvane-cli play when the sound server goes away under it: it ends within 3 s of the loss, names the
# output in its message and exits with status 1. A PulseAudio server of this test's own is stopped.
#   PlayLossCliTest.sh CLI SONG
set -u
cli=$1
song=$2
command -v pulseaudio >/dev/null || { echo "no pulseaudio"; exit 77; }
[ -f "$song" ] || { echo "no song $song"; exit 77; }
ls /usr/share/sounds/sf2/*.sf2 >/dev/null 2>&1 || { echo "no SoundFont"; exit 77; }
. "$(dirname "$0")/../../scripts/sound-servers.sh"
sound_servers_init quorvane-playloss
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  stop_sound_servers
}
trap cleanup EXIT
start_private_pulse || { echo "PulseAudio did not start"; exit 77; }
server=$server_pid

PULSE_SERVER="$pulse_server" JACK_NO_START_SERVER=1 "$cli" play "$song" >"$svc/out" 2>&1 &
player=$!
sleep 2
kill -0 "$player" 2>/dev/null || { echo "play ended before the loss:"; cat "$svc/out"; exit 1; }
start=$(date +%s%N)
kill "$server"
wait "$server" 2>/dev/null
# At most 3 s from the loss; the bound here is generous only so that a hang shows as a failure, not a wait.
for _ in $(seq 100); do kill -0 "$player" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$player" 2>/dev/null; then
  echo "play still runs 5 s after its sound server went away"
  exit 1
fi
wait "$player"
rc=$?
player=""
ms=$(( ($(date +%s%N) - start) / 1000000 ))
out=$(tr '\r' '\n' <"$svc/out")
echo "$out" | tail -3
echo "ended ${ms} ms after the loss, exit status $rc"
fail=0
[ "$rc" -eq 1 ] || { echo "FAIL: exit status $rc, not 1"; fail=1; }
[ "$ms" -le 3000 ] || { echo "FAIL: ended ${ms} ms after the loss, more than 3 s"; fail=1; }
echo "$out" | grep -q 'the output "Quorvane Software Synthesizer" was lost' || { echo "FAIL: the message does not name the output"; fail=1; }
exit $fail
