// The loading step of the stems: its checks, texts and loads in order over the table.
#include "sample/split/split_load.h"

#include <stdio.h>
#include <string.h>

#include "core/bklog.h"
#include "files/loadguard.h"
#include "sample/split/split_proc.h"
#include "sample/split/split_state.h"

namespace {

// The 0-based index of the program's drum track, -1 none; the count in *count.
int track_of(const split_loader& s, uintptr_t program, int* count) {
  uintptr_t tracks[16];
  int n = s.drum_tracks(tracks);
  *count = n;
  // The count comes back as the project reports it, while this loop stops at 16 entries, the size
  // of the array. A program of 0 matches no track.
  for (int i = 0; i < n && i < 16; i++)
    if (program && s.track_program(tracks[i]) == program) return i;
  return -1;
}

// The step's refusal, or null when the stems may load.
const char* refusal(const split_loader& s, split_job* j, long avail) {
  uintptr_t program = s.current_program();
  if (program != j->program) return "Track changed";
  if (!j->new_track)
    for (int i = 0; i < j->outputs; i++)
      if (s.pad_in_use(program, j->pads[i])) return "Pads are not empty";
  // An unreadable figure (-1) passes, so the step refuses only on a known shortage: 179 stops it,
  // 180 does not.
  if (avail >= 0 && avail < 180) {
    // The flag makes the result page show its fixed memory lines instead of the status text.
    split_state().memory_low.store(1);
    return "Stopped: memory low";
  }
  // An unknown size of -1 falls below a need of 0 or more, so here unknown counts as full, unlike
  // the RAM check above.
  if (s.free_mib(s.data_path) < j->data_need + 450) return "Internal storage full: save to SD";
  return nullptr;
}

}  // namespace

void split_load_stems(const split_loader& s, const split_stock& stock, split_job* j) {
  long avail = s.avail_mib();
  const char* text = refusal(s, j, avail);
  int loaded = 0;
  uintptr_t target = j->program;
  if (!text) {
    newtrack_load_options options{j->program, uint32_t(j->source_pad), j->copy_fx};
    const newtrack_load_options* opt = &options;
    // The options name the source pad, so they hold only while that pad still has the sample the
    // job was started for. Otherwise the stems load without them.
    if (s.first_sample(s.pad_instr(j->program, j->source_pad)) != j->sample) {
      bkn_log("split: source pad %d changed -- stems on empty pads\n", j->source_pad);
      opt = nullptr;
    }
    const char* paths[4];
    uint32_t pads[4];
    for (int i = 0; i < j->outputs; i++) {
      paths[i] = j->stem_paths[i];
      pads[i] = uint32_t(j->pads[i]);
    }
    if (j->new_track) {
      int count = 0;
      int index = track_of(s, j->program, &count);
      // Both the room for one more track and the source track's position are checked again, since
      // the project may have changed while the split ran.
      if (count >= 16 || index != j->track) {
        text = "Track changed";
      } else {
        loaded = s.load_wavs_new_track(paths, pads, j->outputs, "Split", index, opt);
        uintptr_t tracks[16];
        int n = s.drum_tracks(tracks);
        // The list is read again because the load has changed it, and the new track is expected
        // right after the source: with index 2 it is tracks[3]. A count below 16 held index to 14
        // at most, so index + 1 stays inside the array.
        target = index + 1 < n ? s.track_program(tracks[index + 1]) : 0;
        if (loaded < 0) text = "No new track";
        else if (loaded < j->outputs) text = "Not all stems loaded";
      }
    } else {
      loaded = s.load_wavs(paths, pads, j->outputs, "Split", opt);
      if (loaded < j->outputs) text = "Not all stems loaded";
    }
  }
  // A negative result has already chosen its text; as 0 it keeps the log line and the test below
  // simple.
  if (loaded < 0) loaded = 0;
  float tempo = j->sample ? s.tempo_of(j->sample) : 0;
  if (loaded > 0) {
    int missed = 0;
    for (int i = 0; i < j->outputs; i++) {
      uintptr_t instr = target ? s.pad_instr(target, j->pads[i]) : 0;
      uintptr_t stem = s.first_sample(instr);
      // A pad that still shows the source sample did not get its stem. Skipping it keeps the tempo
      // pin off the source itself.
      if (!instr || !stem || stem == j->sample) {
        missed++;
        continue;
      }
      if (s.copy_chops) s.copy_chops(j->sample, instr);
      if (tempo > 0) s.pin_tempo(stem, tempo);
    }
    // a stem pad not found where it was loaded (a new track not where it was looked for)
    if (missed)
      bkn_log("split: %d stem pad(s) of program %p without their stem -- no chops, no tempo pin\n", missed,
              (void*)target);
    bkn_log("split: stem tempo %.2f (the source)%s\n", double(tempo), tempo > 0 ? "" : ": none, stock guesses");
  }
  char work[300];
  snprintf(work, sizeof work, "%s/.split", j->sd_root);
  // This runs after a refusal too, so the stem files do not stay on the card.
  loadguard_empty_folder(work);
  bkn_log("split: load: %d of %d stem(s)%s%s (t+%ld ms)\n", loaded, j->outputs, text ? ": " : "", text ? text : "",
          long(split_now_ms() - split_state().started_ms));
  char status[48];
  if (text) snprintf(status, sizeof status, "%s", text);
  else snprintf(status, sizeof status, "%d stem%s loaded", loaded, loaded == 1 ? "" : "s");
  split_set_text(status);
  // The phase is stored after the text because split_status reads the phase first: a reader that
  // sees the final phase also gets its text. The job goes last, as the lines above still read it.
  split_state().phase.store(text ? kSplitMessage : kSplitDone);
  split_job_release(stock, j);
}
