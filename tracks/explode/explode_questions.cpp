// The texts, soft keys and accepted answers of the Explode and Dup. Track questions.
#include <cstdio>
#include <cstring>

#include "tracks/explode/explode.h"

// The lines are 32 bytes, as the dialog shows them: a longer text is cut.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

void clear(explode_question* q) { memset(q, 0, sizeof *q); }

// "Seq A01: 3 pads -> T02-T04" and its kin.
void scope_line(const explode_counts& c, char out[32]) {
  char seq[8];
  explode_sequence_name(c.sequence, seq);
  if (c.new_tracks == 1)
    snprintf(out, 32, "Seq %s: %d pad%s -> T%02d", seq, c.pads, c.pads == 1 ? "" : "s", c.track + 2);
  else
    snprintf(out, 32, "Seq %s: %d pads -> T%02d-T%02d", seq, c.pads, c.track + 2, c.new_tracks + c.track + 1);
}

void submix_line(int fx_count, int submix, char out[32]) {
  if (submix >= 0)
    snprintf(out, 32, "To Sub %d: %d FX (less CPU)", submix + 1, fx_count);
  else
    snprintf(out, 32, "To Sub: no free submix");
}

// B3 "To Submix", lit, when a submix is free; else empty and off.
void submix_key(int submix, explode_question* q) {
  snprintf(q->b2, sizeof q->b2, "Copy FX");
  if (submix >= 0) {
    snprintf(q->b3, sizeof q->b3, "To Submix");
    q->highlight = 1;
  } else {
    q->b3_off = 1;
  }
  q->flags = kAskCopyFx | (submix >= 0 ? kAskToSubmix : 0);
}

}  // namespace

void explode_first_question(const explode_counts& c, explode_question* q) {
  clear(q);
  if (c.track >= 0)
    snprintf(q->title, sizeof q->title, "TRACK %d", c.track + 1);
  else
    snprintf(q->title, sizeof q->title, "TRACK");
  bool dup = false;
  if (c.status == kExplodeNoProject) {
  } else if (c.status == kExplodeNotDrum || c.track < 0) {
    snprintf(q->lines[0], 32, "Dup. Track: not a drum trk");
  } else if (c.drums > 15) {
    snprintf(q->lines[0], 32, "Dup. Track: 16 trks max");
  } else {
    snprintf(q->lines[0], 32, "Dup. Track: copy the track");
    dup = true;
  }
  if (c.status == kExplodeReady) {
    snprintf(q->lines[1], 32, "Explode: pads to new tracks");
  } else {
    char status[3][32];
    explode_status_text(c, status);
    memcpy(q->lines[1], status[0], 32);
    memcpy(q->lines[2], status[1], 32);
  }
  if (dup) snprintf(q->b2, sizeof q->b2, "Dup. Track");
  bool explode = c.status < kExplodeNoProject || c.status > kExplodeNoList;
  if (explode)
    snprintf(q->b3, sizeof q->b3, "Explode");
  else
    q->b3_off = 1;
  q->flags = (explode ? kAskExplode : 0) | (dup ? kAskDup : 0);
}

void explode_scope_question(const explode_counts& c, unsigned fx, explode_question* q) {
  clear(q);
  snprintf(q->title, sizeof q->title, "EXPLODE TRACK %d", c.track + 1);
  if (c.status == kExplodeReady) {
    scope_line(c, q->lines[0]);
    snprintf(q->lines[2], 32, "T%02d gets muted.", c.track + 1);
    snprintf(q->b3, sizeof q->b3, "%s", fx ? "Next" : "Do It");
    q->highlight = !fx;
  } else {
    explode_status_text(c, q->lines);
    q->b3_off = 1;
  }
  q->flags = (c.status == kExplodeReady ? kAskThisSeq : 0) | (fx ? kAskEffects : 0);
}

void explode_effects_question(const explode_counts& c, unsigned fx, int submix, explode_question* q) {
  clear(q);
  int n = __builtin_popcount(fx);
  snprintf(q->title, sizeof q->title, "WARN: TRACK %d HAS %d FX", c.track + 1, n);
  scope_line(c, q->lines[0]);
  snprintf(q->lines[1], 32, "Copy FX: %d x %d = %d FX", c.new_tracks, n, c.new_tracks * n);
  submix_line(n, submix, q->lines[2]);
  submix_key(submix, q);
}

void explode_events_question(const explode_counts& c, explode_question* q) {
  clear(q);
  snprintf(q->title, sizeof q->title, "DUP. TRACK %d", c.track + 1);
  snprintf(q->lines[0], 32, "Copy T%02d to T%02d.", c.track + 1, c.track + 2);
  snprintf(q->lines[2], 32, "Events: Off");
  memcpy(q->alt_lines[0], q->lines[0], 32);
  snprintf(q->alt_lines[2], 32, "Events: On");
  snprintf(q->b2, sizeof q->b2, "Events");
  q->toggle = 1;
  snprintf(q->b3, sizeof q->b3, "Do It");
  q->highlight = 1;
  q->flags = 1;
}

void explode_dup_fx_question(const explode_counts& c, unsigned fx, int submix, explode_question* q) {
  clear(q);
  int n = __builtin_popcount(fx);
  snprintf(q->title, sizeof q->title, "WARN: TRACK %d HAS %d FX", c.track + 1, n);
  snprintf(q->lines[0], 32, "Copy T%02d to T%02d.", c.track + 1, c.track + 2);
  snprintf(q->lines[1], 32, "Copy FX: 2 x %d = %d FX", n, 2 * n);
  submix_line(n, submix, q->lines[2]);
  submix_key(submix, q);
}
