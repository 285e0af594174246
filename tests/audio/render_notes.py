#!/usr/bin/env python3
"""Renders single notes from a General MIDI soundfont into small WAV files for the pitch
detector's tests: render_notes.py SOUNDFONT OUTDIR PROGRAM:NOTE ...
Each note is held for one second; the file is OUTDIR/PROGRAM_NOTE.wav, 16-bit at 44.1 kHz."""
import os
import struct
import subprocess
import sys


def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def midi_file(program, note):
    events = (bytes([0x00, 0xC0, program]) + bytes([0x00, 0x90, note, 100]) +
              var(960) + bytes([0x80, note, 0]) + bytes([0x00, 0xFF, 0x2F, 0x00]))
    head = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)  # 480 ticks a beat at 120 bpm: 1 s is 960 ticks
    return head + b"MTrk" + struct.pack(">I", len(events)) + events


def main():
    soundfont, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    for fixture in sys.argv[3:]:
        program, note = (int(x) for x in fixture.split(":"))
        mid = os.path.join(outdir, f"{program}_{note}.mid")
        wav = os.path.join(outdir, f"{program}_{note}.wav")
        with open(mid, "wb") as f:
            f.write(midi_file(program, note))
        subprocess.run(["fluidsynth", "-q", "-n", "-i", "-a", "file", "-g", "1.0", "-r", "44100", "-T", "wav",
                        "-O", "s16", "-F", wav, soundfont, mid], check=True, stdout=subprocess.DEVNULL)
        os.remove(mid)


if __name__ == "__main__":
    main()
