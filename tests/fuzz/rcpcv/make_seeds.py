#!/usr/bin/env python3
"""Writes the fuzz target's seed files (tests/fuzz/rcpcv/seeds): small Recomposer files in both layouts,
built from the documented layout, that use every kind of command.

  make_seeds.py [OUTPUT_FOLDER]
"""
import os
import struct
import sys


def rcp(tracks, tempo=120, timebase=48, declared=None):
    h = bytearray(0x586)
    h[0:32] = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"
    h[0x20:0x60] = b"Seed song".ljust(64, b" ")
    h[0x60:0x1B0] = b" " * 336
    h[0x1C0], h[0x1E7], h[0x1C1], h[0x1C2], h[0x1C3] = timebase & 0xFF, timebase >> 8, tempo, 4, 4
    h[0x1E6] = declared if declared is not None else len(tracks)
    for i in range(8):
        o = 0x406 + i * 48
        h[o:o + 24] = b"USER".ljust(24, b" ")
        h[o + 24:o + 48] = bytes([0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84, 0xF7]).ljust(24, b"\xF7")
    out = bytes(h)
    for i, (channel, records) in enumerate(tracks):
        body = b"".join(bytes(r) for r in records) + bytes([0xFE, 0, 0, 0])
        out += struct.pack("<HBBBBBB", 44 + len(body), i + 1, 0, channel, 0, 0, 0) + b"Track".ljust(36, b" ") + body
    return out


def g36(tracks, tempo=120, timebase=48):
    h = bytearray(0xC98)
    h[0:32] = b"COME ON MUSIC RECOMPOSER RCP3.0\0"
    h[0x20:0xA0] = b"Seed song".ljust(128, b" ")
    h[0xA0:0x208] = b" " * 360
    struct.pack_into("<HHHBBBB", h, 0x208, len(tracks), timebase, tempo, 4, 4, 0, 0)
    for i in range(8):
        o = 0xB18 + i * 48
        h[o:o + 24] = b"USER".ljust(24, b" ")
        h[o + 24:o + 48] = bytes([0x7E, 0x82, 0x09, 0x01, 0xF7]).ljust(24, b"\xF7")
    out = bytes(h)
    for i, (channel, records) in enumerate(tracks):
        six = [bytes([c, p2, s & 0xFF, s >> 8, p1 & 0xFF, p1 >> 8]) for (c, s, p1, p2) in records]
        body = b"".join(six) + bytes([0xFE, 0, 0, 0, 0, 0])
        out += struct.pack("<IBBBBBB", 46 + len(body), i + 1, 0, channel, 0, 0, 0) + b"Track".ljust(36, b" ") + body
    return out


# Records in the layout-neutral form (command, step, p1, p2).
NOTES = [(60, 48, 24, 100), (60, 48, 60, 90), (60, 48, 24, 80), (62, 48, 0, 100), (64, 48, 24, 0), (65, 0, 24, 100),
         (67, 48, 24, 100), (0xFD, 0, 0, 0)]
LOOPS = [(0xF9, 0, 0, 0), (60, 24, 12, 100), (0xF9, 0, 0, 0), (64, 12, 6, 100), (0xF8, 3, 0, 0), (0xF8, 0, 0, 0),
         (0xFD, 0, 0, 0), (62, 48, 24, 100), (0xFD, 0, 0, 0), (0xFC, 0, 44, 0), (0xFC, 1, 52, 0), (0xFC, 2, 0xFC, 0xFF),
         (0xF8, 2, 0, 0)]
EXCLUSIVES = [(0x98, 0, 0x10, 0x20), (0xF7, 0, 0x41, 0x10), (0xF7, 0, 0x42, 0x12), (0xF7, 0, 0x83, 0x40),
              (0xF7, 0, 0x00, 0x7F), (0xF7, 0, 0x00, 0x84), (0xF7, 0, 0xF7, 0xF7), (0x90, 0, 0x11, 0x22),
              (0x97, 12, 0x01, 0x02), (0xDF, 0, 0x10, 0x42), (0xDD, 0, 0x40, 0x01), (0xDE, 0, 0x30, 0x05),
              (0xD1, 0, 0x10, 0x4C), (0xD0, 0, 0x08, 0x00), (0xD2, 0, 0x07, 0x40), (0xD3, 0, 0x7E, 0x00),
              (0xC0, 0, 0x41, 0x05), (0xC7, 0, 0x10, 0x01), (0xDC, 0, 0x05, 0x06), (60, 48, 24, 100)]
CONTROLS = [(0xE2, 0, 10, 3), (0xE1, 0, 9, 4), (0xEC, 0, 5, 0), (0xEB, 0, 7, 100), (0xEE, 2, 0x11, 0x50),
            (0xEA, 0, 0x33, 0), (0xED, 0, 60, 5), (0xE6, 0, 20, 0), (0xE7, 0, 128, 0), (0xE7, 0, 32, 10),
            (0xF5, 0x0A, 0, 0), (0xF6, 0, 0x49, 0x6E), (0xF7, 0, 0x74, 0x72), (0xE5, 3, 0, 0), (60, 48, 24, 100)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "seeds")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "rcp_notes.rcp": rcp([(0, NOTES)]),
        "rcp_loops_measures.rcp": rcp([(1, LOOPS)]),
        "rcp_exclusives.rcp": rcp([(2, EXCLUSIVES)]),
        "rcp_controls.rcp": rcp([(3, CONTROLS), (17, NOTES)]),
        "r36_tracks.r36": rcp([(i % 33 if i % 33 < 32 else 0xFF, NOTES[:2]) for i in range(36)], declared=36),
        "g36_mix.g36": g36([(0, NOTES + LOOPS[:7]), (1, CONTROLS), (2, EXCLUSIVES[:9])], timebase=480, tempo=300),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
