#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time) of rendering General MIDI songs with the
# FluidR3 SoundFont: quorvane-cli render with every sample read up front (the default), with
# --samples-on-demand, and TimiDity++ with the same SoundFont (it loads instruments on demand) beside them.
#   bench/engine/render_memory.sh [CLI] [SONG...]   (default: build/bin/quorvane-cli and four corpus songs)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=${1:-build/bin/quorvane-cli}
shift || true
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
corpus=${QUORVANE_CORPUS:-/work/shared/corpus}
songs=("$@")
[ ${#songs[@]} -gt 0 ] || songs=("$corpus/debian/freedink-data/12.mid" "$corpus/debian/freedink-data/dance.mid"
                                 "$corpus/debian/kobodeluxe-data/test2.mid" "$corpus/debian/openttd-openmsx/5432gone_redfarn.mid")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }
[ -f "$font" ] || { echo "install fluid-soundfont-gm for $font" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "install time for /usr/bin/time" >&2; exit 1; }
out=$(mktemp -d /tmp/quorvane-memory.XXXXXX)
trap 'rm -rf "$out"' EXIT
peak() {  # command...: prints "MB s"
  /usr/bin/time -f "%M %e" -o "$out/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%6.1f MB %5.2f s", $1 / 1024, $2 }' "$out/time"
}
printf "%-44s %-20s %-20s %-20s\n" song "up front" "on demand" "TiMidity++"
for song in "${songs[@]}"; do
  a=$(peak "$cli" render "$song" "$out/a.wav" --soundfont "$font")
  b=$(peak "$cli" render "$song" "$out/b.wav" --soundfont "$font" --samples-on-demand)
  t="-"
  command -v timidity >/dev/null && t=$(peak timidity -x "soundfont $font" -Ow -o "$out/t.wav" "$song")
  printf "%-44s %-20s %-20s %-20s\n" "${song#"$corpus"/}" "$a" "$b" "$t"
done
