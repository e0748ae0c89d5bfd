#!/bin/sh
# quorvane-cli's answers as a user and a script see them: help and version on standard output with exit
# 0, bad arguments with the usage on standard error and exit 2, failures as one sentence naming the file
# on standard error with exit 1 (an engine code only in parentheses), and the texts lines.
#   CommandsTest.sh QUORVANE_CLI VERSION
cli=$1
version=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-cli.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
commands="convert events info play ports render texts"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run() {
  "$cli" "$@" >"$dir/out" 2>"$dir/err"
  got=$?
}

# An engine result code may follow a sentence in parentheses, never stand alone.
codes_in_parentheses() {
  if grep -E '0x[0-9A-Fa-f]{8}' "$dir/err" | grep -Ev '\([^()]*0x[0-9A-Fa-f]{8}\)' >/dev/null; then
    fail "$1: a result code outside parentheses: $(cat "$dir/err")"
  fi
}

# answers NAME EXIT STREAM PATTERN ARGS...: the exit code, PATTERN (extended) on STREAM, the other stream empty.
answers() {
  name=$1 want=$2 stream=$3 pattern=$4
  shift 4
  run "$@"
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want"
  grep -Eq -- "$pattern" "$dir/$stream" || fail "$name: no '$pattern' on std$stream: $(cat "$dir/$stream")"
  other=out
  [ "$stream" = out ] && other=err
  [ -s "$dir/$other" ] && fail "$name: unexpected std$other: $(cat "$dir/$other")"
  codes_in_parentheses "$name"
}

# refuses NAME COMMAND PROBLEM ARGS...: a bad argument: the problem and the command's usage line on
# standard error, exit 2, nothing on standard output.
refuses() {
  name=$1 command=$2 problem=$3
  shift 3
  answers "$name" 2 err "^quorvane-cli $command: $problem" "$command" "$@"
  grep -q "^usage: quorvane-cli $command" "$dir/err" || fail "$name: no usage line: $(cat "$dir/err")"
}

# fails NAME COMMAND FILE PATTERN ARGS...: exit 1, nothing on standard output, and on standard error one
# line, "quorvane-cli COMMAND: " and a sentence that names FILE and matches PATTERN.
fails() {
  name=$1 command=$2 file=$3 pattern=$4
  shift 4
  answers "$name" 1 err "$pattern" "$command" "$@"
  [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "$name: not one line: $(cat "$dir/err")"
  grep -q "^quorvane-cli $command: " "$dir/err" || fail "$name: does not start with the command: $(cat "$dir/err")"
  grep -qF -- "$file" "$dir/err" || fail "$name: does not name $file: $(cat "$dir/err")"
}

# One note of a quarter at 96 ticks per quarter note; and a song with a title and a copyright.
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\014\000\220\074\144\140\200\074\100\000\377\057\000' >"$dir/one.mid"
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\036\000\377\003\004Song\000\377\002\006(c) Me\000\220\074\144\140\200\074\100\000\377\057\000' >"$dir/titled.mid"
printf 'not a song\n' >"$dir/text.mid"
missing=$dir/missing.mid

# ---- help and version: standard output, exit 0
answers "version" 0 out "^quorvane-cli $version\$" --version
[ "$(wc -l <"$dir/out")" -eq 1 ] || fail "version: not one line: $(cat "$dir/out")"
for form in --help -h help; do
  answers "overview $form" 0 out '^usage: quorvane-cli COMMAND' "$form"
  for command in $commands; do
    grep -q "^  $command" "$dir/out" || fail "overview $form: no command $command in: $(cat "$dir/out")"
  done
done
for command in $commands; do
  answers "help $command" 0 out "^usage: quorvane-cli $command" help "$command"
  cp "$dir/out" "$dir/help"
  answers "$command --help" 0 out "^usage: quorvane-cli $command" "$command" --help
  cmp -s "$dir/out" "$dir/help" || fail "$command --help differs from help $command"
done
# What each column means is told.
answers "texts columns" 0 out 'LIST_TITLE +the title the playlist' help texts
for column in PATH TITLE COPYRIGHT; do grep -q "^    $column " "$dir/out" || fail "texts help: no column $column"; done
answers "ports columns" 0 out 'INDEX +the number' help ports
answers "info keys" 0 out 'duration_s +the song' help info
answers "events columns" 0 out 'TIME +when the message is due' help events
answers "render options" 0 out '--oversample N' help render
answers "play final line" 0 out 'played FILE: LENGTH' help play
answers "convert" 0 out 'byte for byte' help convert
answers "help with a file after the option" 0 out '^usage: quorvane-cli info' info "$dir/one.mid" --help

# ---- bad arguments: standard error, exit 2
answers "no command" 2 err '^usage: quorvane-cli COMMAND'
answers "unknown command" 2 err "^quorvane-cli: there is no command 'dance'" dance
grep -q '^usage: quorvane-cli COMMAND' "$dir/err" || fail "unknown command: no usage"
answers "help of an unknown command" 2 err "there is no command 'dance'" help dance
answers "version with more" 2 err '^usage: quorvane-cli COMMAND' --version info
refuses "info without a file" info 'give one song file'
refuses "info with two files" info 'give one song file' "$dir/one.mid" "$dir/one.mid"
refuses "events without a file" events 'give one song file'
refuses "events with an unknown option" events 'unknown option --loud' "$dir/one.mid" --loud
refuses "texts without a file" texts 'give one or more song files'
refuses "ports with an argument" ports 'takes no arguments' 1
refuses "play without a file" play 'give one song file'
refuses "play with a bad port" play "--port takes a port index" "$dir/one.mid" --port one
refuses "play with an empty port" play "--port takes a port index" "$dir/one.mid" --port ''
refuses "play with an unknown option" play 'unknown option --loop' "$dir/one.mid" --loop
refuses "render with one file" render 'give one song file and one WAV file' "$dir/one.mid"
refuses "render with a bad rate" render '--rate takes a whole number' "$dir/one.mid" "$dir/o.wav" --rate fast
refuses "convert with one file" convert 'give one song file and one file to write' "$dir/one.mid"
refuses "convert with three files" convert 'give one song file and one file to write' "$dir/one.mid" "$dir/a.mid" "$dir/b.mid"
refuses "convert with an unknown option" convert 'unknown option --force' "$dir/one.mid" "$dir/a.mid" --force

# ---- failures: one sentence naming the file, exit 1
for command in info events convert render play; do
  case $command in
    convert) extra="$dir/out.mid" ;;
    render) extra="$dir/out.wav" ;;
    *) extra= ;;
  esac
  fails "$command of a missing file" "$command" "$missing" "cannot read $missing: " "$missing" $extra
  grep -qi 'no such file' "$dir/err" || fail "$command of a missing file: does not say so: $(cat "$dir/err")"
  fails "$command of a folder" "$command" "$dir" "cannot read $dir: it is a (directory|folder)" "$dir" $extra
  fails "$command of a text file" "$command" "$dir/text.mid" "is not a Standard MIDI File" "$dir/text.mid" $extra
