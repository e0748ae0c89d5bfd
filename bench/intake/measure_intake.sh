#!/usr/bin/env bash
# What quorvane-cli spends on paths that are no song: a 2 GB sparse file of zeros, a 0-byte file, a FIFO,
# a directory and /dev/zero, for every command that reads a song. Prints wall time and peak memory of
# each run (/usr/bin/time), and the same for a real song as a yardstick.
#   bench/intake/measure_intake.sh [BUILD_DIR]    (default: build; needs bin/quorvane-cli built there)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cli="$build/bin/quorvane-cli"
[ -x "$cli" ] || { echo "build quorvane-cli first: cmake --build $build --target quorvane-cli" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d /tmp/quorvane-intake.XXXXXX)
trap 'rm -rf "$work"' EXIT

truncate -s $((2 * 1024 * 1024 * 1024 - 1)) "$work/zeros.mid"
: >"$work/empty.mid"
mkfifo "$work/pipe.mid"
mkdir "$work/folder.mid"
song=$(pwd)/../shared/corpus/debian/csound-doc/polyaft.mid

printf '%-10s %-8s %8s %10s  %s\n' path command wall_s peak_MB message
for path in zeros.mid empty.mid pipe.mid folder.mid /dev/zero song; do
  case $path in
    /dev/zero) file=/dev/zero ;;
    song) [ -f "$song" ] || continue; file=$song ;;
    *) file=$work/$path ;;
  esac
  for command in render play texts info events; do
    args=("$command" "$file")
    [ "$command" = render ] && args+=("$work/out.wav" --tail 0)
    [ "$command" = play ] && [ "$path" = song ] && continue  # plays in real time
    # A run that waits is cut off after 5 s (timeout's status 124 is shown as the message).
    /usr/bin/time -f '%e %M' -o "$work/time.txt" timeout 5 "$cli" "${args[@]}" >"$work/out.txt" 2>"$work/err.txt" || true
    # The last line: time puts "Command exited with non-zero status" before it.
    read -r wall kb < <(tail -n 1 "$work/time.txt") || { wall=-; kb=0; }
    message=$(tail -n 1 "$work/err.txt" | sed "s|$work/||g" | cut -c1-90)
    [ -n "$message" ] || message=$(head -c 90 "$work/out.txt" | tr '\t\n' '  ' | sed "s|$work/||g")
    printf '%-10s %-8s %8s %10.1f  %s\n' "$(basename "$path")" "$command" "$wall" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$message"
    rm -f "$work/out.wav"
  done
done
