// The loading step of the stems over a stand-in project: each check's text in its order, the
// options record, the status and phase, and the chops and tempo given to every stem found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample/split/split_load.h"
#include "sample/split/split_state.h"
#include "tests/core/log_capture.h"

namespace {

// Runs the loading step once per table row against a project that exists only in memory, then
// compares the reported status with what was done. The loader's callbacks read and write one
// global record, w: a row prepares its case by changing a field, and the checks read loads, copies
// and tempo pins from the same place. The record, the release count and the shared split state
// have to be reset before each row's change, or results carry over.
constexpr uintptr_t kProgram = 0x100000, kNewProgram = 0x200000, kSource = 0x5000, kTrack = 0x700;

// Pads are the program plus 16 x (pad + 1); the tracks 0x700 + index; samples stand for themselves.
struct world {
  uintptr_t current;
  int in_use_pad;  // -1 none
  long avail, data;
  int tracks, limit;  // loads stop after `limit` files; -1 no new track
  float tempo;
  uintptr_t samples[2][128];
  bool had_options;
  newtrack_load_options options;
  int loads, copies;
  std::vector<float> pins;
} w;

int slot(uintptr_t program) { return program == kProgram ? 0 : program == kNewProgram ? 1 : -1; }
uintptr_t pad_instr(uintptr_t program, int pad) {
  return slot(program) >= 0 && pad >= 0 && pad < 128 ? program + 16 * uintptr_t(pad + 1) : 0;
}
// Undoes pad_instr: 0x100030 lies 0x30 past kProgram, and 0x30 / 16 - 1 = 2, so it is pad 2. An
// address outside both programs' pad ranges gives 0, no sample.
uintptr_t first_sample(uintptr_t instr) {
  for (uintptr_t program : {kProgram, kNewProgram})
    if (instr > program && instr <= program + 16 * 128) return w.samples[slot(program)][(instr - program) / 16 - 1];
  return 0;
}
int drum_tracks(uintptr_t tracks[16]) {
  for (int i = 0; i < w.tracks; i++) tracks[i] = kTrack + uintptr_t(i);
  return w.tracks;
}
uintptr_t track_program(uintptr_t track) {
  return track == kTrack ? kProgram : track == kTrack + 1 ? kNewProgram : 0x300000 + track;
}
int load_into(int program, const uint32_t* pads, int count, const newtrack_load_options* options) {
  w.loads++;
  w.had_options = options;
  if (options) w.options = *options;
  int n = w.limit >= 0 && w.limit < count ? w.limit : count;
  // Pads past the limit keep their old value, 0 on an empty pad, which is how a stem that did not
  // load looks to first_sample.
  for (int i = 0; i < n; i++) w.samples[program][pads[i]] = 0x9000 + uintptr_t(16 * program + i);
  return n;
}

split_loader loader() {
  split_loader s{};
  s.current_program = [] { return w.current; };
  s.pad_in_use = [](uintptr_t, int pad) { return int(pad == w.in_use_pad); };
  s.avail_mib = [] { return w.avail; };
  s.free_mib = [](const char*) { return w.data; };
  s.pad_instr = pad_instr;
  s.first_sample = first_sample;
  s.drum_tracks = drum_tracks;
  s.track_program = track_program;
  // Only the source has a tempo here, so a pin of 96 cannot have been read from a loaded stem.
  s.tempo_of = [](uintptr_t sample) { return sample == kSource ? w.tempo : 0.0f; };
  s.load_wavs = [](const char* const*, const uint32_t* pads, int count, const char*, const newtrack_load_options* o) {
    return load_into(0, pads, count, o);
  };
  s.load_wavs_new_track = [](const char* const*, const uint32_t* pads, int count, const char*, int after,
                             const newtrack_load_options* o) {
    // Fails before the track is added or a load is counted, so the "no new track" row expects 0
    // loads. The new track must be requested after track 0, the job's own.
    if (w.limit == -1 || after != 0) return -1;
    w.tracks++;
    return load_into(1, pads, count, o);
  };
  s.copy_chops = [](uintptr_t source, uintptr_t) { w.copies += source == kSource; };
  s.pin_tempo = [](uintptr_t, float bpm) { w.pins.push_back(bpm); };
  s.data_path = "/data";
  return s;
}

int releases;
split_stock stock() {
  split_stock s{};
  s.pool_release = [](uintptr_t) { releases++; };
  return s;
}

// Stems go to pads from 1 up in the job's program, as pad 0 holds the source, but from 0 in a new
// track's program. The test does not touch the job once it is handed over.
split_job* job(int outputs, int new_track) {
  auto* j = static_cast<split_job*>(calloc(1, sizeof(split_job)));
  j->sample = kSource;
  j->program = kProgram;
  j->outputs = outputs;
  for (int i = 0; i < 4; i++) j->pads[i] = new_track ? i : i + 1;
  j->new_track = new_track;
  j->track = 0;
  j->source_pad = 0;
  j->copy_fx = 1;
  j->data_need = 5;
  snprintf(j->sd_root, sizeof j->sd_root, "/nonexistent");
  for (int i = 0; i < 4; i++) snprintf(j->stem_paths[i], sizeof j->stem_paths[i], "/m/.split/S-%d.wav", i);
  return j;
}

// Several rows sit on the edge of a check: with data_need 5, 454 MiB on /data stops the job and
// 455 does not; 179 MiB of RAM stops it, but an unreadable -1 does not. The taken pad 2 is the
// last of the two targets, 1 and 2. With one of two files loaded, pad 1 still gets its chops and
// tempo and only pad 2 goes without.
TEST(SplitLoad, EachCheckAndOutcome) {
  struct row {
    const char* what;
    void (*change)();
    int outputs, new_track;
    const char* text;
    int phase, memory_low, loads, copies, pins;
    const char* log;
  } rows[] = {
      {"all loaded", [] {}, 2, 0, "2 stems loaded", kSplitDone, 0, 1, 2, 2, "split: stem tempo 96.00 (the source)\n"},
      {"one stem", [] {}, 1, 0, "1 stem loaded", kSplitDone, 0, 1, 1, 1, nullptr},
      {"another track", [] { w.current = 0x123450; }, 2, 0, "Track changed", kSplitMessage, 0, 0, 0, 0, nullptr},
      {"a pad taken", [] { w.in_use_pad = 2; }, 2, 0, "Pads are not empty", kSplitMessage, 0, 0, 0, 0, nullptr},
      {"RAM low", [] { w.avail = 179; }, 2, 0, "Stopped: memory low", kSplitMessage, 1, 0, 0, 0, nullptr},
      {"RAM unreadable", [] { w.avail = -1; }, 2, 0, "2 stems loaded", kSplitDone, 0, 1, 2, 2, nullptr},
      {"/data full", [] { w.data = 454; }, 2, 0, "Internal storage full: save to SD", kSplitMessage, 0, 0, 0, 0, nullptr},
      {"/data just enough", [] { w.data = 455; }, 2, 0, "2 stems loaded", kSplitDone, 0, 1, 2, 2, nullptr},
      {"one of two loaded", [] { w.limit = 1; }, 2, 0, "Not all stems loaded", kSplitMessage, 0, 1, 1, 1,
       "split: 1 stem pad(s) of program 0x100000 without their stem -- no chops, no tempo pin\n"},
      {"source replaced", [] { w.samples[0][0] = 0x4444; }, 2, 0, "2 stems loaded", kSplitDone, 0, 1, 2, 2,
       "split: source pad 0 changed -- stems on empty pads\n"},
      {"no tempo", [] { w.tempo = 0; }, 2, 0, "2 stems loaded", kSplitDone, 0, 1, 2, 0,
       "split: stem tempo 0.00 (the source): none, stock guesses\n"},
      {"new track", [] {}, 2, 1, "2 stems loaded", kSplitDone, 0, 1, 2, 2, nullptr},
      {"no new track", [] { w.limit = -1; }, 2, 1, "No new track", kSplitMessage, 0, 0, 0, 0, nullptr},
      {"16 tracks", [] { w.tracks = 16; }, 2, 1, "Track changed", kSplitMessage, 0, 0, 0, 0, nullptr},
  };
  for (const row& r : rows) {
    // In field order: no pad in use, 4000 MiB of RAM, 100000 MiB on /data, one track, a limit of 4
    // files that cuts no row short, 96 BPM.
    w = world{kProgram, -1, 4000, 100000, 1, 4, 96.0f, {}, false, {}, 0, 0, {}};
    w.samples[0][0] = kSource;
    r.change();
    releases = 0;
    // This state lives outside w and outlasts a row, so the flag raised by "RAM low" could
    // otherwise still be up in the next one.
    split_state().memory_low.store(0);
    split_state().phase.store(kSplitLoading);
    split_load_stems(loader(), stock(), job(r.outputs, r.new_track));
    split_progress p{};
    split_status(&p);
    EXPECT_STREQ(p.text, r.text) << r.what;
    EXPECT_EQ(p.phase, r.phase) << r.what;
    EXPECT_EQ(p.memory_low, r.memory_low) << r.what;
    EXPECT_EQ(w.loads, r.loads) << r.what;
    EXPECT_EQ(int(w.pins.size()), r.pins) << r.what;
    EXPECT_EQ(w.copies, r.copies) << r.what;  // the source's chops onto every stem found
    for (float bpm : w.pins) EXPECT_EQ(bpm, 96.0f) << r.what;
    EXPECT_EQ(releases, 1) << r.what << ": the job ends";
    if (r.log) EXPECT_NE(log_text().find(r.log), std::string::npos) << r.what << "\n" << log_text();
    // the options record: the source pad of the job's program, with its copy-FX flag, unless the
    // source pad changed
    if (w.loads) {
      // The row is recognised by its label, so the two strings must stay equal. Its load gets null
      // options, though the chops and tempo still come from the job's sample.
      bool changed = !strcmp(r.what, "source replaced");
      EXPECT_EQ(w.had_options, !changed) << r.what;
      if (!changed) EXPECT_TRUE(w.options.program == kProgram && w.options.pad == 0 && w.options.keep_fx == 1) << r.what;
    }
  }
}

}  // namespace
