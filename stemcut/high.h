// The high path: an exported separation model run through ONNX Runtime's C API.
#pragma once

// Appends frames stereo 16-bit frames to every open output; every failure is fatal.
void separate_high(const char* model_path, const float* samples, long frames, int threads);
