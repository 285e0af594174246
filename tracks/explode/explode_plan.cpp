// What an Explode would make: pads and mute groups with notes, the memory it needs, the plan of
// new tracks and where each event goes. Pure functions over values read from the project.
#include <cmath>
#include <cstdio>

#include "core/bklog.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/explode/explode.h"

int explode_mute_group(float value) {
  // a project may hold anything here: only finite values near 0..1 convert
  if (!std::isfinite(value) || value < -1.0f || value > 2.0f) return -1;
  float r = value > 0 ? value + 1.0f / 64 : value < 0 ? value - 1.0f / 64 : 0;
  int g = int(r * 32);
  return g >= 0 && g <= 32 ? g : -1;
}

int explode_linked_pad(float value) {
  if (!std::isfinite(value) || value < -2.0f || value > 2.0f) return -1;
  float r = value > 0 ? value + 1.0f / 256 : value < 0 ? value - 1.0f / 256 : 0;
  int t = int(r * 128) - 1;
  return t >= 0 && t <= 127 ? t : -1;
}

explode_eval explode_evaluate(const explode_pads& pads, const explode_set& notes) {
  explode_eval e{};
  for (int p = 0; p < 128; p++) {
    if (pads.note[p] < 0 || pads.note[p] > 127 || !notes.has(pads.note[p])) continue;
    e.pad_count++;
    e.pads.add(p);
    int g = pads.group[p] > 0 ? pads.group[p] : 0;
    if (g)
      e.groups |= uint32_t(1) << (g - 1);
    else
      e.ungrouped++;
  }
  e.new_tracks = e.ungrouped + __builtin_popcount(e.groups);
  return e;
}

long explode_need_mib(int effects, int new_tracks) { return long(effects) * 25 / 10 + long(new_tracks) * 15 + 250; }

bool explode_short(long free_mib, int effects, int new_tracks) {
  return free_mib >= 0 && free_mib < explode_need_mib(effects, new_tracks);
}

int explode_memory_flag(bool short_now, int effects, long free_again, int new_tracks) {
  return short_now && effects > 0 && free_again >= explode_need_mib(0, new_tracks);
}

int explode_status_of(int new_tracks, int drums, bool short_of_memory) {
  if (new_tracks == 0) return kExplodeNoNotes;
  bool fits = new_tracks + drums < kExplodeMax + 1;
  if (short_of_memory || !fits) return fits ? kExplodeNoMemory : kExplodeTooMany;
  return kExplodeReady;
}

int explode_plan(const explode_pads& pads, const explode_eval& eval, explode_entry plan[kExplodeMax]) {
  int n = 0;
  for (int p = 127; p >= 0; p--) {
    int g = pads.group[p] > 0 ? pads.group[p] : 0;
    int j = -1;
    if (g && (eval.groups >> (g - 1)) & 1) {
      for (int k = 0; k < n && j < 0; k++)
        if (plan[k].group == g) j = k;
    } else if (g || !eval.pads.has(p)) {
      continue;
    }
    if (j < 0) {
      if (n == kExplodeMax) return -1;
      j = n++;
      plan[j] = {g, p, {}};
    }
    if (pads.note[p] >= 0 && pads.note[p] <= 127) plan[j].notes.add(pads.note[p]);
  }
  return n;
}

int explode_entry_of(const explode_entry* plan, int count, const explode_pads& pads, int pad) {
  if (pad < 0 || pad > 127) return -1;
  int g = pads.group[pad] > 0 ? pads.group[pad] : 0;
  for (int j = 0; j < count; j++)
    if (g ? plan[j].group == g : plan[j].group == 0 && plan[j].pad == pad) return j;
  return -1;
}

uint32_t explode_event_entries(const explode_entry* plan, int count, int type, int note, int param) {
  uint32_t all = count >= 32 ? ~0u : (uint32_t(1) << count) - 1;
  if (type == 0 || type == 2 || (type == kEventAutomation && !stepscr_per_note_param(param))) return all;
  if (type != kEventNote && type != kEventAutomation) return 0;
  uint32_t mask = 0;
  for (int j = 0; j < count; j++)
    if (plan[j].notes.has(note)) mask |= uint32_t(1) << j;
  return mask;
}

void explode_sequence_name(int index, char out[8]) {
  if (index < 0)
    snprintf(out, 8, "?");
  else
    snprintf(out, 8, "%c%02d", 'A' + (index / 16) % 26, index % 16 + 1);
}

void explode_status_text(const explode_counts& c, char lines[3][32]) {
  char seq[8];
  explode_sequence_name(c.sequence, seq);
  for (int i = 0; i < 3; i++) lines[i][0] = 0;
  switch (c.status) {
    case kExplodeNoProject:
      snprintf(lines[0], 32, "No project.");
      break;
    case kExplodeNotDrum:
      snprintf(lines[0], 32, "Not a drum track.");
      break;
    case kExplodeNoList:
      snprintf(lines[0], 32, "%s: no notes", "Explode");
      snprintf(lines[1], 32, "in Seq %s.", seq);
      break;
    case kExplodeNoNotes:
      snprintf(lines[0], 32, "No pad has notes");
      snprintf(lines[1], 32, "in Seq %s.", seq);
      break;
    case kExplodeTooMany:
      snprintf(lines[0], 32, "%s: %d new tracks,", "Explode", c.new_tracks);
      snprintf(lines[1], 32, "16 max (now %d).", c.drums);
      snprintf(lines[2], 32, "Delete old/unused tracks.");
      break;
    case kExplodePlaying:
      snprintf(lines[0], 32, "Press STOP first,");
      snprintf(lines[1], 32, "then Explode again.");
      break;
    case kExplodeNoAllSeqs:
      snprintf(lines[0], 32, "All Seqs: not available.");
      break;
    case kExplodeNoMemory:
      snprintf(lines[0], 32, "Not enough memory.");
      snprintf(lines[1], 32, "%s", c.memory == 1 ? "Resample or remove FX." : "Save + restart the VAZ.");
      break;
    default:
      snprintf(lines[0], 32, "Cannot explode now.");
      break;
  }
}
