#!/usr/bin/env bash
# Seconds per segment of the high path with a generated model of the real export's geometry
# (L = 343,980, T = 336) that only scales its inputs: the program's own cost per segment (the
# transforms, the runtime calls, the stitching), not a model's.
# Usage: bench/high_bench.sh [STEMCUT]   (default: the optimised build's program, bench/README.md)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stemcut=${1:-$top/build/bench/stemcut/stemcut}
segment=343980
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$top/tests/stemcut/high_models.py" "$work" "$segment"
# 45 s (8 segments) and 7 s (1 segment) of two tones, 16-bit stereo at 44,100 Hz.
/usr/bin/python3 - "$work" <<'PY'
import math, struct, sys
for name, frames in (("long", 1984500), ("short", 308700)):
    data = bytearray()
    for i in range(frames):
        l = int(9000 * math.sin(2 * math.pi * 440 * i / 44100))
        r = int(7000 * math.sin(2 * math.pi * 1234.5 * i / 44100))
        data += struct.pack("<hh", l, r)
    head = (b"RIFF" + struct.pack("<I", len(data) + 36) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" +
            struct.pack("<I", len(data)))
    open(f"{sys.argv[1]}/{name}.wav", "wb").write(head + data)
PY

run() { # input name -> seconds
  local start=$EPOCHREALTIME
  STEMCUT_THREADS=${STEMCUT_THREADS:-3} "$stemcut" high "$work/shares_$segment.onnx" \
    "$work/$1.wav" "$work" out VDBO >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}
short=$(run short)
long=$(run long)
# The difference takes out start-up, reading and the session's creation.
awk -v s="$short" -v l="$long" -v L="$segment" 'BEGIN {
  printf "high path: 1 segment %.2f s, 8 segments %.2f s, %.3f s per segment (%.2f s of audio each)\n",
    s, l, (l - s) / 7, L * 0.75 / 44100 }'
# no goal: the figure is the program's own cost, for comparison between changes
awk -v s="$short" -v l="$long" 'BEGIN { printf "GOAL|stemcut high path, per segment|%.3f s|-|-\n", (l - s) / 7 }'
