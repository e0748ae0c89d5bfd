#!/usr/bin/env python3
"""Compares the converter's reading of RCP-family files with TiMidity++'s.

Both readings are turned into timed note and controller events and matched one to one. TiMidity's own
ways are allowed for: it writes format 0 at 144 ticks per quarter note, rounds times by a tick either way,
drops exclusives, drops the MSB of pitch bends, folds port B onto port A, plays infinite (count 0 or 255)
loops once, and starts the song at its first note. The converter's image is scaled to 144 ticks per
quarter note, and the file it converts for the comparison has its infinite loops set to one pass.

  compare_timidity.py --lib build/lib/librcpcv.so FILE...     (no FILE: the corpus' RCP-family files)

Prints one line per file and the agreement over all of them: matched events / events of either reading.
"""
import argparse
import collections
import ctypes
import os
import struct
import subprocess
import sys
import tempfile

TICKS = 144  # TiMidity's division
TOLERANCE = 1  # ticks at 144 per quarter note


def read_vlq(d, p):
    v = 0
    for _ in range(4):
        b = d[p]
        p += 1
        v = (v << 7) | (b & 0x7F)
        if b < 0x80:
            return v, p
    raise ValueError("delta time too long")


def parse_smf(d):
    """(division, [(tick, status, data bytes)]) of every channel message of every track."""
    if d[:4] != b"MThd":
        raise ValueError("not an SMF")
    division = struct.unpack(">H", d[12:14])[0]
    p = 8 + struct.unpack(">I", d[4:8])[0]
    events = []
    while p + 8 <= len(d):
        tag, length = d[p:p + 4], struct.unpack(">I", d[p + 4:p + 8])[0]
        p += 8
        end = min(p + length, len(d))
        if tag != b"MTrk":
            p = end
            continue
        t, running = 0, 0
        while p < end:
            delta, p = read_vlq(d, p)
            t += delta
            status = d[p]
            if status >= 0x80:
                p += 1
            else:
                status = running
            if status == 0xFF:
                kind = d[p]
                n, p = read_vlq(d, p + 1)
                # TiMidity writes its key signature as a time signature of length 4 holding two bytes.
                if kind == 0x58 and n == 4 and d[p + 2:p + 4] != b"\x18\x08":
                    n = 2
                p += n
            elif status in (0xF0, 0xF7):
                n, p = read_vlq(d, p)
                p += n
            else:
                running = status
                n = 1 if (status & 0xF0) in (0xC0, 0xD0) else 2
                events.append((t, status, d[p:p + n]))
                p += n
        p = end
    return division, events


def normalise(division, events):
    """Timed note and controller events at 144 ticks per quarter, from the first note on."""
    out = []
    sounding = collections.Counter()
    for t, status, data in sorted(events, key=lambda e: e[0]):
        kind, ch = status & 0xF0, status & 0x0F
        tick = t * TICKS / division
        if kind == 0x90 and data[1] > 0:
            sounding[(ch, data[0])] += 1
            out.append((tick, ("on", ch, data[0], data[1])))
        elif kind == 0x80 or (kind == 0x90 and data[1] == 0):
            # TiMidity writes a rest of velocity 0 as a note-on of velocity 0: an off that ends no note.
            if sounding[(ch, data[0])] > 0:
                sounding[(ch, data[0])] -= 1
                out.append((tick, ("off", ch, data[0])))
        elif kind == 0xB0:
            out.append((tick, ("cc", ch, data[0], data[1])))
        elif kind == 0xC0:
            out.append((tick, ("program", ch, data[0])))
        elif kind == 0xD0:
            out.append((tick, ("pressure", ch, data[0])))
        elif kind == 0xA0:
            out.append((tick, ("polypressure", ch, data[0], data[1])))
        elif kind == 0xE0:
            out.append((tick, ("bend-lsb", ch, data[0])))
    ons = [t for t, e in out if e[0] == "on"]
    start = min(ons) if ons else 0
    return [(max(0.0, t - start), e) for t, e in out]


