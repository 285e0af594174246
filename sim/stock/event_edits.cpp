// An edit of a track's event list in one sequence (the stand-in's list is its clip: a count of
// untyped events and a list of typed ones): it adds events and takes out the events of its
// remove set, sorted trees whose nodes the stock releases itself (`stock_evset_free`).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "commands.h"
#include "core/builds/layout.h"
#include "project.h"
#include "sequences.h"
#include "undo.h"

extern "C" const void* const stock_evlist_vtable[];

namespace {

using EventSet = std::set<StockEvent>;

struct EventListEdit : StockCommand {
  StockClip* list;
  EventSet remove;  // the events to take out (a typed one where the list has it, else an untyped one)
  EventSet add;     // typed events to add
  int32_t added = 0;  // untyped events to add
  int32_t events_before = 0;
  std::vector<StockEvent> typed_before;
};

}  // namespace

STOCK uint64_t stock_evlist_perform(EventListEdit* e) {
  StockClip* l = e->list;
  e->events_before = l->events;
  e->typed_before = l->typed;
  int untyped = 0;
  for (const StockEvent& ev : e->remove) {
    auto it = std::find_if(l->typed.begin(), l->typed.end(), [&](const StockEvent& t) { return !(t < ev) && !(ev < t); });
    if (it != l->typed.end())
      l->typed.erase(it);
    else
      untyped++;
  }
  l->events += e->added - std::min(untyped, l->events + e->added);
  l->typed.insert(l->typed.end(), e->add.begin(), e->add.end());
  return 0;
}
STOCK uint64_t stock_evlist_undo(EventListEdit* e) {
  e->list->events = e->events_before;
  e->list->typed = e->typed_before;
  return 0;
}
STOCK uint64_t stock_evlist_dtord(EventListEdit* e) {
  delete e;
  return 0;
}

extern "C" __attribute__((used)) const void* const stock_evlist_vtable[] = {
    reinterpret_cast<const void*>(stock_evlist_perform), reinterpret_cast<const void*>(stock_evlist_undo), nullptr,
    reinterpret_cast<const void*>(stock_evlist_dtord), nullptr};

// The tree release: every node below root goes, the set's header is left as it is.
STOCK void stock_evset_free(EventSet* set, std::_Rb_tree_node_base* root) {
  while (root) {
    stock_evset_free(set, root->_M_right);
    std::_Rb_tree_node_base* left = root->_M_left;
    ::operator delete(root, sizeof(std::_Rb_tree_node<StockEvent>));
    root = left;
  }
}

STOCK void stock_evset_insert(EventSet* set, const StockEvent* event) {
  if (set && event) set->insert(*event);
}

// What the edit maker answers: the command and its control block (none here: the manager holds
// the command).
struct EditAnswer {
  StockCommand* command;
  void* control;
};

// One undoable edit of the list: the events of `remove` out, those of `add` in; the third set,
// the second name and the mode are the stock's own.
STOCK EditAnswer stock_edit_events(StockController* c, StockClip* list, const EventSet* remove, const EventSet* add,
                                   const EventSet*, const StockString* name, const StockString*, int) {
  if (!c || !c->commands || !list || !remove || !add || !name) return {nullptr, nullptr};
  auto* e = new EventListEdit{};
  e->vtable = stock_evlist_vtable;
  e->refs = 1;
  e->list = list;
  e->remove = *remove;
  e->add = *add;
  stock_submit_command(c->commands, e, nullptr);
  command_release(e);
  return {e, nullptr};
}

STOCK void stock_set_list_swing(StockController*, StockClip* list, int64_t amount, float a, float b) {
  if (list) list->swing = {amount, a, b};
}

// The track's event list in that sequence (its clip), or null when it has none.
STOCK StockClip* stock_event_list(StockSequence* q, StockTrack* t, int) {
  auto it = q ? q->clips.find(t) : q->clips.end();
  return q && it != q->clips.end() ? it->second.clip : nullptr;
}

