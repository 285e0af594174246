// The Explode and Dup. Track questions: each answer posts the worker, which asks the next
// question or runs the action. Every question counts again first.
#include <atomic>

#include "core/bklog.h"
#include "core/peek.h"
#include "tracks/explode/explode.h"
#include "tracks/newtrack/newtrack.h"
#include "ui/dialog.h"

namespace {

// Requests, each taken by exchange with 0 in this order.
std::atomic<int> run_request, scope_request, effects_request, events_request, dup_action, dup_fx_request,
    first_request, count_request;
std::atomic<int> answer_flags;
std::atomic<int (*)()> still_valid;
int dup_events;

void post();

void ask(const explode_question& q, void (*answer)(int)) {
  dialog_spec form{};
  form.title = q.title;
  for (int i = 0; i < 3; i++) {
    form.lines[i] = q.lines[i];
    form.alt_lines[i] = q.alt_lines[i];
  }
  form.b2_label = q.b2;
  form.b3_label = q.b3;
  form.b3_highlight = uint64_t(q.highlight);
  form.b3_off = uint32_t(q.b3_off);
  form.b2_toggle = q.toggle;
  form.still_valid = still_valid.load();
  form.answer = answer;
  answer_flags.store(q.flags);
  if (dialog_ask(&form) != 0) answer_flags.store(0);
}

void popup(const char* title, const char* text) {
  const newtrack_stock* n = newtrack_stock_table();
  if (n && n->popup) n->popup(title, text);
}

const char* refusal(int status) {
  return status == kExplodeTooMany ? "16 Tracks Max"
         : status == kExplodePlaying ? "Press STOP First"
         : status == kExplodeNoMemory ? "Not Enough Memory"
                                      : "Not Done";
}

// ---- answers ----

void first_answer(int a) {
  int f = answer_flags.exchange(0);
  if (a == kAnswerB3 && (f & kAskExplode)) scope_request.store(1);
  if (a == kAnswerB2 && (f & kAskDup)) events_request.store(1);
  post();
}

void scope_answer(int a) {
  int f = answer_flags.exchange(0);
  if (a == kAnswerB3 && (f & kAskThisSeq)) (f & kAskEffects ? effects_request : run_request).store(1);
  post();
}

void effects_answer(int a) {
  int f = answer_flags.exchange(0);
  if (a == kAnswerB2 && (f & kAskCopyFx)) run_request.store(1);
  if (a == kAnswerB3 && (f & kAskToSubmix)) run_request.store(2);
  post();
}

void events_answer(int a) {
  int f = answer_flags.exchange(0);
  if ((a == kAnswerB2 || a == kAnswerB3) && f) dup_fx_request.store(a == kAnswerB2 ? 2 : 1);
  post();
}

void dup_fx_answer(int a) {
  int f = answer_flags.exchange(0);
  if (a == kAnswerB2 && (f & kAskCopyFx)) dup_action.store(1);
  if (a == kAnswerB3 && (f & kAskToSubmix)) dup_action.store(2);
  post();
}

// ---- the worker's steps ----

void first_question() {
  explode_counts c;
  explode_count(&c);
  explode_question q;
  explode_first_question(c, &q);
  ask(q, first_answer);
}

void scope_question() {
  unsigned fx = explode_fx_mask(explode_current_program());
  explode_counts c;
  int status = explode_count(&c);
  if (status >= kExplodeNoProject && status <= kExplodeNoList) {
    bkn_log("explode: count changed (err %d, All Seqs %d) -- no second question\n", status, kExplodeNoAllSeqs);
    popup("Explode", status == kExplodeNoList ? "No Notes" : "Not Done");
    return;
  }
  explode_question q;
  explode_scope_question(c, fx, &q);
  bkn_log("explode: scope question: This Seq %d, All Seqs %d, FX slots 0x%x\n", status == kExplodeReady, 0, fx);
  ask(q, scope_answer);
}

void effects_question(int request) {
  unsigned fx = explode_fx_mask(explode_current_program());
  explode_counts c;
  int status = request == 3 ? explode_count_all(&c) : explode_count(&c);
  if (status != kExplodeReady || !fx) {
    bkn_log("explode: count changed (err %d, fx 0x%x) -- no FX question\n", status, fx);
    popup("Explode", refusal(status));
    return;
  }
  int d = explode_free_submix();
  explode_question q;
  explode_effects_question(c, fx, d, &q);
  bkn_log("explode: FX question: slots 0x%x, free submix %d, All Seqs %d\n", fx, d + 1, 0);
  ask(q, effects_answer);
}

void events_question() {
  explode_counts c;
  int status = explode_count(&c);
  if (c.track < 0 || status == kExplodeNoProject || status == kExplodeNotDrum || c.drums > 15) {
    popup("Dup. Track", c.drums > 15 ? "16 Tracks Max" : "Not Done");
    return;
  }
  explode_question q;
  explode_events_question(c, &q);
  ask(q, events_answer);
}

void plain_dup(const explode_counts& c, int events) {
  if (c.track >= 0 && newtrack_dup(c.track, events) >= 0) return;
  popup("Dup. Track", c.drums > 15 ? "16 Tracks Max" : "Not Done");
}

void dup_fx_question(int request) {
  int events = request == 2;
  explode_counts c;
  explode_count(&c);
  unsigned fx = explode_fx_mask(explode_current_program());
  if (!fx || c.drums >= 16) {
    plain_dup(c, events);
    return;
  }
  dup_events = events;
  int d = explode_free_submix();
  explode_question q;
  explode_dup_fx_question(c, fx, d, &q);
  bkn_log("explode: Dup FX question: slots 0x%x, free submix %d, events %d\n", fx, d + 1, events);
  ask(q, dup_fx_answer);
}

void worker(void*) {
  if (int run = run_request.exchange(0)) explode_run((run & 3) == 2, (run >> 2) & 1);
  if (scope_request.exchange(0)) scope_question();
  if (int r = effects_request.exchange(0)) effects_question(r);
  if (events_request.exchange(0)) events_question();
  if (int a = dup_action.exchange(0)) {
    explode_counts c;
    explode_count(&c);
    if (a == 1)
      plain_dup(c, dup_events);
    else
      explode_dup_to_submix(dup_events);
  }
  if (int r = dup_fx_request.exchange(0)) dup_fx_question(r);
  if (first_request.exchange(0)) first_question();
  if (count_request.exchange(0)) explode_count(nullptr);
}

void post() {
  const newtrack_stock* s = newtrack_stock_table();
  if (s && s->post) ui_post(s->post, worker);
}

}  // namespace

void explode_ask(int (*valid)()) {
  still_valid.store(valid);
  first_request.store(1);
  post();
}

void explode_post(int run) {
  (run ? run_request : count_request).store(1);
  post();
}
