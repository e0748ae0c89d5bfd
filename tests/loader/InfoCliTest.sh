#!/bin/sh
# quorvane-cli info: the key: value lines scripts read, and a clear message and a non-zero exit for bad
# arguments and bad files.
#   InfoCliTest.sh QUORVANE_CLI [CORPUS_DIR]
cli=$1
corpus=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-info.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect NAME EXIT PATTERN_ON_STREAM STREAM ARGS...
expect() {
  name=$1 want=$2 pattern=$3 stream=$4
  shift 4
  "$cli" "$@" >"$dir/out" 2>"$dir/err"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want"
  grep -q -- "$pattern" "$dir/$stream" || fail "$name: no '$pattern' on std$stream: $(cat "$dir/$stream")"
}

# One note of a quarter at 96 ticks per quarter note and 120 beats per minute.
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\014\000\220\074\144\140\200\074\100\000\377\057\000' >"$dir/one.mid"
expect "song" 0 '^format: 0$' out info "$dir/one.mid"
for line in 'tracks: 1' 'division: 96' 'length_mt: 768' 'duration_s: 0.500' 'tempo_changes: 0' 'notes: 1'; do
  grep -qx "$line" "$dir/out" || fail "song: no line '$line' in: $(cat "$dir/out")"
done
[ -s "$dir/err" ] && fail "song: unexpected standard error: $(cat "$dir/err")"

expect "no argument" 2 'usage: quorvane-cli info FILE' err info
expect "two arguments" 2 'usage: quorvane-cli info FILE' err info "$dir/one.mid" "$dir/one.mid"
expect "missing file" 1 'cannot read' err info "$dir/missing.mid"
expect "directory" 1 'is a directory' err info "$dir"
printf 'not a song\n' >"$dir/text.mid"
expect "not midi" 1 'is not a Standard MIDI File' err info "$dir/text.mid"
printf 'RCM-PC98V2.0(C)COME ON MUSIC\r\n' >"$dir/song.rcp"
expect "rcp" 1 'RCP-family' err info "$dir/song.rcp"
head -c 20 "$dir/one.mid" >"$dir/cut.mid"
expect "cut short" 0 '^notes: 0$' out info "$dir/cut.mid"

if [ -n "$corpus" ] && [ -f "$corpus/debian/csound-doc/MIDIpad.mid" ]; then
  expect "corpus file" 0 '^duration_s: 63.946$' out info "$corpus/debian/csound-doc/MIDIpad.mid"
fi
# A Recomposer song goes through the converter library, as the player loads it.
if [ -n "$corpus" ] && [ -f "$corpus/github/recomposer-file/test.rcp" ]; then
  expect "rcp corpus file" 0 '^tracks: 17$' out info "$corpus/github/recomposer-file/test.rcp"
  grep -qx 'division: 48' "$dir/out" || fail "rcp corpus file: not at the song's timebase: $(cat "$dir/out")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all info checks passed"
