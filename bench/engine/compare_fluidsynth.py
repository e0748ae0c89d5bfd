#!/usr/bin/env python3
"""Offline renders side by side: quorvane-cli render and FluidSynth's own file player (fluidsynth -F),
with the same SoundFont, rate and effects (reverb on, chorus off), on the corpus's Standard MIDI and
RMID files and on a few made here (format 2, SMPTE time, RMID). FluidSynth's player ends its file when
no voice sounds any more, at least 2 s after the song's end; quorvane-cli renders with --tail voices,
which ends the same way, so the two lengths compare. For each song: the length of each render and their
difference; how much later FluidSynth's note onsets come than quorvane-cli's, from the RMS envelopes
of the two renders matched in 2-second stretches (bench_engine_wavtool lag): the median, and the share
of stretches within 2 ms of it; each renderer's speed (with --jobs 1); and what FluidSynth's player is
known to do differently with the file (format 2, SMPTE time, RMID, many tempo changes, a coarse
division), so that a difference can be put down to one of them.

  bench/engine/compare_fluidsynth.py --build build [--corpus ../shared/corpus] [--limit N] [--soundfont F] [--jobs N]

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
from concurrent.futures import ThreadPoolExecutor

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
    # Many tempo changes (as in recorded piano music): 800 of them, a drum hit every quarter note, each
    # cut off before the next; the last hit is due at exactly the song's length.
    path = os.path.join(work, "tempi.mid")
    events = []
    seconds = 0.0
    tempi = (500000, 431034, 612244, 387096)
    for i in range(800):
        tempo = tempi[i % 4]
        events.append((i * 60, smf.tempo_event(tempo)))
        seconds += 60 / 480 * tempo / 1e6
    for q in range(101):
        events.append((q * 480, bytes([0x99, 76, 110])))
        events.append((q * 480 + 200, bytes([0xB9, 120, 0])))
    smf.write_smf(path, 480, events)
    out.append(("made: 800 tempo changes, last hit at %.3f s" % seconds, path, seconds))
    return out


def corpus_songs(corpus, limit):
    rows = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["container"] in ("SMF", "RMID"):
                rows.append((row["path"], os.path.join(corpus, row["path"]), float(row["duration_s"] or 0), row["resets"]))
    return rows[:limit] if limit else rows


def wav_info(wavtool, wav):
    """(seconds, peak level) of a WAV file, or None."""
    out = subprocess.run([wavtool, "info", wav], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    info = dict(line.split(": ", 1) for line in out.stdout.splitlines())
    return float(info["seconds"]), float(info["peak"])


def lags(wavtool, a, b):
    out = subprocess.run([wavtool, "lag", a, b], capture_output=True, text=True)
    return [float(line.split()[1]) for line in out.stdout.splitlines()] if out.returncode == 0 else []


def spread(values, around=None):
    """The median, and the share of values within 2 ms of it (or of `around`)."""
    if not values:
        return float("nan"), float("nan")
    d = sorted(values)
    med = d[len(d) // 2]
    centre = med if around is None else around
    return med, sum(1 for x in d if abs(x - centre) <= 2.0) / len(d)


def song_info(cli, path):
    out = subprocess.run([cli, "info", path], capture_output=True, text=True)
    if out.returncode != 0:
        return {}
    return dict(line.split(": ", 1) for line in out.stdout.splitlines() if ": " in line)


def known_causes(info, path, resets, fluid_ok, fluid_silent):
    """What FluidSynth's player is known to do differently with this file: (cause, whether it changes
    the length as well as the onsets)."""
    with open(path, "rb") as f:
        head = f.read(12)
    if head[:4] == b"RIFF":
        return [("RMID (fluidsynth cannot read it)", True)]
    if not fluid_ok:
        return [("fluidsynth failed", True)]
    if info.get("format") == "2":
        return [("format 2 (fluidsynth plays the patterns together)", True)]
    if info.get("division", "").startswith("smpte"):
        return [("SMPTE time (fluidsynth plays nothing)", True)]
    division = int(info.get("division", "0") or 0)
    if int(info.get("notes", "0") or 0) == 0:
        return [("no notes: both renders are their tails", True)]
    if fluid_silent:
        return [("fluidsynth played nothing", True)]
    causes = []
    tempo_changes = int(info.get("tempo_changes", "0") or 0)
    if tempo_changes >= 10:
        # Its player restarts its clock from the block each change is handled in, rounded to the tick.
        causes.append(("%d tempo changes: fluidsynth's player drifts at each" % tempo_changes, True))
    if "GM2_ON" in resets or "XG_ON" in resets:
        # FluidSynth 2.3 reads bank selects by GS rules whatever the song switched to.
        causes.append(("GM2/XG banks: fluidsynth picks other sounds", True))
    if 0 < division < 192:
        causes.append(("division %d: fluidsynth fires up to half a tick early" % division, False))
    return causes


def render_pair(cli, wavtool, soundfont, work, index, name, path, expected, resets=""):
    ours = os.path.join(work, "ours%d.wav" % index)
    fluid = os.path.join(work, "fluid%d.wav" % index)
    start = time.monotonic()
    r = subprocess.run([cli, "render", path, ours, "--soundfont", soundfont, "--rate", str(RATE), "--tail", "voices"],
                       capture_output=True, text=True)
    t_ours = time.monotonic() - start
    start = time.monotonic()
    timed_out = False
    try:
        # FluidSynth's player can go on for ever (it waits for every voice to end): bounded here.
        f = subprocess.run(["fluidsynth", "-ni", "-q", "-F", fluid, "-r", str(RATE), "-o", "synth.chorus.active=0",
                            soundfont, path], capture_output=True, text=True, timeout=max(60.0, expected / 5.0))
    except subprocess.TimeoutExpired:
        f = subprocess.CompletedProcess([], 1)
        timed_out = True
    t_fluid = time.monotonic() - start
    result = {"name": name + (" (fluidsynth did not end)" if timed_out else ""), "expected": expected,
              "t_ours": t_ours, "t_fluid": t_fluid, "info": song_info(cli, path), "path": path, "resets": resets}
    i_ours = wav_info(wavtool, ours) if r.returncode == 0 else None
    i_fluid = wav_info(wavtool, fluid) if f.returncode == 0 and os.path.exists(fluid) else None
    result["s_ours"] = i_ours[0] if i_ours else None
    result["s_fluid"] = i_fluid[0] if i_fluid else None
    result["diffs"] = lags(wavtool, ours, fluid) if i_ours and i_fluid else []
    result["fluid_silent"] = bool(i_ours and i_fluid and i_ours[1] > 0.001 and i_fluid[1] <= 0.001)
    for p in (ours, fluid):
        if os.path.exists(p):
            os.remove(p)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=1, help="songs rendered at once (speeds are shown only for 1)")
    args = ap.parse_args()
    cli = os.path.join(args.build, "bin", "quorvane-cli")
    wavtool = os.path.join(args.build, "bin", "bench_engine_wavtool")
    if not shutil.which("fluidsynth"):
        sys.exit("fluidsynth is not installed")
    work = tempfile.mkdtemp(prefix="quorvane-compare.")
    totals = {"ours": 0.0, "fluid": 0.0, "audio": 0.0}
    stretches = 0
    in_song = 0
    in_all = []
    length_over = []
    try:
        songs = made_songs(work) + corpus_songs(args.corpus, args.limit)
        print("%-58s %9s %9s %9s %8s %8s %7s %6s %11s  %s" % ("song", "song s", "ours s", "fluid s", "len ms",
                                                            "fl later", "in 2ms", "parts", "speed o/f", "known cause"))
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(render_pair, cli, wavtool, args.soundfont, work, i, *song) for i, song in enumerate(songs)]
            results = [fu.result() for fu in futures]
        for res in results:
            s_ours, s_fluid, diffs = res["s_ours"], res["s_fluid"], res["diffs"]
            causes = known_causes(res["info"], res["path"], res["resets"], s_fluid is not None, res["fluid_silent"])
            cause = "; ".join(c for c, _ in causes)
            length_cause = any(changes_length for _, changes_length in causes)
            line = "%-58s %9.3f %9s %9s" % (res["name"][-58:], res["expected"], "%.3f" % s_ours if s_ours is not None else "fail",
                                            "%.3f" % s_fluid if s_fluid is not None else "fail")
            corpus = not res["name"].startswith("made:")
            if s_ours is not None and s_fluid is not None:
                d_len = 1000.0 * (s_ours - s_fluid)
                med, share = spread(diffs)
                line += " %8.1f %8.2f %6.0f%% %6d" % (d_len, med, 100.0 * share, len(diffs))
                if corpus:
                    length_over.append((abs(d_len), length_cause))
                    if diffs:
                        stretches += len(diffs)
                        in_song += round(share * len(diffs))
                        in_all += diffs
                    if args.jobs == 1:
                        totals["ours"] += res["t_ours"]
                        totals["fluid"] += res["t_fluid"]
                        totals["audio"] += s_ours
            else:
                line += " %8s %8s %7s %6s" % ("-", "-", "-", "-")
            if args.jobs == 1:
                line += "  %5.0fx/%4.0fx" % ((s_ours or 0) / max(res["t_ours"], 1e-6), (s_fluid or 0) / max(res["t_fluid"], 1e-6))
            else:
                line += "  %11s" % ""
            print(line + "  " + cause, flush=True)
        if in_all:
            med, share = spread(in_all)
            print("\n2-second stretches compared: %d; FluidSynth's onsets come %.2f ms later (median of all); "
                  "%.1f%% of stretches within 2 ms of that, %.1f%% within 2 ms of their own song's median"
                  % (stretches, med, 100.0 * share, 100.0 * in_song / stretches))
        if length_over:
            values = sorted(x for x, _ in length_over)
            over = [(x, c) for x, c in length_over if x > 10]
            print("length difference: median %.1f ms, largest %.1f ms, songs over 10 ms: %d of %d (%d of them with a known cause)" %
                  (values[len(values) // 2], values[-1], len(over), len(values), sum(1 for _, c in over if c)))
        if totals["ours"] > 0:
            print("render speed (corpus): quorvane-cli %.0fx real time, fluidsynth -F %.0fx real time (%.0f s of audio)" %
                  (totals["audio"] / totals["ours"], totals["audio"] / totals["fluid"], totals["audio"]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
