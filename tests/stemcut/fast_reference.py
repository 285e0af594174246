#!/usr/bin/env python3
"""The fast path's network, computed here in double precision with numpy straight from its
description, against the program's stems: small random weights in the "SPH4" layout, one
block of a mixture of tones and noise, PICK VDBO. Every output sample must match to within one
step of the dither, whose generator is reproduced here.

Usage: fast_reference.py STEMCUT
"""
import ctypes
import os
import subprocess
import sys
import tempfile

import numpy as np

CHANNELS = [(2, 16), (16, 32), (32, 64), (64, 128), (128, 256), (256, 512),
            (512, 256), (512, 128), (256, 64), (128, 32), (64, 16), (32, 1)]
MODEL_VALUES = 9823749
HOP, N_FFT, BINS, BLOCK = 1024, 4096, 1024, 512


def random_model(rng):
    """One model's values in file order, and the same values as layers (weights, bias,
    scale, shift), read back after rounding to half precision."""
    parts = []
    for k, (cin, cout) in enumerate(CHANNELS):
        # inputs of the first layer are magnitudes of a few hundred; the rest stay near one
        gain = 0.1 if k == 0 else 1.5
        parts.append(rng.normal(0, gain / np.sqrt(25 * cin), 25 * cin * cout))
        parts.append(rng.normal(0, 0.1, cout))           # bias
        parts.append(rng.uniform(0.5, 1.5, cout))        # scale
        parts.append(rng.normal(0, 0.1, cout))           # shift
    parts.append(rng.normal(0, 0.7, 32))                 # head weights
    parts.append(rng.normal(0, 0.3, 2))                  # head bias
    values = np.concatenate(parts).astype(np.float16)
    assert values.size == MODEL_VALUES
    v = values.astype(np.float64)
    layers, at = [], 0
    for k, (cin, cout) in enumerate(CHANNELS):
        w = v[at:at + 25 * cin * cout]
        at += 25 * cin * cout
        # encoder: [row][column][in][out]; decoder: [row][column][out][in]
        w = w.reshape(5, 5, cin, cout) if k < 6 else w.reshape(5, 5, cout, cin).transpose(0, 1, 3, 2)
        layers.append((w, v[at:at + cout], v[at + cout:at + 2 * cout], v[at + 2 * cout:at + 3 * cout]))
        at += 3 * cout
    head = (v[at:at + 32].reshape(4, 4, 1, 2), v[at + 32:at + 34])
    return values, layers, head


