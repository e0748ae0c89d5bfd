#!/bin/sh
# quorvane-cli play through the software synthesizer into the private PulseAudio server: into a pipe or a
# file it prints nothing but one final line, on a terminal it draws its progress line, and a stopped song
# says where it stopped.
#   PlayTest.sh QUORVANE_CLI       (needs QUORVANE_TEST_PULSE_SERVER, which scripts/test sets; else skipped)
cli=$1
if [ -z "${QUORVANE_TEST_PULSE_SERVER:-}" ]; then
  echo "skipped: no test PulseAudio server (scripts/test starts one)"
  exit 77
fi
export PULSE_SERVER=$QUORVANE_TEST_PULSE_SERVER
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-play.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# One note of a quarter (0.5 s), and one of eight quarters (4 s), at 96 ticks per quarter note.
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\014\000\220\074\144\140\200\074\100\000\377\057\000' >"$dir/short.mid"
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\015\000\220\074\144\206\000\200\074\100\000\377\057\000' >"$dir/long.mid"

# Into a file and a pipe: the final line alone, nothing on standard error.
"$cli" play "$dir/short.mid" >"$dir/out" 2>"$dir/err"
got=$?
[ "$got" -eq 0 ] || fail "into a file: exit $got: $(cat "$dir/err")"
# The test server's null sink may run dry now and then: the count of underruns follows in parentheses.
ended="played $dir/short.mid: 0:00 to the end( \([0-9]+ audio underruns?: the sound had gaps\))?"
grep -Eqx "$ended" "$dir/out" && [ "$(wc -l <"$dir/out")" -eq 1 ] || fail "into a file: standard output: $(od -c "$dir/out" | head -5)"
[ -s "$dir/err" ] && fail "into a file: standard error: $(od -c "$dir/err" | head -5)"
"$cli" play "$dir/short.mid" 2>&1 | cat >"$dir/piped"
grep -Eqx "$ended" "$dir/piped" && [ "$(wc -l <"$dir/piped")" -eq 1 ] || fail "into a pipe: $(od -c "$dir/piped" | head -5)"

# Stopped: where it stopped, and the exit code of an interrupted program.
"$cli" play "$dir/long.mid" >"$dir/out" 2>"$dir/err" &
pid=$!
sleep 1.5
kill -TERM "$pid"
wait "$pid"
got=$?
[ "$got" -eq 130 ] || fail "stopped: exit $got, expected 130: $(cat "$dir/err")"
grep -Eqx "stopped $dir/long.mid at 0:0[0-2] of 0:04( \([0-9]+ audio underruns?: the sound had gaps\))?" "$dir/out" || fail "stopped: standard output: $(cat "$dir/out")"
[ "$(wc -l <"$dir/out")" -eq 1 ] || fail "stopped: not one line: $(cat "$dir/out")"
[ -s "$dir/err" ] && fail "stopped: standard error: $(cat "$dir/err")"

# From inside the song: it plays what is left of it, and says where it stopped on the song's own clock.
begun=$(date +%s%N)
"$cli" play "$dir/long.mid" --start 3 >"$dir/out" 2>"$dir/err"
got=$?
took=$((($(date +%s%N) - begun) / 1000000))
[ "$got" -eq 0 ] || fail "from 3 s: exit $got: $(cat "$dir/err")"
grep -Eqx "played $dir/long.mid: 0:04 to the end( \([0-9]+ audio underruns?: the sound had gaps\))?" "$dir/out" ||
  fail "from 3 s: standard output: $(cat "$dir/out")"
# What is left lasts 1 s; the whole song would take 4 s (and the program about 2 s more around it).
[ "$took" -lt 4500 ] || fail "from 3 s: it took $took ms"
"$cli" play "$dir/long.mid" --start 2 >"$dir/out" 2>"$dir/err" &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
grep -Eqx "stopped $dir/long.mid at 0:0[23] of 0:04( \([0-9]+ audio underruns?: the sound had gaps\))?" "$dir/out" ||
  fail "from 2 s, stopped: standard output: $(cat "$dir/out")"

# On a terminal (script gives the program one) the progress line is drawn.
if command -v script >/dev/null 2>&1; then
  script -qec "'$cli' play '$dir/short.mid'" /dev/null >"$dir/tty" 2>&1 </dev/null
  grep -q '0:00 / 0:00  \[' "$dir/tty" || fail "on a terminal: no progress line: $(od -c "$dir/tty" | head -8)"
  grep -q "played $dir/short.mid: 0:00 to the end" "$dir/tty" || fail "on a terminal: no final line: $(cat "$dir/tty")"
  # The progress line goes to standard error, so that stream decides: a terminal's output with the
  # errors into a file draws nothing there.
  script -qec "'$cli' play '$dir/short.mid' 2>'$dir/tty-err'" /dev/null >"$dir/tty" 2>&1 </dev/null
  [ -s "$dir/tty-err" ] && fail "errors into a file: $(od -c "$dir/tty-err" | head -3)"
  grep -q "played $dir/short.mid: 0:00 to the end" "$dir/tty" || fail "errors into a file: no final line: $(cat "$dir/tty")"
else
  echo "note: no 'script' here; the terminal case is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all play checks passed"
