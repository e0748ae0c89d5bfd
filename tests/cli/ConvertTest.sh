#!/bin/sh
# quorvane-cli convert: the Standard MIDI File the player plays, written out. Every RCP-family song of
# the corpus converts into a file that info reads with the song's duration and note count and texts
# reads with the song's title and copyright; an RMI file gives its data chunk byte for byte, a Standard
# MIDI File itself; the input and an existing output are never harmed.
#   ConvertTest.sh QUORVANE_CLI [CORPUS_DIR]
cli=$1
corpus=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-convert.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failures=0
tab=$(printf '\t')

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The lines of `info` that must survive the conversion.
facts() { "$cli" info "$1" | grep -E '^(duration_s|notes|tracks|length_mt):'; }
# The texts the player shows (the third and fourth columns of `texts`).
shown_texts() { "$cli" texts "$1" | cut -f3,4; }

# converts NAME SONG OUT: exit 0, one line on standard output, nothing on standard error.
converts() {
  "$cli" convert "$2" "$3" >"$dir/out" 2>"$dir/err"
  got=$?
  [ "$got" -eq 0 ] || fail "$1: exit $got: $(cat "$dir/err")"
  [ -s "$dir/err" ] && fail "$1: unexpected standard error: $(cat "$dir/err")"
  grep -q "^wrote $3: [0-9]* bytes" "$dir/out" || fail "$1: no line for what was written: $(cat "$dir/out")"
}

# refuses NAME PATTERN SONG OUT: exit 1 and PATTERN on standard error.
refuses() {
  "$cli" convert "$3" "$4" >"$dir/out" 2>"$dir/err"
  got=$?
  [ "$got" -eq 1 ] || fail "$1: exit $got, expected 1"
  grep -Eq -- "$2" "$dir/err" || fail "$1: no '$2' in: $(cat "$dir/err")"
  [ -s "$dir/out" ] && fail "$1: unexpected standard output: $(cat "$dir/out")"
}

# Nothing but the named files is left in a folder (no temporary beside the output).
only() {
  folder=$1
  shift
  want=$(printf '%s\n' "$@" | sort)
  have=$(ls -A "$folder" | sort)
  [ "$have" = "$want" ] || fail "files left in $folder: $have"
}

# ---- a Standard MIDI File is itself; an RMI file is the SMF inside it, whatever chunks stand around it
printf 'MThd\000\000\000\006\000\000\000\001\000\140MTrk\000\000\000\014\000\220\074\144\140\200\074\100\000\377\057\000' >"$dir/one.mid"
mkdir "$dir/songs"
converts "smf" "$dir/one.mid" "$dir/songs/copy.mid"
cmp -s "$dir/one.mid" "$dir/songs/copy.mid" || fail "smf: not the same bytes"
# RIFF RMID: an INFO list before the data chunk (odd length, so padded), another chunk after it.
{
  printf 'RIFF\000\000\000\000RMID'
  printf 'LIST\005\000\000\000INFOx\000'
  printf 'data\042\000\000\000'
  cat "$dir/one.mid"
  printf 'junk\004\000\000\000abcd'
} >"$dir/song.rmi"
converts "rmi" "$dir/song.rmi" "$dir/songs/rmi.mid"
cmp -s "$dir/one.mid" "$dir/songs/rmi.mid" || fail "rmi: not the SMF inside: $(od -c "$dir/songs/rmi.mid" | head -3)"
grep -q 'data chunk of an RMI file' "$dir/out" || fail "rmi: does not say what it wrote: $(cat "$dir/out")"
only "$dir/songs" copy.mid rmi.mid

