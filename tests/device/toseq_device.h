// What the To Seq device tests share: the start-up lines they wait for, a project with one drum
// track, To Seq switched on in the settings file, and the notes of an `events` answer.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/device/device.h"

inline const char* const kToSeqInit = "wait-log tseq: init (To Seq on)";
inline const char* const kSettingsLoaded = "wait-log settings: loaded";
// The track's clip of sequence 1, made at once after the load: a take that needs no other edit
// would otherwise wait on the load's own fill of the clips, which a busy machine runs late.
inline const char* const kTrackClip = "clips 1";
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

// The tick the last finished take's recording began at (the `take` answer after it), -1 if none.
// The recording begins on the audio thread once the transport has moved, so past the tap's tick.
inline long take_start(const std::string& out) {
  size_t at = out.rfind("take state=0 pad=");
  if (at == std::string::npos || out.compare(at, 20, "take state=0 pad=-1 ") == 0) return -1;
  return std::atol(out.c_str() + out.find(" start=", at) + 7);
}

#ifdef DEVICE_STOCK_130
// That build's stand-in keeps the stock's own note of a take beside To Seq's, at the recording's
// start, as a single edit after the take's group: the newest undo step.
inline constexpr unsigned kStockTakeNotes = 1;
#else
inline constexpr unsigned kStockTakeNotes = 0;
#endif

// The `undo-name` answer right after a take of `pad` ("A01").
inline std::string take_undo_name(const std::string& pad) {
  return kStockTakeNotes ? "undo-name \"\"" : "undo-name \"To\xC2\xA0Seq\xC2\xA0" + pad + " \"";
}

// The note lines of the first "events 1 1" answer at or after `from` without the stock's own note
// of the last finished take, where that build keeps it.
inline std::string toseq_notes_of(const std::string& out, size_t from) {
  std::string notes = notes_of(out, from);
  if (!kStockTakeNotes) return notes;
  size_t at = notes.find("event " + std::to_string(take_start(out)) + " kind=3 flag=0 velocity=1 ");
  return at == std::string::npos ? notes : notes.erase(at, notes.find('\n', at) + 1 - at);
}
