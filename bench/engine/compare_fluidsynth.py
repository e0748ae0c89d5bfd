#!/usr/bin/env python3
"""Offline renders side by side: quorvane-cli render and FluidSynth's own file player (fluidsynth -F),
with the same SoundFont, rate and effects (reverb on, chorus off), on the corpus's Standard MIDI and
RMID files and on a few made here (format 2, SMPTE time, RMID). FluidSynth's player ends its file when
no voice sounds any more, at least 2 s after the song's end; quorvane-cli renders with --tail voices,
which ends the same way, so the two lengths compare. For each song: the length of each render and their
difference; how much later FluidSynth's note onsets come than quorvane-cli's, from the RMS envelopes
of the two renders matched in 2-second stretches (bench_engine_wavtool lag): the median, and the share
of stretches within 2 ms of it; and each renderer's speed.

  bench/engine/compare_fluidsynth.py --build build [--corpus ../shared/corpus] [--limit N] [--soundfont F]

Needs quorvane-cli and bench_engine_wavtool from the build folder and fluidsynth on the PATH
(QUORVANE_SETUP_PEERS=1 scripts/setup installs it)."""

import argparse
import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smf  # noqa: E402

RATE = 44100


def made_songs(work):
    """Files FluidSynth's player reads differently: (name, path, expected seconds)."""
    out = []
    # Format 2: two patterns of one second each, to be played one after the other.
    track = bytearray()
    for key in (60, 64):
        track_events = [(0, smf.tempo_event(500000)), (0, bytes([0x90, key, 100])), (960, bytes([0x80, key, 0]))]
        body = bytearray()
        last = 0
        for t, d in track_events:
            body += smf.vlq(t - last) + d
            last = t
        body += smf.vlq(0) + b"\xFF\x2F\x00"
        track += b"MTrk" + struct.pack(">I", len(body)) + body
    path = os.path.join(work, "format2.mid")
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 2, 2, 480) + track)
    out.append(("made: format 2, two 1 s patterns", path, 2.0))
    # SMPTE: 25 frames of 40 ticks per second, a note every 500 ticks (half a second), 4 s.
    path = os.path.join(work, "smpte.mid")
    events = [(i * 500, bytes([0x90, 60 + i, 100])) for i in range(8)] + [(i * 500 + 250, bytes([0x80, 60 + i, 0])) for i in range(8)]
    events.append((4000, b"\xFF\x01\x01x"))
    smf.write_smf(path, 0xE728, events)
    out.append(("made: SMPTE 25 fps x 40", path, 4.0))
    # RMID: a RIFF wrapper around a 2 s song.
    inner = os.path.join(work, "inner.mid")
    smf.write_smf(inner, 480, [(0, bytes([0x90, 60, 100])), (1920, bytes([0x80, 60, 0]))])
    data = open(inner, "rb").read()
    body = b"RMID" + b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    path = os.path.join(work, "wrapped.rmi")
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    out.append(("made: RMID wrapper, 2 s", path, 2.0))
    return out


def corpus_songs(corpus, limit):
    rows = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["container"] in ("SMF", "RMID"):
                rows.append((row["path"], os.path.join(corpus, row["path"]), float(row["duration_s"] or 0)))
    return rows[:limit] if limit else rows