def match(ours, theirs):
    """Events matched one to one: same event, times within the tolerance."""
    a, b = collections.defaultdict(list), collections.defaultdict(list)
    for t, e in ours:
        a[e].append(t)
    for t, e in theirs:
        b[e].append(t)
    matched = 0
    for e in set(a) | set(b):
        x, y = sorted(a.get(e, [])), sorted(b.get(e, []))
        i = j = 0
        while i < len(x) and j < len(y):
            if abs(x[i] - y[j]) <= TOLERANCE + 1e-9:
                matched += 1
                i += 1
                j += 1
            elif x[i] < y[j]:
                i += 1
            else:
                j += 1
    return matched


def one_pass_loops(data):
    """The file with every infinite loop (count 0 or 255) set to one pass, as TiMidity plays them."""
    d = bytearray(data)
    if d.startswith(b"RCM-PC98V2.0(C)COME ON MUSIC"):
        pos, header, size_of, record, count_at = 0x586, 0x2C, lambda p: struct.unpack_from("<H", d, p)[0], 4, 1
        tracks = d[0x1E6] or 18
        size_fix = lambda raw: (raw & ~3) | ((raw & 3) << 16)
    elif d.startswith(b"COME ON MUSIC RECOMPOSER RCP3.0"):
        pos, header, size_of, record, count_at = 0xC98, 0x2E, lambda p: struct.unpack_from("<I", d, p)[0], 6, 2
        tracks = struct.unpack_from("<H", d, 0x208)[0] or 36
        size_fix = lambda raw: raw
    else:
        return bytes(d)
    for _ in range(tracks):
        if pos + header > len(d):
            break
        size = size_fix(size_of(pos))
        if size < header:
            break
        for r in range(pos + header, min(pos + size, len(d)) - record + 1, record):
            if d[r] == 0xF8 and d[r + count_at] in (0, 255) and (record == 4 or d[r + 3] == 0):
                d[r + count_at] = 1
        pos += size
    return bytes(d)


class Converter:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.rcpcvConvertFileFromBuffer.restype = ctypes.c_ssize_t
        self.lib.rcpcvConvertFileFromBuffer.argtypes = [ctypes.c_ssize_t] * 3 + [ctypes.c_int32] * 4
        self.lib.rcpcvGetSMF.restype = ctypes.c_ssize_t
        self.lib.rcpcvGetSMF.argtypes = [ctypes.c_ssize_t]
        self.lib.rcpcvGetSMFLength.argtypes = [ctypes.c_ssize_t]
        self.lib.rcpcvDeleteObject.argtypes = [ctypes.c_ssize_t]

    def convert(self, data):
        buf = ctypes.create_string_buffer(data, len(data))
        h = self.lib.rcpcvConvertFileFromBuffer(ctypes.addressof(buf), len(data), 0, 0, 0, 0, 0)
        if not h:
            return None
        image = ctypes.string_at(self.lib.rcpcvGetSMF(h), self.lib.rcpcvGetSMFLength(h))
        self.lib.rcpcvDeleteObject(h)
        return image


def timidity_smf(path, tmp):
    out = os.path.join(tmp, "timidity.mid")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["timidity", "-Om", "-o", out, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, check=False)
    with open(out, "rb") as f:
        return f.read()


def corpus_files(root):
    manifest = os.path.join(root, "MANIFEST.tsv")
    with open(manifest, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row.get("container") in ("RCP", "G36"):
                yield os.path.join(root, row["path"])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lib", required=True, help="path of librcpcv.so")
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--show", type=int, default=0, help="print up to N unmatched events per file")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or list(corpus_files(args.corpus))
    conv = Converter(args.lib)
    total_matched = total_events = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            image = conv.convert(one_pass_loops(data))
            if image is None:
                print(f"{path}: not converted")
                continue
            ours = normalise(*parse_smf(image))
            theirs = normalise(*parse_smf(timidity_smf(path, tmp)))
            m = match(ours, theirs)
            n = len(ours) + len(theirs)
            total_matched += 2 * m
            total_events += n
            share = 100.0 * 2 * m / n if n else 100.0
            print(f"{path}: ours {len(ours)}, TiMidity {len(theirs)}, matched {m}, agreement {share:.2f}%")
            if args.show:
                a, b = collections.Counter(e for _, e in ours), collections.Counter(e for _, e in theirs)
                print("   only ours:", list((a - b).items())[: args.show])
                print("   only TiMidity:", list((b - a).items())[: args.show])
    share = 100.0 * total_matched / total_events if total_events else 100.0
    print(f"agreement {share:.2f}% ({total_matched // 2} matched pairs, {total_events} events)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
