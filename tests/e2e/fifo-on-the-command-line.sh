#!/usr/bin/env bash
# The real program started with a FIFO on its command line, in a real X server (Xvfb): it does not wait on
# the FIFO (it never opens it for reading), it shows its error display (a second window with the
# program's caption) at once, and it goes on running once the message is closed. What the message says is
# checked by the window tests (OddPaths); here it is the program's own start that must reach it.
#   fifo-on-the-command-line.sh QUORVANE
# Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
quorvane=$1

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; [ -f "$work/quorvane.log" ] && cat "$work/quorvane.log" >&2; exit 1; }
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

work=$(mktemp -d /tmp/quorvane-fifo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUORVANE_DEBUG

# A display of our own: another run may take a free number at the same moment, so a server that did not
# stay up means trying the next one.
display=""
for n in $(seq 200 279); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  sleep 0.2
  if kill -0 "$xvfb" 2>/dev/null; then pids+=($xvfb); display=$n; break; fi
done
[ -n "$display" ] || fail "no X server could be started"
export DISPLAY=":$display"

fifo=$work/song.mid
mkfifo "$fifo"
"$quorvane" "$fifo" >"$work/quorvane.log" 2>&1 &
program=$!
pids+=($program)

windows() { xdotool search --onlyvisible --name '^Quorvane for DirectMusic$' 2>/dev/null | wc -l; }
shown=0
for _ in $(seq 100); do
  [ "$(windows)" -ge 2 ] && { shown=1; break; }
  kill -0 "$program" 2>/dev/null || fail "the program ended"
  sleep 0.1
done
[ "$shown" = 1 ] || fail "no message within 10 s of the start"

# Nobody reads the FIFO: a writer finds no reader and gives up.
if timeout 1 sh -c "echo x > '$fifo'" 2>/dev/null; then fail "the program opened the FIFO for reading"; fi

# The message closes with Return and the program goes on.
box=$(xdotool search --onlyvisible --name '^Quorvane for DirectMusic$' | tail -n 1)
xdotool windowfocus --sync "$box" key Return
for _ in $(seq 50); do [ "$(windows)" -eq 1 ] && break; sleep 0.1; done
[ "$(windows)" -eq 1 ] || fail "the message did not close"
kill -0 "$program" 2>/dev/null || fail "the program ended after the message"
echo "ok: a FIFO on the command line gives a message at once"