namespace {

// "evlist-edit S T ADD REMOVE": an edit of track T's list in sequence S (from 1) that adds ADD
// events and removes REMOVE, submitted on the UI thread; "evlist-edit events E" afterwards.
int evlist_edit_command(const char* args) {
  static int s, t, add, remove, events;
  if (sscanf(args, "%d %d %d %d", &s, &t, &add, &remove) != 4 || add < 0 || remove < 0) return 0;
  if (!stock_sequence_at(nullptr, s - 1) || t < 1 || t > int(stock_app().project->tracks.size())) return 0;
  ui_run([](void*) {
    StockSequence* q = stock_sequence_at(nullptr, s - 1);
    ensure_clips(q);
    auto* e = new EventListEdit{};
    e->vtable = stock_evlist_vtable;
    e->refs = 1;
    e->list = stock_event_list(q, stock_app().project->tracks[size_t(t - 1)], 0);
    e->added = add;
    for (int i = 0; i < remove; i++) e->remove.insert(StockEvent{0, 0, 0, 0, -1 - i, 0});
    stock_submit_command(command_manager(), e, nullptr);
    events = e->list->events;
    command_release(e);
  }, nullptr);
  printf("evlist-edit events %d\n", events);
  return 1;
}

StockClip* list_of(int s, int t) {
  StockSequence* q = stock_sequence_at(nullptr, s - 1);
  StockProject* p = stock_app().project;
  if (!q || t < 1 || t > int(p->tracks.size())) return nullptr;
  ensure_clips(q);
  return stock_event_list(q, p->tracks[size_t(t - 1)], 0);
}

// "event-add S T note N [TICK]", "event-add S T auto PARAM N [TICK [VALUE]]" or "event-add S T typed
// TYPE PARAM TARGET [TICK]": a typed event (a note, automation of PARAM on the pad that plays N, or
// an event of any type with its target) into track T's list in sequence S (from 1).
int event_add_command(const char* args) {
  static int s, t;
  static StockEvent ev;
  char kind[8];
  int a = 0, b = 0, target = 0, used = 0;
  long long tick = 0;
  float value = 0;
  if (sscanf(args, "%d %d %7s %n", &s, &t, kind, &used) != 3) return 0;
  ev = {};
  if (!strcmp(kind, "note") && sscanf(args + used, "%d %lld", &a, &tick) >= 1 && a >= 0 && a < 128)
    ev = {3, uint8_t(a), 0, 0, tick, 0, 0};
  else if (!strcmp(kind, "auto") && sscanf(args + used, "%d %d %lld %f", &a, &b, &tick, &value) >= 2 && b >= 0 &&
           b < 128)
    ev = {1, uint8_t(b), 0, a, tick, 0, value};
  else if (!strcmp(kind, "typed") && sscanf(args + used, "%d %d %d %lld", &a, &b, &target, &tick) >= 3 && a >= 0 &&
           a < 256)
    ev = {uint8_t(a), 0, 0, b, tick, target, 0};
  else
    return 0;
  ui_run([](void*) {
    if (StockClip* l = list_of(s, t)) l->typed.push_back(ev);
  }, nullptr);
  printf("event-add %d %d\n", s, t);
  return 1;
}

// "events S T": the typed events of track T's list in sequence S, as "note N@TICK", "auto
// PARAM/N@TICK" and, for other types or a target, "typed TYPE/PARAM/TARGET@TICK" (each then "=VALUE"
// when not 0), then its RT Swing.
int events_command(const char* args) {
  static int s, t;
  static std::string line;
  if (sscanf(args, "%d %d", &s, &t) != 2) return 0;
  line = "";
  ui_run([](void*) {
    StockClip* l = list_of(s, t);
    if (!l) {
      line = " none";
      return;
    }
    char item[48];
    for (const StockEvent& e : l->typed) {
      if (e.type == 3)
        snprintf(item, sizeof item, " note %d@%lld", e.note, static_cast<long long>(e.tick));
      else if (e.type == 1 && !e.target)
        snprintf(item, sizeof item, " auto %d/%d@%lld", e.param, e.note, static_cast<long long>(e.tick));
      else
        snprintf(item, sizeof item, " typed %d/%d/%d@%lld", e.type, e.param, e.target, static_cast<long long>(e.tick));
      line += item;
      if (e.type != 3 && e.value != 0) {
        snprintf(item, sizeof item, "=%g", double(e.value));
        line += item;
      }
    }
    snprintf(item, sizeof item, " swing %lld", static_cast<long long>(l->swing.amount));
    line += item;
  }, nullptr);
  printf("events %d %d:%s\n", s, t, line.c_str());
  return 1;
}

// "swing S T [AMOUNT [A B]]": track T's RT Swing in sequence S (from 1), set as the RT Swing screen
// sets it (no undo step; A and B 0.5 and 0.25 when left out) when given; then "swing S T AMOUNT A B".
int swing_command(const char* args) {
  static int s, t, n;
  static long long amount;
  static float a, b;
  a = 0.5f, b = 0.25f;
  n = sscanf(args, "%d %d %lld %f %f", &s, &t, &amount, &a, &b);
  if ((n != 2 && n != 3 && n != 5) || !list_of(s, t)) return 0;
  static RtSwing now;
  ui_run([](void*) {
    StockClip* l = list_of(s, t);
    if (n > 2) l->swing = {amount, a, b};
    now = l->swing;
  }, nullptr);
  printf("swing %d %d %lld %g %g\n", s, t, static_cast<long long>(now.amount), double(now.a), double(now.b));
  return 1;
}

}  // namespace

const sim_command event_edit_commands[] = {{"evlist-edit", evlist_edit_command},
                                           {"event-add", event_add_command},
                                           {"events", events_command},
                                           {"swing", swing_command},
                                           {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(EventListEdit, list) == L::evlist_command_list &&
              offsetof(EventListEdit, remove) == L::evlist_command_remove);
static_assert(sizeof(EventSet) == L::evset_size + 8);
static_assert(offsetof(StockClip, typed) == L::clip_events && offsetof(StockClip, swing) == L::clip_swing &&
              sizeof(StockEvent) == L::event_size && offsetof(StockEvent, param) == L::event_param &&
              offsetof(StockEvent, tick) == L::event_tick && offsetof(StockEvent, target) == L::event_target &&
              offsetof(StockEvent, value) == L::event_value && sizeof(StockEvent) == L::event_size &&
              sizeof(RtSwing) == L::swing_size);
