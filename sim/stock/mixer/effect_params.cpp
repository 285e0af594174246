// What the stock's effects tell of their parameters: names, value texts and step counts. Most
// parameters are continuous; Delay's Sync has five steps, and Delay's Feedback keeps whole
// twentieths while reporting no steps, so a write smaller than a twentieth does not move it.
#include <climits>
#include <cmath>
#include <cstdio>

#include "sim/stock/mixer/effects.h"

namespace {

constexpr uint32_t kDelay = 0x41446c79u;                             // 'ADly'
constexpr uint32_t kLpFilter = 0x414c7066u, kHpFilter = 0x41487066u;  // 'ALpf', 'AHpf'
constexpr int kFilterFrequency = 12;
constexpr uint32_t kColorComp = 0x43434d50u, kColorCompOld = 0x43436d70u;  // 'CCMP', 'CCmp'
constexpr uint32_t kDucker = 0x41437654u, kDuckerInput = 0x41435654u;     // 'ACvT', 'ACVT'
constexpr int kDelayTime = 0, kDelayFeedback = 1, kDelayMix = 2, kDelaySync = 3;
constexpr int kSyncSteps = 5, kFeedbackKept = 20;
constexpr float kBusWidth = 0.13571428f;  // the Mother Ducker's bus parameter per bus
constexpr int kBuses = 8;

int nearest(float value, int steps) { return int(std::lround(double(value) * (steps - 1))); }

}  // namespace

const char* effect_param_name(uint32_t uid, int index) {
  static const char* delay[] = {"Time", "Feedback", "Mix", "Sync", "HP", "LP", "Width", "Ping"};
  static const char* comp[] = {"Threshold", "Ratio", "Attack", "Release", "Makeup", "Bypass", "Knee", "Mix"};
  if (index < 0 || index >= kEffectParams) return nullptr;
  if (uid == kDelay) return delay[index];
  if (uid == kColorComp || uid == kColorCompOld) return comp[index];
  return nullptr;
}

void effect_param_text(uint32_t uid, int index, float value, char* out, size_t n) {
  static const char* sync[kSyncSteps] = {"Off", "1/4", "1/8", "1/16", "1/32"};
  if (uid == kDelay && index == kDelayTime) {
    snprintf(out, n, "%d ms", int(std::lround(double(value) * 1000)));
  } else if (uid == kDelay && (index == kDelayFeedback || index == kDelayMix)) {
    snprintf(out, n, "%d%%", int(std::lround(double(value) * 100)));
  } else if (uid == kDelay && index == kDelaySync) {
    int step = nearest(value, kSyncSteps);
    snprintf(out, n, "%s", sync[step < 0 ? 0 : step >= kSyncSteps ? kSyncSteps - 1 : step]);
  } else if ((uid == kLpFilter || uid == kHpFilter) && index == kFilterFrequency) {
    double hz = 20 * std::pow(1000.0, double(value));  // 20 Hz to 20 kHz
    if (hz >= 1000) snprintf(out, n, "%.2f kHz", hz / 1000);
    else snprintf(out, n, "%.0f Hz", hz);
  } else if ((uid == kDucker || uid == kDuckerInput) && index == 0) {
    int bus = int(value / kBusWidth);
    snprintf(out, n, "Bus %d", (bus < 0 ? 0 : bus >= kBuses ? kBuses - 1 : bus) + 1);
  } else {
    snprintf(out, n, "%.2f", double(value));
  }
}

int effect_param_steps(uint32_t uid, int index) { return uid == kDelay && index == kDelaySync ? kSyncSteps : INT_MAX; }

float effect_param_kept(uint32_t uid, int index, float value) {
  if (uid != kDelay || index != kDelayFeedback) return value;
  return float(std::lround(double(value) * kFeedbackKept)) / float(kFeedbackKept);
}
