#!/usr/bin/env bash
# scripts/test-skips over made-up CTest JUnit files: skipped tests are counted by the reason they gave,
# and those that wanted the corpus are counted on one line naming the folder, when it is not there.
#   test-skips-test.sh TEST_SKIPS
set -uo pipefail
skips=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-test-skips.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A build folder whose corpus is FOLDER.
build_with_corpus() { mkdir -p "$dir/$1"; echo "QUORVANE_CORPUS_DIR:PATH=$2" >"$dir/$1/CMakeCache.txt"; }

# A GoogleTest case skipped with MESSAGE, a script test skipped with LINE, one that ran.
gtest_skip() {
  cat <<CASE
  <testcase name="$1" classname="$1" time="0.01" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] $1
/src/tests/x/XTest.cpp:12: Skipped
$2
[  SKIPPED ] $1 (0 ms)
</system-out>
  </testcase>
CASE
}
script_skip() {
  cat <<CASE
  <testcase name="$1" classname="$1" time="0.01" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>$2
</system-out>
  </testcase>
CASE
}
passed() {
  cat <<CASE
  <testcase name="$1" classname="$1" time="0.01" status="run">
    <system-out>[  SKIPPED ] is only a word here: no corpus at /nowhere</system-out>
  </testcase>
CASE
}
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuite name="(empty)" tests="7" failures="0" skipped="6">'
  gtest_skip Loader.CorpusA "no corpus at /nowhere/corpus"
  gtest_skip Loader.CorpusB "no corpus at /nowhere/corpus"
  script_skip performance_cli.Render "skipped: /nowhere/corpus/debian/a.mid is not here"
  script_skip e2e.ProgramEndToEnd "SKIPPED: song /nowhere/corpus/b.mid not found (the corpus is absent)"
  gtest_skip RealTime.Jack "QUORVANE_TEST_JACK_SERVER is not set"
  gtest_skip RealTime.Jack2 "QUORVANE_TEST_JACK_SERVER is not set"
  passed Loader.Ran
  echo '</testsuite>'
} >"$dir/run.xml"

# expect NAME BUILD EXACT_LINE: the output holds EXACT_LINE, or (with a leading !) does not.
expect() {
  local name=$1 build=$2 line=$3
  "$skips" "$dir/$build" "$dir/run.xml" >"$dir/out" 2>&1 || fail "$name: exit $?: $(cat "$dir/out")"
  if [ "${line#!}" != "$line" ]; then
    grep -Fxq -- "${line#!}" "$dir/out" && fail "$name: line '${line#!}' in: $(cat "$dir/out")"
  else
    grep -Fxq -- "$line" "$dir/out" || fail "$name: no line '$line' in: $(cat "$dir/out")"
  fi
}

build_with_corpus absent /nowhere/corpus
expect "every skip of a corpus test on one line" absent \
  "4 tests skipped: the corpus of real MIDI files was not found at /nowhere/corpus (see README)"
expect "other reasons by themselves" absent \
  "2 tests skipped: QUORVANE_TEST_JACK_SERVER is not set (RealTime.Jack, RealTime.Jack2)"
expect "the total" absent "== absent: 6 tests skipped"

mkdir -p "$dir/corpus" && : >"$dir/corpus/MANIFEST.tsv"
build_with_corpus present "$dir/corpus"
expect "no corpus line when the corpus is there" present \
  "!4 tests skipped: the corpus of real MIDI files was not found at $dir/corpus (see README)"
expect "corpus reasons listed as they are when the corpus is there" present \
  "2 tests skipped: no corpus at /nowhere/corpus (Loader.CorpusA, Loader.CorpusB)"

# A folder's tests run in two CTest runs: one summary over both.
{ echo '<testsuite name="(empty)" tests="1">'; gtest_skip RealTime.Jack3 "QUORVANE_TEST_JACK_SERVER is not set"
  echo '</testsuite>'; } >"$dir/second.xml"
"$skips" "$dir/absent" "$dir/run.xml" "$dir/second.xml" >"$dir/out" 2>&1
grep -Fxq "3 tests skipped: QUORVANE_TEST_JACK_SERVER is not set (RealTime.Jack, RealTime.Jack2, RealTime.Jack3)" "$dir/out" ||
  fail "two runs of one folder: $(cat "$dir/out")"

{ echo '<testsuite name="(empty)" tests="1">'; passed Loader.Ran; echo '</testsuite>'; } >"$dir/none.xml"
"$skips" "$dir/absent" "$dir/none.xml" | grep -Fxq "== absent: no test skipped" || fail "a run without skips"
"$skips" "$dir/absent" "$dir/missing.xml" >/dev/null 2>&1 && fail "a JUnit file that is not there gave success"

[ $failures -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
echo "test-skips: all cases passed"