# ---- the output: replaced whole, never the input, never a folder; a failed conversion keeps it
cp "$dir/one.mid" "$dir/keep.mid"
printf 'old' >"$dir/songs/old.mid"
converts "over an older file" "$dir/one.mid" "$dir/songs/old.mid"
cmp -s "$dir/one.mid" "$dir/songs/old.mid" || fail "over an older file: not replaced"
ln -s "$dir/one.mid" "$dir/link.mid"
ln "$dir/one.mid" "$dir/hard.mid"
refuses "onto itself" 'will not write over the song' "$dir/one.mid" "$dir/one.mid"
refuses "onto itself by another name" 'will not write over the song' "$dir/one.mid" "$dir/../$(basename "$dir")/one.mid"
refuses "onto a link to itself" 'will not write over the song' "$dir/one.mid" "$dir/link.mid"
refuses "onto a hard link to itself" 'will not write over the song' "$dir/hard.mid" "$dir/one.mid"
cmp -s "$dir/one.mid" "$dir/keep.mid" || fail "the input was changed"
refuses "onto a folder" "cannot write $dir/songs: it is a folder" "$dir/one.mid" "$dir/songs"
refuses "into a missing folder" "cannot write $dir/none/a.mid: its folder does not exist" "$dir/one.mid" "$dir/none/a.mid"
printf 'old' >"$dir/songs/old.mid"
printf 'not a song\n' >"$dir/text.mid"
refuses "of a text file" 'is not a Standard MIDI File nor any other kind of song' "$dir/text.mid" "$dir/songs/old.mid"
printf 'MThd\000\000\000\006\000\003\000\001\000\140' >"$dir/format3.mid"
refuses "of a song the player cannot load" 'holds no Standard MIDI File that can be played \(' "$dir/format3.mid" "$dir/songs/old.mid"
[ "$(cat "$dir/songs/old.mid")" = old ] || fail "a failed conversion changed the output"
only "$dir/songs" copy.mid rmi.mid old.mid

# ---- the corpus: every RCP-family song, and the RMI file
if [ -z "$corpus" ] || [ ! -f "$corpus/MANIFEST.tsv" ]; then
  echo "skipped: no corpus (the corpus checks need ../shared/corpus)"
  [ "$failures" -eq 0 ] || exit 1
  exit 77
fi
count=0
# Columns: 1 path, 7 container.
awk -F'\t' 'NR > 1 && ($7 == "RCP" || $7 == "G36" || $7 == "R36" || $7 == "G18") { print $1 }' "$corpus/MANIFEST.tsv" >"$dir/rcp.txt"
while IFS= read -r path; do
  song=$corpus/$path
  count=$((count + 1))
  out=$dir/rcp-$count.mid
  converts "$path" "$song" "$out"
  grep -q 'converted from an RCP-family song' "$dir/out" || fail "$path: does not say it converted: $(cat "$dir/out")"
  [ "$(head -c 4 "$out")" = MThd ] || fail "$path: the output is not a Standard MIDI File"
  facts "$song" >"$dir/song.facts"
  facts "$out" >"$dir/out.facts"
  [ "$(wc -l <"$dir/song.facts")" -eq 4 ] || fail "$path: info does not read the song: $(cat "$dir/song.facts")"
  cmp -s "$dir/song.facts" "$dir/out.facts" || fail "$path: info differs: $(paste "$dir/song.facts" "$dir/out.facts")"
  [ "$(shown_texts "$song")" = "$(shown_texts "$out")" ] || fail "$path: texts differ: $(shown_texts "$song") / $(shown_texts "$out")"
  # Column 23 of the manifest: the title as the song itself holds it, in spaced hex.
  want=$(awk -F'\t' -v p="$path" '$1 == p { gsub(/ /, "", $23); print $23 }' "$corpus/MANIFEST.tsv")
  [ -n "$want" ] && [ "$("$cli" texts "$song" | cut -f3)" != "$want" ] && fail "$path: the shown title is not the song's: $("$cli" texts "$song")"
done <"$dir/rcp.txt"
[ "$count" -gt 0 ] || fail "the manifest lists no RCP-family song"

rmi=$corpus/github/spessasynth/Hybrid\ song\ 2_20.rmi
if [ -f "$rmi" ] && [ "$(dd if="$rmi" bs=1 skip=12 count=4 2>/dev/null)" = data ]; then
  converts "corpus rmi" "$rmi" "$dir/corpus-rmi.mid"
  # The data chunk's length, little-endian, from its bytes (od alone would read it in the machine's order).
  length=$(od -An -tu1 -j16 -N4 "$rmi" | awk '{ print $1 + 256 * ($2 + 256 * ($3 + 256 * $4)) }')
  dd if="$rmi" bs=4096 iflag=skip_bytes,count_bytes skip=20 count="$length" 2>/dev/null >"$dir/data.mid"
  [ "$(wc -c <"$dir/data.mid")" -eq "$length" ] || fail "corpus rmi: the data chunk is cut short"
  cmp -s "$dir/data.mid" "$dir/corpus-rmi.mid" || fail "corpus rmi: not its data chunk byte for byte"
  facts "$rmi" >"$dir/song.facts"
  facts "$dir/corpus-rmi.mid" >"$dir/out.facts"
  cmp -s "$dir/song.facts" "$dir/out.facts" || fail "corpus rmi: info differs"
else
  echo "note: the corpus's RMI file is not here or its data chunk does not come first; not compared"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all convert checks passed ($count RCP-family songs)"
