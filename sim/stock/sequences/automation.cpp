// Automation events in clips, and the stock erase that answering the erase question runs: the
// eraser's filter picks the events of the current track's clip in the current sequence, and one
// command takes them out (Undo puts them back).
#include "sim/stock/sequences/automation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"

namespace {

struct EraseEventsCommand : StockCommand {
  StockClip* clip;
  std::vector<StockEvent> keep, erased;  // the list after and before
  std::string name;                      // the undo step's, as the caller named it
};

}  // namespace

STOCK uint64_t stock_erasecmd_perform(EraseEventsCommand* c) {
  clip_events_set(c->clip, c->keep);
  return 0;
}
STOCK uint64_t stock_erasecmd_undo(EraseEventsCommand* c) {
  clip_events_set(c->clip, c->erased);
  return 0;
}
STOCK uint64_t stock_erasecmd_dtord(EraseEventsCommand* c) {
  delete c;
  return 0;
}

STOCK int stock_erase_filter_match(const void* payload, const StockEvent* event) {
  auto* filter = static_cast<const EraseFilter*>(payload);
  int pad = filter->pad;
  if (event->kind != 2 || !filter->program || pad < 0 || pad > 127 || event->target != filter->program->pad_notes[pad])
    return 0;
#ifdef VAZ_STOCK_130
  return filter->id == event->param;
#else
  for (const int32_t* id = filter->ids_begin; id != filter->ids_end; id++)
    if (*id == event->param) return 1;
  return 0;
#endif
}

// The erase question's closure invoker: like every closure invoker it gets the captured bytes,
// which hold the filter's address.
STOCK int stock_erase_filter_invoke(const void* captured, const StockEvent* event) {
  const void* filter;
  memcpy(&filter, captured, sizeof filter);
  return stock_erase_filter_match(filter, event);
}

namespace {
const void* const erase_vtable[] = {reinterpret_cast<const void*>(stock_erasecmd_perform),
                                    reinterpret_cast<const void*>(stock_erasecmd_undo), nullptr,
                                    reinterpret_cast<const void*>(stock_erasecmd_dtord), nullptr};
}  // namespace

const char* erase_command_name(const StockCommand* c) {
  return c->vtable == erase_vtable ? static_cast<const EraseEventsCommand*>(c)->name.c_str() : nullptr;
}

STOCK EditAnswer stock_erase_events(StockController* host, StockClip* clip, const FilterClosure* filter,
                                    const StockString* name) {
  if (!host || !host->commands || !clip || !filter) return {nullptr, nullptr};
  auto* c = new EraseEventsCommand{};
  c->vtable = erase_vtable;
  if (name && name->data) c->name.assign(name->data, name->size);
  c->refs = 1;
  c->clip = clip;
  c->erased = clip_events(clip);
  for (const StockEvent& e : clip->events)
    if (!(filter->test(filter->captured, &e) & 1)) c->keep.push_back(e);
  if (c->keep.size() == c->erased.size()) {
    command_release(c);
    return {nullptr, nullptr};
  }
  auto* control = command_control(c);
  stock_submit_command(host->commands, c, control);
  return {c, reinterpret_cast<ClipControl*>(control)};
}

namespace {

StockClip* current_clip(StockTrack* t, ClipRef* ref) {
  ClipKey key{t, sequence_of(sequence_current()), 1};
  stock_clip_lookup(ref, stock_app().project, &key);
  return ref->clip;
}

}  // namespace

// The erase-automation dialog's Yes: its one call of the stock erase, with the eraser's filter
// over the current track's clip in the current sequence. Answers the events erased.
STOCK int stock_erase_dialog_erase(AutomationEraser* eraser) {
  StockTrack* t = stock_app().project ? stock_app().project->current : nullptr;
  if (!eraser || !t) return 0;
#ifdef VAZ_STOCK_130
  EraseFilter filter{eraser->ids.empty() ? -1 : eraser->ids[0], {}, t->program, eraser->context ? eraser->context->pad : 0};
#else
  EraseFilter filter{eraser->ids.data(), eraser->ids.data() + eraser->ids.size(), t->program,
                     eraser->context ? eraser->context->pad : 0};
#endif
  FilterClosure closure{};
  const void* payload = &filter;
  memcpy(closure.captured, &payload, sizeof payload);
  closure.test = stock_erase_filter_invoke;
  ClipRef ref{};
  StockString name{};
  stock_string_make(&name, "Erase Automation");
  StockClip* clip = current_clip(t, &ref);
  size_t before = clip ? clip->events.size() : 0;
  EditAnswer answer = stock_erase_events(stock_app().controller, clip, &closure, &name);
  int erased = answer.command ? int(before - clip->events.size()) : 0;
  stock_release_ref(answer.control);
  stock_string_free(&name);
  stock_release_ref(ref.control);
  return erased;
}

#ifndef VAZ_STOCK_130
// Whether the stock keeps a parameter per pad index (the pad's own parameters) rather than per
// note; stock 1.3.0 has no such test.
STOCK int stock_param_per_pad(const StockProgram* program, int32_t param) {
  return program && param >= 0x2000 && param <= 0x5FFF;
}
#endif

namespace {

// "erase-answer [no]": the user answers Yes (or No) to the erase-automation dialog, which closes:
// "erase-answer erased N".
int erase_answer_command(const char* args) {
  static int erased;
  static bool yes;
  yes = !(args && strncmp(args, "no", 2) == 0);
  ui_run([](void*) {
    AutomationEraser* eraser = objects_eraser();
    erased = yes ? stock_erase_dialog_erase(eraser) : 0;
    if (eraser) eraser->dialog->shown = 0;
  }, nullptr);
  printf("erase-answer erased %d\n", erased);
  return 1;
}

}  // namespace

const sim_command automation_commands[] = {{"erase-answer", erase_answer_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
#ifdef VAZ_STOCK_130
static_assert(offsetof(EraseFilter, id) == L::efilter_id);
#else
static_assert(offsetof(EraseFilter, ids_begin) == L::efilter_ids_begin && offsetof(EraseFilter, ids_end) == L::efilter_ids_end);
#endif
static_assert(offsetof(EraseFilter, program) == L::efilter_program && offsetof(EraseFilter, pad) == L::efilter_pad &&
              sizeof(EraseFilter) == L::efilter_size);
static_assert(offsetof(FilterClosure, captured) == L::fclosure_state && offsetof(FilterClosure, test) == L::fclosure_fn);
