#!/usr/bin/env python3
"""Timing of notes in offline renders: a click track with tempo changes, rendered by quorvane-cli (with
and without --oversample) and by FluidSynth's own file player, each click's sound onset compared with
its exact due time. The grid error of a click is its onset minus its due time, less the smallest such
difference of the render (the sound's own attack); its p99 and its peak to peak are printed, in ms.

  bench/engine/grid_error.py --build build [--soundfont F] [--rate 44100]

Needs quorvane-cli and bench_engine_wavtool from the build folder and fluidsynth on the PATH."""

import argparse
import fractions
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smf  # noqa: E402

DIVISION = 480
# (tick, microseconds per quarter): tempos whose ticks fall at every phase of a 64-frame block.
TEMPOS = [(0, 500000), (3840, 437956), (7680, 671892), (11520, 346821), (15360, 594059), (19200, 523117)]
CLICK_EVERY = 240  # an eighth note
CLICKS = 160


def click_track(path):
    events = [(t, smf.tempo_event(us)) for t, us in TEMPOS]
    events.append((0, b"\xC9\x00"))
    ticks = []
    for i in range(CLICKS):
        t = i * CLICK_EVERY + (i * 35) % 120  # multiples of 5 stay exact at 768 ticks per quarter
        ticks.append(t)
        events.append((t, bytes([0x99, 76, 120])))          # hi wood block
        events.append((t + 60, bytes([0x89, 76, 0])))
        events.append((t + 100, bytes([0xB9, 120, 0])))     # all sound off: silence before the next
    smf.write_smf(path, DIVISION, events)
    return ticks


def due_ms(tick):
    """The exact time of a tick through the tempo map, as a fraction of milliseconds."""
    total = fractions.Fraction(0)
    for i, (start, us) in enumerate(TEMPOS):
        end = TEMPOS[i + 1][0] if i + 1 < len(TEMPOS) else None
        if tick <= start:
            break
        span = (min(tick, end) if end is not None else tick) - start
        total += fractions.Fraction(span * us, DIVISION * 1000)
    return total


def clicks(wavtool, wav):
    out = subprocess.run([wavtool, "clicks", wav, "0.002"], check=True, capture_output=True, text=True).stdout
    return [float(x) for x in out.split()]


def stats(onsets, ticks):
    if len(onsets) != len(ticks):
        return None
    errors = [o - float(due_ms(t)) for o, t in zip(onsets, ticks)]
    base = min(errors)
    grid = sorted(e - base for e in errors)
    p99 = grid[min(len(grid) - 1, int(0.99 * len(grid)))]
    return p99, grid[-1], base


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    ap.add_argument("--rate", type=int, default=44100)
    args = ap.parse_args()
    cli = os.path.join(args.build, "bin", "quorvane-cli")
    wavtool = os.path.join(args.build, "bin", "bench_engine_wavtool")
    work = tempfile.mkdtemp(prefix="quorvane-grid.")
    try:
        song = os.path.join(work, "click.mid")
        ticks = click_track(song)
        runs = [("quorvane-cli", args.rate, 1), ("quorvane-cli --oversample 2", args.rate, 2)]
        if args.rate * 4 > 96000:
            runs.append(("quorvane-cli --rate %d --oversample 4" % (args.rate // 2), args.rate // 2, 4))
        else:
            runs.append(("quorvane-cli --oversample 4", args.rate, 4))
        print("render                                     rate   block ms  grid p99 ms  grid p2p ms  seconds")
        for name, rate, over in runs:
            wav = os.path.join(work, "ours.wav")
            start = time.monotonic()
            subprocess.run([cli, "render", song, wav, "--soundfont", args.soundfont, "--rate", str(rate),
                            "--oversample", str(over), "--no-reverb", "--tail", "0.5"], check=True, capture_output=True)
            took = time.monotonic() - start
            s = stats(clicks(wavtool, wav), ticks)
            block = 64000.0 / (rate * over)
            print("%-42s %6d  %8.3f  %11s  %11s  %7.2f" % (name, rate, block, "%.3f" % s[0] if s else "-",
                                                              "%.3f" % s[1] if s else "-", took))
        if shutil.which("fluidsynth"):
            wav = os.path.join(work, "fluid.wav")
            start = time.monotonic()
            subprocess.run(["fluidsynth", "-ni", "-q", "-F", wav, "-r", str(args.rate), "-o", "synth.reverb.active=0",
                            "-o", "synth.chorus.active=0", args.soundfont, song], check=True, capture_output=True)
            took = time.monotonic() - start
            s = stats(clicks(wavtool, wav), ticks)
            print("%-42s %6d  %8.3f  %11s  %11s  %7.2f" % ("fluidsynth -F", args.rate, 64000.0 / args.rate,
                                                              "%.3f" % s[0] if s else "-", "%.3f" % s[1] if s else "-", took))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
