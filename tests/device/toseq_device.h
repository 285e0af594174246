// What the To Seq device tests share: the start-up lines they wait for, a project with one drum
// track, To Seq switched on in the settings file, and the notes of an `events` answer.
#pragma once
#include <fstream>
#include <string>

#include "tests/device/device.h"

inline const char* const kToSeqInit = "wait-log tseq: init (To Seq on)";
inline const char* const kSettingsLoaded = "wait-log settings: loaded";
inline const char* const kScreensFound = "wait-log context: 32 of 32 stock screens found";
inline const char* const kOneTrackProject = "printf 'vaz-project 1\\ntrack drum Track 1\\n' > /data/p.xpj";

// The device with these settings lines ("toseq=1\n" ...) on its card and the project in /data.
inline device_options toseq_settings(const std::string& lines) {
  std::string conf = test_dir() + "/brakmod.conf";
  std::ofstream(conf) << lines;
  device_options opt;
  opt.pre = {"cp " + shell_quote(conf) + " /media/VAZSD/brakmod.conf", kOneTrackProject};
  return opt;
}
inline device_options toseq_on() { return toseq_settings("toseq=1\n"); }

// The note lines of the first "events 1 1" answer at or after `from`.
inline std::string notes_of(const std::string& out, size_t from) {
  std::string notes;
  size_t at = out.find("events 1 1 count=", from), end = out.find("events end", at);
  for (size_t line = out.find("event ", at + 1); line < end; line = out.find("event ", line + 1))
    notes += out.substr(line, out.find('\n', line) - line) + "\n";
  return notes;
}
