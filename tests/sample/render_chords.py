#!/usr/bin/env python3
"""Renders I-IV-V-I chord progressions from a General MIDI soundfont for the key detection's
tests: render_chords.py SOUNDFONT OUTDIR. Each chord (piano, with its root an octave below) is held
for one second, the progression played twice; OUTDIR/NAME.wav is 16-bit stereo at 22,050 Hz."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audio"))
from render_notes import var  # noqa: E402  the MIDI variable-length number

# MIDI notes of each progression's chords.
PROGRESSIONS = {
    "c_major": [(60, 64, 67), (65, 69, 72), (67, 71, 74), (60, 64, 67)],
    "a_minor": [(57, 60, 64), (62, 65, 69), (64, 68, 71), (57, 60, 64)],
    "g_major": [(55, 59, 62), (60, 64, 67), (62, 66, 69), (55, 59, 62)],
}


def midi_file(chords):
    events = bytes([0x00, 0xC0, 0])
    for chord in chords * 2:
        notes = (chord[0] - 12,) + chord
        for i, note in enumerate(notes):
            events += bytes([0x00, 0x90, note, 90])
        for i, note in enumerate(notes):
            events += var(960 if i == 0 else 0) + bytes([0x80, note, 0])
    events += bytes([0x00, 0xFF, 0x2F, 0x00])
    head = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)  # 960 ticks: one second at 120 bpm
    return head + b"MTrk" + struct.pack(">I", len(events)) + events


def main():
    soundfont, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    for name, chords in PROGRESSIONS.items():
        mid = os.path.join(outdir, name + ".mid")
        with open(mid, "wb") as f:
            f.write(midi_file(chords))
        subprocess.run(["fluidsynth", "-q", "-n", "-i", "-a", "file", "-g", "1.0", "-r", "22050", "-T", "wav",
                        "-O", "s16", "-F", os.path.join(outdir, name + ".wav"), soundfont, mid], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(mid)


if __name__ == "__main__":
    main()