def wav_seconds(wavtool, wav):
    out = subprocess.run([wavtool, "info", wav], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    info = dict(line.split(": ", 1) for line in out.stdout.splitlines())
    return float(info["seconds"])


def lags(wavtool, a, b):
    out = subprocess.run([wavtool, "lag", a, b], capture_output=True, text=True)
    return [float(line.split()[1]) for line in out.stdout.splitlines()] if out.returncode == 0 else []


def spread(values):
    """The median, and the share of values within 2 ms of it."""
    if not values:
        return float("nan"), float("nan")
    d = sorted(values)
    med = d[len(d) // 2]
    return med, sum(1 for x in d if abs(x - med) <= 2.0) / len(d)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    cli = os.path.join(args.build, "bin", "quorvane-cli")
    wavtool = os.path.join(args.build, "bin", "bench_engine_wavtool")
    if not shutil.which("fluidsynth"):
        sys.exit("fluidsynth is not installed")
    work = tempfile.mkdtemp(prefix="quorvane-compare.")
    totals = {"ours": 0.0, "fluid": 0.0, "audio": 0.0}
    all_diffs = []
    length_over = []
    try:
        songs = made_songs(work) + corpus_songs(args.corpus, args.limit)
        print("%-58s %9s %9s %9s %8s %8s %7s %6s %11s" % ("song", "song s", "ours s", "fluid s", "len ms",
                                                        "fl later", "in 2ms", "parts", "speed o/f"))
        for name, path, expected in songs:
            ours = os.path.join(work, "ours.wav")
            fluid = os.path.join(work, "fluid.wav")
            start = time.monotonic()
            r = subprocess.run([cli, "render", path, ours, "--soundfont", args.soundfont, "--rate", str(RATE),
                                "--tail", "voices"], capture_output=True, text=True)
            t_ours = time.monotonic() - start
            start = time.monotonic()
            try:
                # FluidSynth's player can go on for ever (it waits for every voice to end): bounded here.
                f = subprocess.run(["fluidsynth", "-ni", "-q", "-F", fluid, "-r", str(RATE), "-o", "synth.chorus.active=0",
                                    args.soundfont, path], capture_output=True, text=True,
                                   timeout=max(60.0, expected / 5.0))
            except subprocess.TimeoutExpired:
                f = subprocess.CompletedProcess([], 1)
                if os.path.exists(fluid):
                    os.remove(fluid)
                name += " (fluidsynth did not end)"
            t_fluid = time.monotonic() - start
            s_ours = wav_seconds(wavtool, ours) if r.returncode == 0 else None
            s_fluid = wav_seconds(wavtool, fluid) if f.returncode == 0 and os.path.exists(fluid) else None
            line = "%-58s %9.3f %9s %9s" % (name[-58:], expected, "%.3f" % s_ours if s_ours is not None else "fail",
                                            "%.3f" % s_fluid if s_fluid is not None else "fail")
            if s_ours is not None and s_fluid is not None:
                d_len = 1000.0 * (s_ours - s_fluid)
                diffs = lags(wavtool, ours, fluid)
                med, share = spread(diffs)
                line += " %8.1f %8.2f %6.0f%% %6d" % (d_len, med, 100.0 * share, len(diffs))
                if not name.startswith("made:"):
                    all_diffs += diffs
                    length_over.append(abs(d_len))
                    totals["ours"] += t_ours
                    totals["fluid"] += t_fluid
                    totals["audio"] += s_ours
            else:
                line += " %8s %8s %7s %6s" % ("-", "-", "-", "-")
            line += "  %5.0fx/%4.0fx" % ((s_ours or 0) / max(t_ours, 1e-6), (s_fluid or 0) / max(t_fluid, 1e-6))
            print(line, flush=True)
            for p in (ours, fluid):
                if os.path.exists(p):
                    os.remove(p)
        if all_diffs:
            med, share = spread(all_diffs)
            print("\n2-second stretches compared: %d; FluidSynth's onsets come %.2f ms later (median); "
                  "%.1f%% of stretches within 2 ms of that" % (len(all_diffs), med, 100.0 * share))
        if length_over:
            length_over.sort()
            print("length difference: median %.1f ms, largest %.1f ms, songs over 10 ms: %d of %d" %
                  (length_over[len(length_over) // 2], length_over[-1], sum(1 for x in length_over if x > 10), len(length_over)))
        if totals["ours"] > 0:
            print("render speed (corpus): quorvane-cli %.0fx real time, fluidsynth -F %.0fx real time (%.0f s of audio)" %
                  (totals["audio"] / totals["ours"], totals["audio"] / totals["fluid"], totals["audio"]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
