#!/usr/bin/env python3
"""Writes the seed corpora of trelvo-host's parser targets: fuzz/corpus/wav_header,
preset_text and guid_text. Run it again after changing it; the files it writes are committed.
Files named regression-* (inputs a campaign found) and grown-* (a campaign's corpus, merged) are
kept by hand: it leaves them alone.

WAV seeds: every encoding, every chunk kind the walk knows (fmt plain, with cbSize and
WAVE_FORMAT_EXTENSIBLE, fact, JUNK, LIST, ds64, data, an unknown one), odd chunks with and
without their pad byte, the size fields 0, 0x7FFFF000 and 0xFFFFFFFF in the RIFF header, a
chunk and the data chunk, RF64 and BW64, and two files cut at every header boundary."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SUBFORMAT_TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, body, size=None, pad=True):
    out = cid + struct.pack("<I", len(body) if size is None else size) + body
    return out + (b"\0" if pad and len(body) % 2 else b"")


def fmt(tag, channels, rate, bits, extra=b""):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra


def extensible(sub, channels, rate, bits, mask):
    return fmt(0xFFFE, channels, rate, bits, struct.pack("<HHII", 22, bits, mask, sub) + SUBFORMAT_TAIL)


def riff(*chunks, size=None, magic=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return magic + struct.pack("<I", len(body) if size is None else size) + body


def ds64(riff_size, data_size, frames, table=b""):
    return chunk(b"ds64", struct.pack("<QQQI", riff_size, data_size, frames, len(table) // 12) + table)


def wav_seeds():
    pcm16 = fmt(1, 2, 44100, 16)
    frames = bytes(range(16))
    s = {}
    s["pcm16-stereo"] = riff(chunk(b"fmt ", pcm16), chunk(b"data", frames))
    s["pcm8-mono-odd-data"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 8)), chunk(b"data", b"\x80\x81\x82"))
    s["pcm8-odd-data-no-pad"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 8)), chunk(b"data", b"\x80\x81\x82", pad=False))
    s["pcm24-6ch-extensible"] = riff(chunk(b"fmt ", extensible(1, 6, 48000, 24, 0x60F)), chunk(b"data", bytes(18)))
    s["pcm32-fmt18"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 32, b"\0\0")), chunk(b"data", bytes(8)))
    s["float32-fact"] = riff(chunk(b"fmt ", fmt(3, 1, 8000, 32, b"\0\0")), chunk(b"fact", struct.pack("<I", 2)),
                             chunk(b"data", bytes(8)))
    s["float64-extensible-mask0"] = riff(chunk(b"fmt ", extensible(3, 2, 96000, 64, 0)), chunk(b"data", bytes(16)))
    s["extensible-mask-too-many-bits"] = riff(chunk(b"fmt ", extensible(1, 2, 44100, 16, 7)), chunk(b"data", frames))
    s["fmt-odd-size-with-pad"] = riff(chunk(b"fmt ", pcm16 + b"\x01"), chunk(b"data", frames))
    s["fmt-50-bytes"] = riff(chunk(b"fmt ", extensible(1, 2, 44100, 16, 3) + bytes(10)), chunk(b"data", frames))
    s["junk-list-unknown-chunks"] = riff(chunk(b"JUNK", bytes(28)), chunk(b"LIST", b"INFOabc"),
                                         chunk(b"fmt ", pcm16), chunk(b"bext", bytes(5)), chunk(b"data", frames))
    s["list-odd-no-pad"] = riff(chunk(b"fmt ", pcm16), chunk(b"LIST", b"abc", pad=False), chunk(b"data", frames))
    s["two-fmt"] = riff(chunk(b"fmt ", pcm16), chunk(b"fmt ", pcm16), chunk(b"data", frames))
    s["data-before-fmt"] = riff(chunk(b"data", frames), chunk(b"fmt ", pcm16))
    s["adpcm"] = riff(chunk(b"fmt ", fmt(2, 2, 44100, 4)), chunk(b"data", frames))
    for size in (0, 0x7FFFF000, 0xFFFFFFFF):
        s["riff-size-%x" % size] = riff(chunk(b"fmt ", pcm16), chunk(b"data", frames), size=size)
        s["data-size-%x" % size] = riff(chunk(b"fmt ", pcm16), b"data" + struct.pack("<I", size) + frames,
                                        size=size if size else None)
        s["list-size-%x" % size] = riff(chunk(b"fmt ", pcm16), b"LIST" + struct.pack("<I", size) + b"abcd",
                                        chunk(b"data", frames))
    # The writer's stream header: 0x7FFFF000 in the data size, the RIFF size counted from it.
    s["stream-header"] = riff(chunk(b"JUNK", bytes(28)), chunk(b"fmt ", pcm16),
                              b"data" + struct.pack("<I", 0x7FFFF000) + frames, size=0x7FFFF000 + 72)
    rf64_body = chunk(b"fmt ", pcm16) + b"data" + struct.pack("<I", 0xFFFFFFFF) + frames
    for magic in (b"RF64", b"BW64"):
        s[magic.decode().lower()] = riff(ds64(4 + 36 + len(rf64_body), 16, 4), rf64_body, size=0xFFFFFFFF, magic=magic)
    s["rf64-ds64-table-odd"] = riff(chunk(b"ds64", struct.pack("<QQQI", 100, 16, 4, 1) + b"fact" + bytes(9)),
                                    rf64_body, size=0xFFFFFFFF, magic=b"RF64")
    # Sizes near 2^64, which wrap a sum with the position.
    s["rf64-data-huge"] = riff(ds64(4 + 36 + len(rf64_body), 0xFFFFFFFFFFFFFFF0, 4), rf64_body, size=0xFFFFFFFF,
                               magic=b"RF64")
    s["rf64-riff-huge"] = riff(ds64(0xFFFFFFFFFFFFFFF8, 16, 4), rf64_body, size=0xFFFFFFFF, magic=b"RF64")
    s["rf64-ds64-size-huge"] = riff(b"ds64" + struct.pack("<IQQQ", 0xFFFFFFFF, 100, 16, 4), rf64_body,
                                    size=0xFFFFFFFF, magic=b"RF64")
    s["rf64-without-ds64"] = riff(chunk(b"fmt ", pcm16), chunk(b"data", frames), magic=b"RF64")
    s["rf64-data-size-known"] = riff(ds64(100, 0, 0), chunk(b"fmt ", pcm16), chunk(b"data", frames), magic=b"RF64")

    # Cut at every header boundary: the RIFF header's fields, each chunk's id, size and body.
    for name, whole in (("cut-riff", s["junk-list-unknown-chunks"]), ("cut-rf64", s["rf64"]),
                        ("cut-extensible", riff(chunk(b"fmt ", extensible(3, 2, 8000, 32, 3)),
                                                chunk(b"fact", struct.pack("<I", 4)), chunk(b"data", bytes(32))))):
        cuts = {0, 4, 8, 12}
        at = 12
        while at + 8 <= len(whole):
            size = struct.unpack_from("<I", whole, at + 4)[0]
            if whole[at:at + 4] == b"data" or size > len(whole):
                size = len(whole) - at - 8
            cuts |= {at + 4, at + 8, at + 8 + size - 1, at + 8 + size}
            at += 8 + size + (size & 1)
        for cut in sorted(c for c in cuts if 0 < c < len(whole)):
            s["%s-%03d" % (name, cut)] = whole[:cut]
    return s


def preset_seeds():
    strength, other = b"\x01", b"\x00"
    texts = [b"150%", b"100", b"-5%", b"+7", b"0%", b"2147483647%", b"-2147483648", b"2147483648%",
             b"99999999999999999999", b" 5%", b"5 %", b"%", b"", b"abc", b"1e3", b"0x10",
             b"hex:", b"hex:64000000", b"hex:64 00:00 00", b"hex:6", b"hex:6 4", b"hex:zz", b"HEX:64", b"hex::: "]
    s = {}
    for i, text in enumerate(texts):
        s["strength-%02d" % i] = strength + text
        s["other-%02d" % i] = other + text
    return s


def guid_seeds():
    g = b"7F6BAF16-1B65-40A4-0999-7360A753736F"
    return {
        "braced": b"{" + g + b"}",
        "bare": g,
        "lower": g.lower(),
        "dash-moved": g[:8] + b"0" + b"-" + g[10:],
        "one-short": g[:-1],
        "braces-unbalanced": b"{" + g + b")",
        "not-hex": g[:3] + b"G" + g[4:],
        "last-not-hex": g[:-1] + b"x",  # refused after the first fields were read: the GUID unchanged
        "empty": b"",
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("wav_header", wav_seeds())
    write("preset_text", preset_seeds())
    write("guid_text", guid_seeds())
