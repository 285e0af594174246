// 16 USB outputs: with an 18-channel gadget, the stock gadget plays all 18 channels and the
// stock's global set of output buffers grows from 2 to 10 stereo buffers (USB pairs 1 to 8).
#pragma once
#include "core/common.h"

// Once: decides the switch (BRAKMOD_USB16, else the setting and an 18-channel gadget) and,
// when on, hooks the stock gadget's construction (the device only).
void usb16_init(uintptr_t base, int debug);
// 10 once the output set was widened, else 0.
BKN_EXPORT int usb16_outs();
// Widens the stock global output-buffer set; called when the stock builds it.
BKN_EXPORT void usb16_global_ob(void* set);

// The decision, apart from the device: the gadget's playback channel count from its p_chmask
// file, and the switch from the environment value (null when unset), the setting and that count.
int usb16_gadget_channels(const char* chmask_path);
bool usb16_switch(const char* env, int setting_on, int channels);
// Before the stock gadget is built: its configuration's playback count becomes the gadget's.
void usb16_gadget_config(void* config, int channels);
// The debug line of the widened set's peaks ("usb16: count=N peaks I:L/R..."); false before
// the set is widened.
bool usb16_peaks_line(char* out, size_t size);
// The switch and the stock's resize function (tests; usb16_init on the device).
void usb16_use(bool on, void (*resize)(void* set, int frames));

// The developer route: track `index` (kind 0), submix `index` (kind 1) or pad `pad` of track
// `index` (kind 2) to output pair `pair`, mode 0 stereo, 1 left, 2 right. Checked here, written
// on the stock UI thread.
BKN_EXPORT void usb16_debug_route(int kind, int index, int pad, int pair, int mode) BKN_WEAK;
// The stock's route writer and the submix programs (usb16_init and the wiring; tests).
void usb16_route_use(void (*set_route)(uintptr_t cell, const void* record), uintptr_t (*submix_program)(int index));
// The submix programs alone (the wiring, after usb16_init gave the stock's writer).
void usb16_submixes(uintptr_t (*submix_program)(int index));
