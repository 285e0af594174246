#!/usr/bin/python3
"""Writes small models with the high path's input/output contract into OUTDIR.

With a segment length L as second argument it writes only shares_L.onnx (the benchmark's).

The good models compute known functions: for source s (drums, bass, other, vocals) the
spectral output is SPECTRAL[s] times the input spectrogram and the time output is
TIME[s] times the input waveform. The others break one rule of the geometry each.
"""
import os
import sys

from onnx import TensorProto, checker, helper, save

SPECTRAL = [0.10, 0.20, 0.05, 0.15]
TIME = [0.05, 0.10, 0.20, 0.15]


def frames_of(length):
    return (length + 1023) // 1024


def tensor(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def constant(name, shape, values):
    return helper.make_tensor(name, TensorProto.FLOAT, shape, values)


def model(inputs, outputs, nodes, initializers=()):
    graph = helper.make_graph(nodes, "core", inputs, outputs, list(initializers))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    m.ir_version = 8
    checker.check_model(m)
    return m


def shares(length, spectral, time, spectral_frames=None):
    """wave [1,2,L] and spectrum [1,4,2048,T] in; per-source shares of them out."""
    t = frames_of(length)
    out_t = spectral_frames if spectral_frames is not None else t
    nodes = [helper.make_node("Mul", ["spectrum", "spectral_share"], ["spectral"]),
             helper.make_node("Mul", ["wave", "time_share"], ["time"])]
    inits = [constant("spectral_share", [1, 4, 1, 1, 1], spectral),
             constant("time_share", [1, 4, 1, 1], time)]
    if out_t != t:
        nodes[0] = helper.make_node("Slice", ["spectrum_scaled", "starts", "ends", "axes"],
                                    ["spectral"])
        nodes.insert(0, helper.make_node("Mul", ["spectrum", "spectral_share"], ["spectrum_scaled"]))
        inits += [helper.make_tensor(n, TensorProto.INT64, [1], [v])
                  for n, v in (("starts", 0), ("ends", out_t), ("axes", 4))]
    return model([tensor("wave", [1, 2, length]), tensor("spectrum", [1, 4, 2048, t])],
                 [tensor("spectral", [1, 4, 4, 2048, out_t]), tensor("time", [1, 4, 2, length])],
                 nodes, inits)


def passthrough(input_shapes, output_count=2):
    """Loads, never meant to run: inputs of the given shapes, outputs copied from input 0."""
    inputs = [tensor(f"in{i}", s) for i, s in enumerate(input_shapes)]
    outputs = [tensor(f"out{i}", input_shapes[0]) for i in range(output_count)]
    nodes = [helper.make_node("Identity", ["in0"], [f"out{i}"]) for i in range(output_count)]
    return model(inputs, outputs, nodes)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if len(sys.argv) > 2:
        length = int(sys.argv[2])
        save(shares(length, SPECTRAL, TIME), os.path.join(out, f"shares_{length}.onnx"))
        return
    models = {
        "shares_16384": shares(16384, SPECTRAL, TIME),
        "time_4096": shares(4096, [0.0] * 4, TIME),
        "bad_output_shape": shares(4096, SPECTRAL, TIME, spectral_frames=3),
        "three_inputs": passthrough([[1, 2, 4096], [1, 4, 2048, 4], [1]]),
        "one_output": passthrough([[1, 2, 4096], [1, 4, 2048, 4]], output_count=1),
        "segment_4095": passthrough([[1, 2, 4095], [1, 4, 2048, 4]]),
        "wrong_frames": passthrough([[1, 2, 4096], [1, 4, 2048, 5]]),
        "wave_rank_2": passthrough([[2, 4096], [1, 4, 2048, 4]]),
        "two_planes": passthrough([[1, 2, 4096], [1, 2, 2048, 4]]),
        "symbolic_length": passthrough([[1, 2, "L"], [1, 4, 2048, 4]]),
    }
    for name, m in models.items():
        save(m, os.path.join(out, name + ".onnx"))


if __name__ == "__main__":
    main()