def keep_normal_priority(pid):
    """The program asks for the idle scheduling class and idle disk time, which a busy machine
    never grants: what it computes is checked at normal priority."""
    try:
        tids = [int(t) for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return
    ioprio_set, ioprio_get = 251, 252   # x86_64 system call numbers
    libc = ctypes.CDLL(None, use_errno=True)
    for tid in tids:
        try:
            if os.sched_getscheduler(tid) == os.SCHED_IDLE:
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
        except OSError:
            pass
        if libc.syscall(ioprio_get, 1, tid) >> 13 == 3:
            libc.syscall(ioprio_set, 1, tid, (2 << 13) | 4)


def elu(x):
    return np.where(x > 0, x, np.expm1(np.minimum(x, 0)))


def conv_stride2(x, w, bias):
    """5x5, stride 2; output (r, c) reads rows 2r-1..2r+3 and columns 2c-1..2c+3, zero outside."""
    h, wd, _ = x.shape
    xp = np.pad(x, ((1, 2), (1, 2), (0, 0)))
    out = np.zeros((h // 2, wd // 2, w.shape[3])) + bias
    for kr in range(5):
        for kc in range(5):
            out += xp[kr:kr + h:2, kc:kc + wd:2, :] @ w[kr, kc]
    return out


def transposed_stride2(x, w, bias):
    """5x5, stride 2; input (i, j) with tap (kr, kc) adds into output (2i+kr-1, 2j+kc-1)."""
    h, wd, _ = x.shape
    out = np.zeros((2 * h + 4, 2 * wd + 4, w.shape[3]))   # one row and column before, three after
    for kr in range(5):
        for kc in range(5):
            out[kr:kr + 2 * h:2, kc:kc + 2 * wd:2, :] += x @ w[kr, kc]
    return out[1:2 * h + 1, 1:2 * wd + 1, :] + bias


def head_masks(x, w, bias):
    """4x4 taps two apart: output (r, c) reads rows r-3, r-1, r+1, r+3 and the same columns."""
    h, wd, _ = x.shape
    xp = np.pad(x, ((3, 3), (3, 3), (0, 0)))
    out = np.zeros((h, wd, 2)) + bias
    for a in range(4):
        for b in range(4):
            out += xp[2 * a:2 * a + h, 2 * b:2 * b + wd, :] @ w[a, b]
    return 1 / (1 + np.exp(-out))


def network(layers, head, mags):
    skips, x = [], mags
    for k in range(6):
        w, bias, scale, shift = layers[k]
        raw = conv_stride2(x, w, bias)
        skips.append(raw)
        x = elu(raw * scale + shift)
    x = skips[5]
    for k in range(6, 12):
        w, bias, scale, shift = layers[k]
        y = elu(transposed_stride2(x, w, bias)) * scale + shift
        x = np.concatenate([skips[10 - k], y], axis=2) if k < 11 else y
    return mags * head_masks(x, *head)


def stft(signal, frames):
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    padded = np.concatenate([np.zeros((N_FFT, 2)), signal, np.zeros((N_FFT, 2))])
    spectra = np.zeros((BLOCK, 2, N_FFT // 2 + 1), complex)
    for f in range(frames):
        # frame f covers input samples 1024 f - 4096 .. 1024 f - 1
        segment = padded[HOP * f:HOP * f + N_FFT] * window[:, None]
        spectra[f] = np.fft.rfft(segment, axis=0).T
    return spectra, window


def dithered(values, state):
    out = np.empty(values.size, np.int64)
    for i, x in enumerate(values):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        r1 = state >> 8
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        r2 = state >> 8
        out[i] = min(32767, max(-32768, int(np.rint(x * 32767 + (r1 - r2) * 2.0 ** -24))))
    return out, state


def main():
    stemcut = sys.argv[1]
    rng = np.random.default_rng(2024)
    frames = 3 * 44100
    t = np.arange(frames) / 44100
    signal = np.stack([0.3 * np.sin(2 * np.pi * 220 * t) + 0.2 * np.sin(2 * np.pi * 3100 * t),
                       0.25 * np.sin(2 * np.pi * 660 * t + 1) + 0.15 * np.sin(2 * np.pi * 9000 * t)], 1)
    signal += rng.normal(0, 0.05, signal.shape)
    signal = signal.astype(np.float32)
    models = [random_model(rng) for _ in range(4)]

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "w.bin"), "wb") as f:
            f.write(b"SPH4")
            for values, _, _ in models:
                f.write(values.astype("<f2").tobytes())
        data = signal.astype("<f4").tobytes()
        with open(os.path.join(work, "in.wav"), "wb") as f:
            f.write(b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " +
                    (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (2).to_bytes(2, "little") +
                    (44100).to_bytes(4, "little") + (44100 * 8).to_bytes(4, "little") +
                    (8).to_bytes(2, "little") + (32).to_bytes(2, "little") + b"data" +
                    len(data).to_bytes(4, "little") + data)
        with open(os.path.join(work, "stderr"), "w+") as err:
            run = subprocess.Popen([stemcut, "fast", os.path.join(work, "w.bin"), os.path.join(work, "in.wav"),
                                    work, "r", "VDBO"], env={"STEMCUT_THREADS": "4", "PATH": "/usr/bin:/bin"},
                                   stdout=subprocess.DEVNULL, stderr=err)
            while True:
                try:
                    run.wait(timeout=0.02)
                    break
                except subprocess.TimeoutExpired:
                    keep_normal_priority(run.pid)
            err.seek(0)
            if run.returncode != 0:
                sys.exit(f"stemcut failed: {err.read()}")
        outputs = []
        for word in ("Vox", "Drms", "Bass", "Othr"):
            with open(os.path.join(work, f"r-{word}.wav"), "rb") as f:
                outputs.append(np.frombuffer(f.read()[44:], "<i2").astype(np.int64))

    stft_frames = (frames + 5119) // HOP
    assert stft_frames <= BLOCK
    spectra, window = stft(signal.astype(np.float64), stft_frames)
    mags = np.abs(spectra[:, :, :BINS]).transpose(0, 2, 1)           # [frame][bin][channel]
    stems = [network(layers, head, mags) for _, layers, head in models]
    power = [s ** 2 for s in stems]
    total = power[0] + 1e-10 + power[1] + power[2] + power[3]

    state, worst, differing = 22222, 0, 0
    for o in range(4):
        mask = (power[o] + 2.5e-11) / total                            # [frame][bin][channel]
        spread = mask[:stft_frames].std()
        if spread < 0.05:
            sys.exit(f"output {o}: masks hardly vary ({spread:.3f}); the test would prove little")
        high = mask[:, 768:BINS, :].mean(axis=1, keepdims=True)
        full = np.concatenate([mask, np.repeat(high, N_FFT // 2 + 1 - BINS, axis=1)], axis=1)
        ola = np.zeros(((BLOCK + 4) * HOP, 2))
        for f in range(stft_frames):
            x = spectra[f] * full[f].T
            x[:, 0] = x[:, 0].real
            x[:, -1] = x[:, -1].real
            time = np.fft.irfft(x, N_FFT, axis=1).T * N_FFT          # unnormalised inverse
            ola[HOP * f:HOP * f + N_FFT] += window[:, None] * time / 6144
        want, state = dithered(ola[N_FFT:N_FFT + frames].reshape(-1), state)
        got = outputs[o]
        if got.size != want.size:
            sys.exit(f"output {o}: {got.size} values, want {want.size}")
        diff = np.abs(got - want)
        worst = max(worst, int(diff.max()))
        differing += int((diff > 0).sum())
        print(f"output {o}: mask spread {spread:.3f}, largest difference {diff.max()}, "
              f"{(diff > 0).mean():.4%} of values differ")
    if worst > 1 or differing > 0.01 * 4 * frames * 2:
        sys.exit("the program's stems differ from the reference beyond the dither")
    print("the program's stems match the reference")


if __name__ == "__main__":
    main()
