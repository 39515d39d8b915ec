#!/usr/bin/env bash
# Measures the magnitude response of the strength effect as the built DLL computes it: an
# impulse goes through trelvo-host at -50, 0, 100 and 200 %, a DFT of each output gives the
# response, gnuplot draws docs/strength-response.png.
#   scripts/plot-response.sh [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export BUILD_DIR=$build
png=${1:-$root/docs/strength-response.png}

"$root/scripts/install-deps.sh"
mkdir -p "$build"
if ! ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >"$build/plot-build.log" 2>&1; then
  tail -n 40 "$build/plot-build.log" >&2
  exit 1
fi
. "$root/scripts/wine-session.sh"
zelkin_wine_start "$build/win32"

bin="$build/win32/bin"
host() { "$build/win32/wine-run.sh" "$bin/trelvo-host.exe" "$@" </dev/null; }
work=$(mktemp -d "${TMPDIR:-/tmp}/strength-response.XXXXXX")
trap 'rm -rf "$work"; zelkin_wine_stop' EXIT

rate=48000
frames=4096
strength='{7F6BAF16-1B65-40A4-0999-7360A753736F}'
host generate "$work/impulse.wav" --signal impulse --frames "$frames" --rate "$rate" --channels 1 --amplitude 1
percents=(-50 0 100 200)
for p in "${percents[@]}"; do
  host process "$bin/dsp_zelkin.dll" "$work/impulse.wav" "$work/response$p.wav" --effect "$strength" --preset "$p%" >/dev/null
done

# |DFT| of each response in dB, from 0 to half the rate. Only non-zero samples contribute to a
# DFT sum, so the sum runs over those.
python3 - "$work" "$rate" "${percents[@]}" >"$work/response.dat" <<'PY'
import array, cmath, math, struct, sys
work, rate, percents = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def samples(path):
    data = open(path, "rb").read()
    pos = 12
    while data[pos:pos + 4] != b"data":
        pos += 8 + struct.unpack_from("<I", data, pos + 4)[0]
    size = struct.unpack_from("<I", data, pos + 4)[0]
    a = array.array("f")
    a.frombytes(data[pos + 8:pos + 8 + size])
    return list(a)

responses = [samples(f"{work}/response{p}.wav") for p in percents]
n = len(responses[0])
sparse = [[(k, v) for k, v in enumerate(r) if v != 0.0] for r in responses]
print("# frequency/Hz " + " ".join(f"{p}%/dB" for p in percents))
for b in range(1, n // 2 + 1):
    w = -2j * math.pi * b / n
    row = [sum(v * cmath.exp(w * k) for k, v in s) for s in sparse]
    print(f"{b * rate / n:.3f} " + " ".join(f"{20 * math.log10(max(abs(z), 1e-6)):.4f}" for z in row))
for f in (1000, 10000, rate / 2):
    gains = [abs(sum(v * cmath.exp(-2j * math.pi * f / rate * k) for k, v in s)) for s in sparse]
    print(f"at {f:5.0f} Hz: " + ", ".join(f"{p} % " + (f"{20 * math.log10(g):+.2f} dB" if g > 1e-6 else "zero")
                                          for p, g in zip(percents, gains)), file=sys.stderr)
PY

mkdir -p "$(dirname "$png")"
gnuplot <<GP
set terminal pngcairo size 900,540 enhanced font "sans,11"
set output "$png"
set title "Zelkin DSP with presets: magnitude response measured from the built DLL (impulse, ${frames}-point DFT, ${rate} Hz)"
set logscale x
set xrange [20:$((rate / 2))]
set yrange [-30:16]
set xlabel "frequency / Hz"
set ylabel "gain / dB"
set grid xtics mxtics ytics
set key left top
plot "$work/response.dat" using 1:2 with lines lw 2 title "strength -50 %", \
     "" using 1:3 with lines lw 2 title "0 %", \
     "" using 1:4 with lines lw 2 title "100 % (default)", \
     "" using 1:5 with lines lw 2 title "200 %"
GP
echo "wrote $png"
