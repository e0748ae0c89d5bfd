#!/usr/bin/env bash
# scripts/check-packages over made-up traces and build folders: each file in use is traced to its package,
# and a package outside the given list, its dependencies and the base system is named.
#   check-packages-test.sh CHECK_PACKAGES
set -uo pipefail
check=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-check-packages.XXXXXX")
trap 'rm -rf "$dir"' EXIT
# Failures are lines of one file: the cases run four at a time, in the background.
fail() { echo "FAIL: $*" >>"$dir/failures"; }
cases=0

# expect NAME PACKAGES EXIT PATTERN [check-packages arguments...]: PATTERN is an extended regular
# expression the output must match, or !PATTERN one it must not.
expect() {
  cases=$((cases + 1))
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  expect_one "$dir/out.$cases" "$@" &
}
expect_one() {
  local out=$1 name=$2 packages=$3 want=$4 pattern=$5
  shift 5
  "$check" --only-given --packages "$packages" "$@" >"$out" 2>&1
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(cat "$out")"
  if [ "${pattern#!}" != "$pattern" ]; then
    grep -Eq -- "${pattern#!}" "$out" && fail "$name: '${pattern#!}' in: $(cat "$out")"
  else
    grep -Eq -- "$pattern" "$out" || fail "$name: no '$pattern' in: $(cat "$out")"
  fi
}

# trace NAME LINES...: an strace log as `strace -f -y` writes it.
trace() { local name=$1; shift; printf '%s\n' "$@" >"$dir/$name.log"; }

# The list the check holds files against is scripts/setup's own, without the peers of bench/peers.sh
# (installed only on request, and never used by the test run).
list=$(QUORVANE_SETUP_PEERS=1 "$(dirname "$check")/setup" --list) || fail "scripts/setup --list failed"
for p in cmake qt6-base-dev libfluidsynth-dev strace; do
  grep -qx "$p" <<<"$list" || fail "scripts/setup --list lacks $p: $list"
done
grep -qx fluidsynth <<<"$list" && fail "scripts/setup --list holds the peers: $list"

mkdir -p "$dir/empty-build"
empty=(--build "$dir/empty-build")

trace ran-xdotool '41 execve("/usr/bin/xdotool", ["xdotool", "key", "ctrl+s"], 0x7ffd /* 30 vars */) = 0'
expect "a program from a package outside the list" "cmake" 1 \
  '^MISSING from scripts/setup: package xdotool' "${empty[@]}" --execs "$dir/ran-xdotool.log"
expect "the program's path is named" "cmake" 1 '^    /usr/bin/xdotool \(run by a test\)' \
  "${empty[@]}" --execs "$dir/ran-xdotool.log"
expect "a program from a package in the list" "xdotool" 0 'every file comes from' \
  "${empty[@]}" --execs "$dir/ran-xdotool.log"

trace libjack '7 openat(AT_FDCWD</tmp>, "/usr/lib/x86_64-linux-gnu/libjack.so.0", O_RDONLY|O_CLOEXEC) = 3</usr/lib/x86_64-linux-gnu/libjack.so.0>'
expect "a file of a dependency of a listed package" "jackd2" 0 'every file comes from' \
  "${empty[@]}" --execs "$dir/libjack.log"
expect "the same file without the list's package" "cmake" 1 'package libjack-jackd2-0' \
  "${empty[@]}" --execs "$dir/libjack.log"

# dpkg knows grep's program as /bin/grep; the merged /usr shows it as /usr/bin/grep too.
trace grep '9 newfstatat(AT_FDCWD</tmp>, "/usr/bin/grep", {st_mode=S_IFREG|0755, st_size=203152, ...}, 0) = 0'
expect "a base-system file under its merged-/usr name" "" 0 'every file comes from' \
  "${empty[@]}" --execs "$dir/grep.log"

# /usr/bin/c++ is an alternatives link that belongs to no package; the compiler it leads to does.
trace cxx '3 execve("/usr/bin/c++", ["c++", "-c", "a.cpp"], 0x55d0 /* 30 vars */) = 0'
expect "the package of a symbolic link's target" "" 1 'package g\+\+-12' "${empty[@]}" --execs "$dir/cxx.log"

