// The effect detail panel's arithmetic and texts, apart from its drawing (padmix_panel.cpp).
#pragma once
#include <cstddef>

// Power gain of a filter type text ("LP2", "LP4_HP2" ...) at w = f / fc with the filter's Q;
// 1 for "", -1 for an unknown letter pair (not valid). The walk stops at a malformed section.
double padmix_filter_gain(const char* type, double w, double q);
// A cutoff text's frequency: a number, optional spaces, then nothing, "Hz" or "kHz". 0 when it
// is none of those or not above 0.
double padmix_cutoff_hz(const char* text);
// The gain-reduction readout of a reduction in dB: "GR -12", "GR -2.5", "GR 0.0".
void padmix_gr_text(double reduction, char* out, size_t n);
// The title within `limit` pixels (its width + 15): its middle replaced by "..", a last word
// beginning with "+" or reading "(Bypass)" kept whole.
void padmix_title_fit(const char* title, int limit, int size, char* out, size_t n);
