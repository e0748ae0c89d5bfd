#!/usr/bin/env bash
# Loading a dense file the way the player does (read it whole, then ReadSmf): time and peak memory.
#   bench/loader/measure_load.sh [BUILD_DIR] [RUNS]
# Generates 1, 10 and 100 MB files (64 tracks, running status) into a temporary folder, then for each
# size and thread count runs loader_load_once RUNS times under /usr/bin/time -v and prints the fastest
# and the median ReadSmf time (ms), the median wall time of the whole process (ms, file read included)
# and the largest peak RSS. Threads "auto" is what the player gets: one per megabyte, at most one per core.
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin="$build/bin"
for tool in loader_make_dense loader_load_once; do
  [ -x "$bin/$tool" ] || { echo "measure_load.sh: $bin/$tool not built (cmake --build $build --target $tool)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "measure_load.sh: /usr/bin/time is needed (package time)" >&2; exit 2; }
work=$(mktemp -d /tmp/quorvane-loadbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
all=$(nproc)
printf '%-6s %-8s %-8s %12s %12s %12s %14s %14s\n' size threads notes readsmf_min readsmf_med wall_med peak_rss_kB bytes_per_note
for mb in 1 10 100; do
  file="$work/dense$mb.mid"
  "$bin/loader_make_dense" "$file" "$mb" >/dev/null
  for threads in auto "$all" 2 1; do
    times=(); walls=(); peak=0; notes=0; per=0
    for ((i = 0; i < runs; i++)); do
      arg=$threads
      [ "$threads" = auto ] && arg=0
      out=$(/usr/bin/time -v "$bin/loader_load_once" "$file" "$arg" 2>&1)
      times+=("$(awk '/^readsmf_ms:/ {print $2}' <<<"$out")")
      notes=$(awk '/^notes:/ {print $2}' <<<"$out")
      per=$(awk '/^segment_bytes_per_note:/ {print $2}' <<<"$out")
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s * 1000}' <<<"$out")
      walls+=("$wall")
      rss=$(awk '/Maximum resident set size/ {print $NF}' <<<"$out")
      [ "$rss" -gt "$peak" ] && peak=$rss
    done
    min=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
    med=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    wmed=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    printf '%-6s %-8s %-8s %12s %12s %12s %14s %14s\n' "${mb}MB" "$threads" "$notes" "$min" "$med" "$wmed" "$peak" "$per"
  done
done