trace failed '5 openat(AT_FDCWD</tmp>, "/usr/bin/xdotool", O_RDONLY) = -1 ENOENT (No such file or directory)' \
  '5 newfstatat(AT_FDCWD</tmp>, "/usr/bin/xdotool", 0x7ffd, 0) = -1 EACCES (Permission denied)'
expect "calls that failed" "cmake" 0 'every file comes from' "${empty[@]}" --execs "$dir/failed.log"

trace written '5 unlinkat(AT_FDCWD</tmp>, "/usr/bin/xdotool", 0) = 0'
expect "calls that do not read" "cmake" 0 'every file comes from' "${empty[@]}" --execs "$dir/written.log"

trace split '12 execve("/usr/bin/xdotool", ["xdotool"], 0x7ffd /* 30 vars */ <unfinished ...>' \
  '13 openat(AT_FDCWD</tmp>, "/tmp/other", O_RDONLY) = 4</tmp/other>' '12 <... execve resumed>) = 0'
expect "a call that another process interrupted" "cmake" 1 'package xdotool' "${empty[@]}" --execs "$dir/split.log"

trace relative '5 openat(AT_FDCWD</usr/bin>, "xdotool", O_RDONLY|O_CLOEXEC) = 3</usr/bin/xdotool>'
expect "a path relative to the process's folder" "cmake" 1 '/usr/bin/xdotool' "${empty[@]}" --execs "$dir/relative.log"

trace own "5 openat(AT_FDCWD</tmp>, \"$dir/mine.txt\", O_RDONLY) = 3" \
  "5 openat(AT_FDCWD</tmp>, \"$dir/empty-build/CMakeCache.txt\", O_RDONLY) = 3"
touch "$dir/mine.txt" "$dir/empty-build/CMakeCache.txt"
expect "the build folder's and temporary files" "cmake" 0 '!NOT FROM A PACKAGE' "${empty[@]}" --execs "$dir/own.log"

# Hand-installed files (a library built by hand, a program that shadows a package's) are on no new machine.
trace handmade '5 openat(AT_FDCWD</tmp>, "/usr/local/lib/libhandmade.so.1", O_RDONLY|O_CLOEXEC) = 3'
expect "a file that belongs to no package" "" 1 '^NOT FROM A PACKAGE: /usr/local/lib/libhandmade.so.1 \(run by a test\)' \
  "${empty[@]}" --execs "$dir/handmade.log"

expect "a trace that is not there" "cmake" 1 'no trace of the test run' "${empty[@]}" --execs "$dir/none.log"

# Built programs: the libraries they link, found or not.
mkdir -p "$dir/jack-build/bin"
cp /usr/bin/jack_lsp "$dir/jack-build/bin/"
expect "a library a built program links" "cmake" 1 '^MISSING from scripts/setup: package libjack-jackd2-0' \
  --build "$dir/jack-build"
expect "the program that links it" "cmake" 1 'a library of bin/jack_lsp' --build "$dir/jack-build"
expect "a built program whose libraries are all there" "jackd2" 0 'the libraries of 1 programs' --build "$dir/jack-build"

mkdir -p "$dir/lost-build/bin" "$dir/lost-lib"
echo 'int lost(void) { return 1; }' >"$dir/lost.c"
echo 'int lost(void); int main(void) { return lost(); }' >"$dir/main.c"
if cc -shared -fPIC -o "$dir/lost-lib/liblost.so" "$dir/lost.c" &&
   cc -o "$dir/lost-build/bin/uses-lost" "$dir/main.c" -L"$dir/lost-lib" -llost; then
  rm -rf "$dir/lost-lib"
  expect "a library that is not found" "" 1 '^NOT FOUND: liblost.so, a library of bin/uses-lost' --build "$dir/lost-build"
else
  fail "could not build the program with a lost library"
fi

wait
if [ -s "$dir/failures" ]; then
  cat "$dir/failures" >&2
  echo "$(wc -l <"$dir/failures") check(s) failed" >&2
  exit 1
fi
echo "check-packages: all $cases cases passed"
