// The project the rest-value tests start from: two drum tracks loaded, with per-sequence mutes
// and the rest-value registry on.
#pragma once
#include "tests/device/device.h"

inline const char* const kRestReady = "wait-log context: PadBankControls";
inline const char* const kRestLoaded = "wait-log trkmute: perseq: on";
inline const char* const kRestOn = "wait-log autoseq: on";
// T1's volume set to 0.5, then ramped over the current sequence's first beat: 0.5 is its rest.
inline const char* const kVolumeHalf = "program-param 1 7 0.5";
inline const char* const kVolumeRamp = "mod-ramp 1 0 0 480 100 0";

inline device_options two_tracks() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/p.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  return opt;
}

// The steps after the project is loaded and the registry is on, then quit.
inline std::vector<std::string> rest_script(std::vector<std::string> steps) {
  // per-sequence mutes come on at a load only once the parameter writer is found
  std::vector<std::string> s = {kRestReady, kSetterFound, "project-load /data/p.xpj", kRestLoaded, kRestOn};
  s.insert(s.end(), steps.begin(), steps.end());
  s.push_back("quit");
  return s;
}
