// The fast path's network: one small U-Net per stem on a block of magnitude spectra, its
// layers read from the weights' values, its products through OpenBLAS.
#pragma once

constexpr int kUnetModels = 4;  // vocals, drums, bass, other: model i serves PICK bit 2^i
constexpr int kUnetLayers = 12;
constexpr long kUnetModelValues = 9823749;
constexpr int kUnetFrames = 512;  // STFT frames of a block
constexpr int kUnetBins = 1024;   // bins the networks see

struct unet_layer {
  const float* weights;
  const float* bias;
  const float* scale;
  const float* shift;
  int in_channels;
  int out_channels;
};

struct unet_model {
  unet_layer layers[kUnetLayers];
  const float* head_weights;
  const float* head_bias;
};

// Per thread: the buffers one network's run uses.
struct unet_workspace;

// The layers of the model whose kUnetModelValues values begin at start.
unet_model unet_model_at(const float* start);
unet_workspace* unet_workspace_new();
void unet_workspace_free(unet_workspace* ws);
// One model on one block: magnitudes and stem are [frame][bin][channel], 512 x 1,024 x 2; the
// stem is the magnitudes times the model's mask.
void unet_run(const unet_model& m, const float* magnitudes, float* stem, unet_workspace& ws);
