"""Small Standard MIDI File writer for the benchmark scripts (format 0, one track)."""

import struct


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def write_smf(path, division, events):
    """events: (tick, bytes) in any order; meta and sysex events are given whole (FF .. / F0 ..)."""
    track = bytearray()
    last = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        track += vlq(tick - last) + bytes(data)
        last = tick
    track += vlq(0) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def tempo_event(us_per_quarter):
    return b"\xFF\x51\x03" + us_per_quarter.to_bytes(3, "big")
