#!/usr/bin/env python3
"""Checks on WAV files for trelvo-host's end-to-end tests, with a WAV reader of its own
(standard library only), so that the files are judged by code other than trelvo-host's.

  wav_check.py format FILE                 prints "CHANNELS RATE MASK ENCODING FRAMES"
  wav_check.py same A B                    A and B hold the same format and samples
  wav_check.py prefix A B FRAMES           A holds exactly the first FRAMES frames of B
  wav_check.py emphasis IN REF OUT S       OUT and REF (sox's biquad of IN) agree within the
                                           rounding bound of the difference emphasis at strength S
"""
import array
import struct
import sys

TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
DEFAULT_MASK = [0, 0x4, 0x3, 0xB, 0x33, 0x3B, 0x3F, 0xFB, 0xFF]


class Wav:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise SystemExit(f"{path}: not RIFF/WAVE")
        pos, fmt, body = 12, None, None
        while pos + 8 <= len(data):
            cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            chunk = data[pos + 8:pos + 8 + size]
            if cid == b"fmt ":
                fmt = chunk
            elif cid == b"data":
                body = chunk
                break
            pos += 8 + size + (size & 1)
        if fmt is None or body is None:
            raise SystemExit(f"{path}: no fmt or data chunk")
        tag, self.channels, self.rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt)
        self.mask = DEFAULT_MASK[self.channels] if self.channels < 9 else 0
        if tag == 0xFFFE:
            self.mask, sub = struct.unpack_from("<II", fmt, 20)
            assert fmt[28:40] == TAIL, "unknown sub-format"
            tag = sub
        self.encoding = ("float" if tag == 3 else "pcm") + str(bits)
        self.frames = len(body) // align
        self.samples = decode(body, tag, bits)

    def frame_samples(self, frames):
        return self.samples[:frames * self.channels]


def decode(body, tag, bits):
    if tag == 3 and bits == 32:
        a = array.array("f")
        a.frombytes(body)
        return a.tolist()
    if tag == 3 and bits == 64:
        a = array.array("d")
        a.frombytes(body)
        return a.tolist()
    if tag == 1 and bits == 16:
        a = array.array("h")
        a.frombytes(body)
        return [v / 32768.0 for v in a]
    if tag == 1 and bits == 24:
        out = []
        for i in range(0, len(body), 3):
            v = body[i] | body[i + 1] << 8 | body[i + 2] << 16
            out.append((v - (1 << 24) if v & 0x800000 else v) / 8388608.0)
        return out
    if tag == 1 and bits == 32:
        a = array.array("i")
        a.frombytes(body)
        return [v / 2147483648.0 for v in a]
    if tag == 1 and bits == 8:
        return [(b - 128) / 128.0 for b in body]
    raise SystemExit(f"encoding {tag}/{bits} not read here")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def same_format(a, b):
    return (a.channels, a.rate, a.mask, a.encoding) == (b.channels, b.rate, b.mask, b.encoding)


def main(argv):
    command = argv[1]
    if command == "format":
        w = Wav(argv[2])
        print(w.channels, w.rate, hex(w.mask), w.encoding, w.frames)
    elif command == "same":
        a, b = Wav(argv[2]), Wav(argv[3])
        if not same_format(a, b):
            fail(f"formats differ: {a.channels} {a.rate} {a.mask:#x} {a.encoding} / "
                 f"{b.channels} {b.rate} {b.mask:#x} {b.encoding}")
        if a.frames != b.frames:
            fail(f"{a.frames} frames against {b.frames}")
        first = next((i for i, (x, y) in enumerate(zip(a.samples, b.samples)) if x != y), None)
        if first is not None:
            fail(f"sample {first} differs: {a.samples[first]!r} against {b.samples[first]!r}")
    elif command == "prefix":
        a, b, frames = Wav(argv[2]), Wav(argv[3]), int(argv[4])
        if not same_format(a, b):
            fail("formats differ")
        if a.frames != frames:
            fail(f"{a.frames} frames, expected {frames}")
        if a.samples != b.frame_samples(frames):
            fail("the samples are not the first ones of the reference")
    elif command == "emphasis":
        emphasis(Wav(argv[2]), Wav(argv[3]), Wav(argv[4]), float(argv[5]))
    else:
        raise SystemExit(__doc__)


def emphasis(x, ref, out, s):
    """The component computes d = x - h rounded to float and d * s + x in double rounded to
    float, with s itself rounded to float. sox computes (1 + s) x - s h in double on 32-bit
    integer samples, and writes 32-bit float output on a fixed grid of 2^-24 (it rounds the
    integer to a multiple of 128), not to the float's own precision. Per sample they may differ by
      the component's rounding of y                 2^-24 |y|,
      its rounding of d and of s                    2^-24 |s| |d| each,
      sox's output grid                             2^-25,
      sox's integer grid at input and output        2^-32 (1 + 2|s|) + 2^-32,
    so the bound is 2^-24 (|y| + 2 |s| |d|) + 2^-25 + 2^-29 (for |s| <= 2)."""
    if not (x.channels == ref.channels == out.channels and x.frames == ref.frames == out.frames):
        fail(f"shapes differ: in {x.channels}x{x.frames}, sox {ref.channels}x{ref.frames}, "
             f"trelvo-host {out.channels}x{out.frames}")
    worst_ratio, worst_error, worst_at = 0.0, 0.0, 0
    c = x.channels
    for i, (xi, ri, oi) in enumerate(zip(x.samples, ref.samples, out.samples)):
        h = x.samples[i - c] if i >= c else 0.0
        bound = 2.0 ** -24 * (abs(oi) + 2 * abs(s) * abs(xi - h)) + 2.0 ** -25 + 2.0 ** -29
        error = abs(oi - ri)
        if error / bound > worst_ratio:
            worst_ratio, worst_error, worst_at = error / bound, error, i
    peak = max(abs(v) for v in ref.samples)
    print(f"strength {s:g}: {x.frames} frames x {c}, peak {peak:.3f}, largest difference "
          f"{worst_error:.3g} at sample {worst_at} ({worst_ratio:.2f} of its bound)")
    if peak >= 1.0:
        fail("sox's output reached full scale and may have clipped")
    if worst_ratio > 1.0:
        fail(f"sample {worst_at} differs by {worst_error:.3g}, more than its bound")


if __name__ == "__main__":
    main(sys.argv)
