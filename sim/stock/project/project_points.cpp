// A clip's automation points in the project file: "point S T TICK FLAG TARGET PARAM VALUE" (track
// T in sequence S, both from 1; the flag byte, bit 0 the anchor). A load keeps them until the
// clips are made, then puts them into the lists.
#include "sim/stock/project/project_points.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"

namespace {

struct saved_point {
  int sequence, track;  // from 1
  StockEvent event;
};
std::vector<saved_point> pending;  // UI thread: the load parses and applies

}  // namespace

std::string project_points_text(const StockProject& p) {
  std::string text;
  char line[160];
  for (int s = 0; StockSequence* q = stock_sequence_at(nullptr, s); s++)
    for (size_t t = 0; t < p.tracks.size(); t++) {
      auto it = q->clips.find(p.tracks[t]);
      if (it == q->clips.end() || !it->second.clip) continue;
      for (const StockEvent& e : it->second.clip->events) {
        if (e.kind != 2) continue;
        snprintf(line, sizeof line, "point %d %zu %" PRId64 " %d %d %d %.9g\n", s + 1, t + 1, e.tick, e.flag, e.target,
                 e.param, double(e.value));
        text += line;
      }
    }
  return text;
}

void project_points_begin() { pending.clear(); }

bool project_points_line(const std::string& line, size_t tracks) {
  saved_point sp{};
  long long tick;
  int flag, used = 0;
  if (sscanf(line.c_str(), "point %d %d %lld %d %d %d %f%n", &sp.sequence, &sp.track, &tick, &flag, &sp.event.target,
             &sp.event.param, &sp.event.value, &used) != 7 ||
      size_t(used) != line.size() || sp.sequence < 1 || sp.track < 1 || size_t(sp.track) > tracks || flag < 0 ||
      flag > 255)
    return false;
  sp.event.tick = tick;
  sp.event.kind = 2;
  sp.event.flag = uint8_t(flag);
  pending.push_back(sp);
  return true;
}

void project_points_apply(StockProject* p) {
  for (const saved_point& sp : pending) {
    StockSequence* q = sequence_of(sp.sequence - 1);
    if (!q) continue;
    ClipKey key{p->tracks[size_t(sp.track - 1)], q, 1};
    ClipRef clip;
    stock_clip_lookup(&clip, p, &key);
    if (clip.clip) clip_event_add(clip.clip, sp.event);
    stock_release_ref(clip.control);
  }
  pending.clear();
}