done
[ -e "$dir/out.mid" ] && fail "convert wrote a file for a song it could not read"
[ -e "$dir/out.wav" ] && fail "render wrote a file for a song it could not read"
fails "render with a missing SoundFont" render "$dir/none.sf2" 'cannot read the SoundFont' "$dir/one.mid" "$dir/o.wav" --soundfont "$dir/none.sf2"
fails "render over its song" render "$dir/one.mid" 'will not write the WAV file over the song' "$dir/one.mid" "$dir/one.mid"
fails "render into a missing folder" render "$dir/none/o.wav" 'cannot write .*: its folder does not exist' "$dir/one.mid" "$dir/none/o.wav"
fails "play on a port that is not there" play "99" 'there is no port 99' "$dir/one.mid" --port 99

# ---- texts: one line per file on standard output; a file that cannot be read keeps its line
tab=$(printf '\t')
answers "texts of songs" 0 out "^$dir/titled.mid${tab}536f6e67${tab}536f6e67${tab}286329204d65\$" texts "$dir/titled.mid" "$dir/one.mid"
[ "$(wc -l <"$dir/out")" -eq 2 ] || fail "texts of songs: not two lines: $(cat "$dir/out")"
run texts "$dir/one.mid" "$missing"
[ "$got" -eq 1 ] || fail "texts with a missing file: exit $got, expected 1"
[ "$(wc -l <"$dir/out")" -eq 2 ] || fail "texts with a missing file: not a line for each file: $(cat "$dir/out")"
grep -q "^$missing${tab}${tab}-${tab}-\$" "$dir/out" || fail "texts with a missing file: its line: $(cat "$dir/out")"
grep -q "^quorvane-cli texts: cannot read $missing: " "$dir/err" || fail "texts with a missing file: $(cat "$dir/err")"

# An RCP-family file the converter cannot convert shows no texts, rather than those of its own bytes.
printf 'RCM-PC98V2.0(C)COME ON MUSIC\r\n' >"$dir/broken.rcp"
run texts "$dir/broken.rcp"
[ "$got" -eq 1 ] || fail "texts of a broken RCP file: exit $got, expected 1"
grep -qx "$dir/broken.rcp${tab}${tab}-${tab}-" "$dir/out" || fail "texts of a broken RCP file: its line: $(cat "$dir/out")"
grep -q "^quorvane-cli texts: cannot read $dir/broken.rcp: .*RCP-family" "$dir/err" || fail "texts of a broken RCP file: $(cat "$dir/err")"

[ "$failures" -eq 0 ] || exit 1
echo "all command-line checks passed"
