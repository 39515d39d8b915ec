#!/usr/bin/env python3
"""Checks the JSON of trelvo-host analyze against results known exactly, computed here apart from
the analyzer. Prints the accuracy reached; exits 1 on the first check that fails.

  analyze_check.py strength JSON PERCENT     the first-order filter y[n] = (1+s)x[n] - s x[n-1]
  analyze_check.py delay JSON                latency measured = reported at every block, flat, group delay = latency
  analyze_check.py soft-clip JSON DBFS...    THD+N of y = tanh(x) at 997 Hz, from one whole period
  analyze_check.py false-latency JSON FRAMES the reported and the measured latency both given
  analyze_check.py null JSON LIMIT_DB        the null depth of --against below LIMIT_DB
"""
import array
import cmath
import json
import math
import sys


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wrapped(degrees):
    return (degrees + 180.0) % 360.0 - 180.0


def strength(a, percent):
    s = percent / 100.0
    rate = a["rate"]
    points = a["response"]
    if len(points) < 12 * math.log2(0.45 * rate / 20.0):
        fail(f"{len(points)} points: fewer than 12 an octave")
    if abs(points[0]["hz"] - 20.0) > 1e-6 or abs(points[-1]["hz"] - 0.45 * rate) > 1e-6:
        fail(f"the response runs from {points[0]['hz']} to {points[-1]['hz']} Hz")
    worst_db = worst_deg = 0.0
    for p in points:
        w = 2.0 * math.pi * p["hz"] / rate
        h = (1.0 + s) - s * cmath.exp(-1j * w)
        if abs(h) == 0.0:
            continue
        db = 20.0 * math.log10(abs(h))
        deg = math.degrees(cmath.phase(h))
        e_db, e_deg = abs(p["db"] - db), abs(wrapped(p["degrees"] - deg))
        if s == 0.0 or abs(h) > 1e-6:
            worst_db, worst_deg = max(worst_db, e_db), max(worst_deg, e_deg)
        if e_db > 0.01 or e_deg > 0.1:
            fail(f"strength {percent} % at {p['hz']:.2f} Hz: {p['db']:.5f} dB {p['degrees']:.4f} deg, "
                 f"exactly {db:.5f} dB {deg:.4f} deg")
    print(f"strength {percent:4d} %: {len(points)} points, largest error {worst_db:.2e} dB, {worst_deg:.2e} degrees")


def delay(a):
    for b in a["latency"]["by_block"]:
        if b["measured"] is None or b["measured"] != b["reported"] or b["reported"] != b["block"]:
            fail(f"blocks of {b['block']}: reported {b['reported']}, measured {b['measured']}")
    latency = a["latency"]["measured"]
    worst_db = max(abs(p["db"]) for p in a["response"])
    worst_gd = max(abs(p["group_delay_frames"] - latency) for p in a["response"])
    if worst_db > 1e-3:
        fail(f"blocks of {a['block']}: magnitude off flat by {worst_db} dB")
    if worst_gd > 1e-3:
        fail(f"blocks of {a['block']}: group delay off the latency {latency} by {worst_gd} frames")
    blocks = ", ".join(str(b["block"]) for b in a["latency"]["by_block"])
    print(f"delay in blocks of {a['block']}: latency measured = reported at {blocks}; "
          f"flat within {worst_db:.1e} dB, group delay within {worst_gd:.1e} frames of {latency}")


def thd_n_apart(dbfs, rate):
    """THD+N of tanh over one whole period of the sampled 997 Hz tone (gcd(997, rate) = 1: `rate`
    samples): the tone's power from its DFT bin, everything else (aliased harmonics included) the
    rest."""
    n = rate
    amplitude = 10.0 ** (dbfs / 20.0)
    x = array.array("f", (amplitude * math.sin(2.0 * math.pi * 997.0 * k / rate) for k in range(n)))
    y = array.array("f", (math.tanh(v) for v in x))
    total = sum(v * v for v in y) / n
    re = sum(v * math.cos(2.0 * math.pi * 997.0 * k / rate) for k, v in enumerate(y)) * 2.0 / n
    im = sum(v * math.sin(2.0 * math.pi * 997.0 * k / rate) for k, v in enumerate(y)) * 2.0 / n
    tone = (re * re + im * im) / 2.0
    return 10.0 * math.log10((total - tone) / total)


def soft_clip(a, levels):
    measured = {p["dbfs"]: p["thd_n_db"] for p in a["thd"]}
    for dbfs in levels:
        if dbfs not in measured:
            fail(f"no THD+N at {dbfs} dBFS")
        apart = thd_n_apart(dbfs, a["rate"])
        if abs(measured[dbfs] - apart) > 0.5:
            fail(f"THD+N at {dbfs} dBFS: measured {measured[dbfs]:.3f} dB, computed apart {apart:.3f} dB")
        print(f"soft clip at {dbfs:+4.0f} dBFS: THD+N measured {measured[dbfs]:.3f} dB, computed apart {apart:.3f} dB "
              f"({abs(measured[dbfs] - apart):.1e} dB apart)")


def false_latency(a, frames):
    l = a["latency"]
    if l["reported"] != frames or l["measured"] != 0:
        fail(f"latency reported {l['reported']}, measured {l['measured']}")
    if not any(f"reports a latency of {frames} frames" in f and "0 frames late" in f for f in a["findings"]):
        fail(f"no finding with both figures: {a['findings']}")
    print(f"false latency: reported {l['reported']}, measured {l['measured']}, named in the findings")


def null(a, limit):
    depth = a["against"]["null_db"]
    if depth is None or depth >= limit:
        fail(f"null depth {depth} dB, not below {limit} dB")
    print(f"null depth against {a['against']['effect']}: {depth:.1f} dB")


def main():
    kind, path = sys.argv[1], sys.argv[2]
    a = json.load(open(path))
    if kind == "strength":
        strength(a, int(sys.argv[3]))
    elif kind == "delay":
        delay(a)
    elif kind == "soft-clip":
        soft_clip(a, [float(v) for v in sys.argv[3:]])
    elif kind == "false-latency":
        false_latency(a, int(sys.argv[3]))
    elif kind == "null":
        null(a, float(sys.argv[3]))
    else:
        fail(f"unknown check {kind}")


main()
