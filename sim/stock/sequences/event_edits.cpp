// Event lists (the stand-in's list is its clip): an ordered tree of 56-byte records keyed by tick,
// equal ticks stacked as they came. The stock edits a list through undoable commands that take
// out the events of a remove set, replace the old records of a replacement list and add the
// events of an add set; the sets are sorted trees whose nodes the stock releases itself.
#include "sim/stock/sequences/event_edits.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/sequences/step_edit.h"

extern "C" const void* const stock_evlist_vtable[];

namespace {

std::atomic<int> edit_fail_in;  // "edit-fail N": the Nth next edit makes no command

// Fields in order, padding left out; floats by their bits.
int compare_events(const StockEvent& a, const StockEvent& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  uint32_t ta, tb, va, vb;
  memcpy(&ta, &a.target, 4), memcpy(&tb, &b.target, 4), memcpy(&va, &a.value, 4), memcpy(&vb, &b.value, 4);
  if (int c = cmp(a.tick, b.tick)) return c;
  if (int c = cmp(a.kind, b.kind)) return c;
  if (int c = cmp(a.flag, b.flag)) return c;
  if (int c = cmp(a.varkind, b.varkind)) return c;
  if (int c = cmp(ta, tb)) return c;
  if (int c = cmp(a.varmask, b.varmask)) return c;
  if (int c = memcmp(a.var, b.var, sizeof a.var)) return c;
  if (int c = cmp(va, vb)) return c;
  if (int c = cmp(a.length, b.length)) return c;
  if (int c = cmp(a.note, b.note)) return c;
  if (int c = cmp(a.play, b.play)) return c;
  return cmp(a.param, b.param);
}

EventSet::iterator find_equal(EventSet& set, const StockEvent& e) {
  auto [it, end] = set.equal_range(e);
  for (; it != end; ++it)
    if (same_event(*it, e)) return it;
  return set.end();
}

struct EventListEdit : StockCommand {
  StockClip* list;
  EventSet remove;   // the events to take out
  EventSet add;      // the events to add
  EventPairs pairs;  // old record -> new record
  std::vector<StockEvent> before;
};

// Submits the edit and answers it with a control block over the maker's reference.
EditAnswer submit(StockController* host, EventListEdit* e) {
  auto* control = command_control(e);
  stock_submit_command(host->commands, e, control);
  return {e, reinterpret_cast<ClipControl*>(control)};
}

EventListEdit* new_edit(StockClip* list) {
  auto* e = new EventListEdit{};
  e->vtable = stock_evlist_vtable;
  e->refs = 1;
  e->list = list;
  return e;
}

}  // namespace

bool same_event(const StockEvent& a, const StockEvent& b) { return compare_events(a, b) == 0; }
bool EventOrder::operator()(const StockEvent& a, const StockEvent& b) const { return compare_events(a, b) < 0; }

StockEvent note_event(int64_t tick, int note, float velocity, int64_t length) {
  StockEvent e{};
  e.tick = tick;
  e.kind = 3;
  e.velocity = velocity;
  e.length = length;
  e.note = uint8_t(note & 0x7f);
  e.play = 100;
  return e;
}

std::vector<StockEvent> clip_events(const StockClip* clip) {
  return clip ? std::vector<StockEvent>(clip->events.begin(), clip->events.end()) : std::vector<StockEvent>{};
}

STOCK void stock_evlist_notify(StockClip* list) { asm volatile("" ::"r"(list) : "memory"); }
STOCK void stock_evlist_dtor(StockClip* list) { asm volatile("" ::"r"(list) : "memory"); }

void clip_events_set(StockClip* clip, const std::vector<StockEvent>& events) {
  clip->events.clear();
  for (const StockEvent& e : events) clip->events.insert(clip->events.end(), e);
  clip_edits++;
  stock_evlist_notify(clip);
  stepedit_list_changed(clip);
}

void clip_event_add(StockClip* clip, const StockEvent& event) {
  clip->events.insert(event);
  clip_edits++;
  stock_evlist_notify(clip);
  stepedit_list_changed(clip);
}

STOCK uint64_t stock_evlist_perform(EventListEdit* e) {
  EventSet& l = e->list->events;
  e->before = clip_events(e->list);
  for (const StockEvent& r : e->remove)
    if (auto it = find_equal(l, r); it != l.end()) l.erase(it);
  for (const auto& [old, now] : e->pairs)
    if (auto it = find_equal(l, old); it != l.end()) {
      l.erase(it);
      l.insert(now);
    }
  for (const StockEvent& a : e->add) l.insert(a);
  clip_edits++;
  stock_evlist_notify(e->list);
  stepedit_list_changed(e->list);
  return 0;
}
STOCK uint64_t stock_evlist_undo(EventListEdit* e) {
  clip_events_set(e->list, e->before);
  return 0;
}
STOCK uint64_t stock_evlist_dtord(EventListEdit* e) {
  delete e;
  return 0;
}

extern "C" __attribute__((used)) const void* const stock_evlist_vtable[] = {
    reinterpret_cast<const void*>(stock_evlist_perform), reinterpret_cast<const void*>(stock_evlist_undo), nullptr,
    reinterpret_cast<const void*>(stock_evlist_dtord), nullptr};

STOCK void stock_evset_free(EventSet*, std::_Rb_tree_node_base* root) {
  while (root) {
    stock_evset_free(nullptr, root->_M_right);
    std::_Rb_tree_node_base* left = root->_M_left;
    ::operator delete(root, sizeof(std::_Rb_tree_node<StockEvent>));
    root = left;
  }
}

STOCK void stock_evset_insert(EventSet* set, const StockEvent* event) {
  if (set && event && find_equal(*set, *event) == set->end()) set->insert(*event);
}

STOCK std::_Rb_tree_node_base* stock_evset_find(EventSet* set, const StockEvent* event) {
  return const_cast<std::_Rb_tree_node_base*>(find_equal(*set, *event)._M_node);  // the end: the header
}

STOCK void stock_event_copy(StockEvent* out, const StockEvent* event) { memcpy(out, event, sizeof *out); }

STOCK void stock_event_push(EventPairs* pairs, const StockEvent* pair) { pairs->emplace(pair[0], pair[1]); }

STOCK void stock_event_pairs_free(EventPairs* pairs) { pairs->clear(); }

STOCK void stock_set_note_tune(uint8_t* variation, int, int, int semitones) {
  int stored = semitones + 120;
  variation[2] = uint8_t(stored < 0 ? 0 : stored > 255 ? 255 : stored);
  variation[0] |= 1;
}

// The slice byte keeps twice the value, so (byte + 1) / 2 gives it back.
STOCK void stock_set_note_variation(uint8_t* variation, int kind, float value, int range) {
  if (kind < 0 || kind > 15) return;
  long stored = lroundf(value * float(range) * 2);
  variation[2 + kind] = uint8_t(stored < 0 ? 0 : stored > 255 ? 255 : stored);
  uint16_t mask;
  memcpy(&mask, variation, 2);
  mask = uint16_t(mask | 1u << kind);
  memcpy(variation, &mask, 2);
}

STOCK EditAnswer stock_edit_events(StockController* host, StockClip* list, const EventSet* remove, const EventSet* add,
                                   const EventPairs* pairs, const StockString* name, const StockString*, int) {
  if (!host || !host->commands || !list || !remove || !add || !pairs || !name) return {nullptr, nullptr};
  if (edit_fail_in.load() > 0 && edit_fail_in.fetch_sub(1) == 1) return {nullptr, nullptr};
  EventListEdit* e = new_edit(list);
  e->remove = *remove;
  e->add = *add;
  e->pairs = *pairs;
  return submit(host, e);
}

STOCK EditAnswer stock_replace_event(StockController* host, StockClip* list, const StockEvent* old,
                                     const StockEvent* now) {
  if (!host || !host->commands || !list || !old || !now || find_equal(list->events, *old) == list->events.end())
    return {nullptr, nullptr};
  EventListEdit* e = new_edit(list);
  e->pairs.emplace(*old, *now);
  return submit(host, e);
}

STOCK void stock_set_list_swing(StockController*, StockClip* list, int64_t amount, float a, float b) {
  if (list) list->swing = {amount, a, b};
}

STOCK StockClip* stock_event_list(StockSequence* q, StockTrack* t, int) {
  if (!q) return nullptr;
  auto it = q->clips.find(t);
  return it != q->clips.end() ? it->second.clip : nullptr;
}

void edit_names_make(EditNames* names, const char* name) {
  *names = {};
  stock_string_make(&names->name, name);
  stock_string_make(&names->second, "");
}

void edit_names_done(EditNames* names, const EditAnswer& answer) {
  stock_release_ref(answer.control);
  stock_string_free(&names->name);
  stock_string_free(&names->second);
}

void edit_named(StockController* host, StockClip* list, const EventSet& remove, const EventSet& add, const char* name) {
  EventPairs pairs;
  EditNames names;
  edit_names_make(&names, name);
  edit_names_done(&names, stock_edit_events(host, list, &remove, &add, &pairs, &names.name, &names.second, 2));
}

StockClip* list_of(int s, int t) {
  StockSequence* q = stock_sequence_at(nullptr, s - 1);
  StockProject* p = stock_app().project;
  if (!q || t < 1 || t > int(p->tracks.size())) return nullptr;
  ensure_clips(q);
  return stock_event_list(q, p->tracks[size_t(t - 1)], 0);
}

namespace {

// "evlist-edit S T ADD REMOVE": the stock's edit of track T's list in sequence S (from 1) on the UI
// thread: it adds ADD notes (36 at ticks 1, 2 ...) and its remove set holds REMOVE records, copies
// of the list's first events, then notes the list does not hold (36 at ticks -1, -2 ...);
// "evlist-edit events E" afterwards.
int evlist_edit_command(const char* args) {
  static int s, t, add, remove, events;
  if (sscanf(args, "%d %d %d %d", &s, &t, &add, &remove) != 4 || add < 0 || remove < 0) return 0;
  if (!stock_sequence_at(nullptr, s - 1) || t < 1 || t > int(stock_app().project->tracks.size())) return 0;
  ui_run([](void*) {
    StockClip* list = list_of(s, t);
    EventSet a, r;
    for (int i = 0; i < add; i++) a.insert(note_event(i + 1, 36, 0.5f, 120));
    int n = 0;
    for (auto it = list->events.begin(); it != list->events.end() && n < remove; ++it, n++) stock_evset_insert(&r, &*it);
    for (int i = 0; n < remove; i++, n++) r.insert(note_event(-1 - i, 36, 0.5f, 120));
    edit_named(stock_app().controller, list, r, a, "Edit Events");
    events = int(list->events.size());
  }, nullptr);
  printf("evlist-edit events %d\n", events);
  return 1;
}

// "event-add S T note N [TICK [VEL [LEN]]]", "event-add S T chop N SLICE [TICK [VEL [LEN]]]" (a
// note playing one slice), "event-add S T auto PARAM N [TICK [VALUE]]" or
// "event-add S T typed KIND PARAM TARGET [TICK [VALUE]]": a record into track T's list in sequence
// S (from 1): a note (velocity 0..1, 0.8 and 240 ticks long when left out), an automation point
// of PARAM on the pad that plays note N, or a parameter event of any kind word (bit 8 the flag).
int event_add_command(const char* args) {
  static int s, t;
  static StockEvent ev;
  char kind[8];
  int a = 0, b = 0, target = 0, used = 0;
  long long tick = 0, length = 240;
  float value = 0, velocity = 0.8f;
  if (sscanf(args, "%d %d %7s %n", &s, &t, kind, &used) != 3) return 0;
  ev = {};
  if (!strcmp(kind, "note") && sscanf(args + used, "%d %lld %f %lld", &a, &tick, &velocity, &length) >= 1 && a >= 0 &&
      a < 128) {
    ev = note_event(tick, a, velocity, length);
  } else if (!strcmp(kind, "tuned") &&
             sscanf(args + used, "%d %d %lld %f %lld", &a, &b, &tick, &velocity, &length) >= 2 && a >= 0 && a < 128) {
    ev = note_event(tick, a, velocity, length);
    stock_set_note_tune(reinterpret_cast<uint8_t*>(&ev.varmask), 0, 0, b);
  } else if (!strcmp(kind, "chop") &&
             sscanf(args + used, "%d %d %lld %f %lld", &a, &b, &tick, &velocity, &length) >= 2 && a >= 0 && a < 128 &&
             b >= 0 && b < 128) {
    ev = note_event(tick, a, velocity, length);  // the stock's pad input with Chop mode's slice
    stock_set_note_variation(reinterpret_cast<uint8_t*>(&ev.varmask), 15, float(b), 1);
    ev.varkind = 15;
  } else if (!strcmp(kind, "auto") && sscanf(args + used, "%d %d %lld %f", &a, &b, &tick, &value) >= 2 && b >= 0 &&
             b < 128) {
    ev.tick = tick, ev.kind = 2, ev.target = b, ev.param = a, ev.value = value;
  } else if (!strcmp(kind, "typed") &&
             sscanf(args + used, "%d %d %d %lld %f", &a, &b, &target, &tick, &value) >= 3 && a >= 0 && a < 512) {
    ev.tick = tick, ev.kind = uint8_t(a), ev.flag = uint8_t(a >> 8), ev.param = b, ev.target = target;
    ev.value = value;
  } else {
    return 0;
  }
  ui_run([](void*) {
    if (StockClip* l = list_of(s, t)) clip_event_add(l, ev);
  }, nullptr);
  printf("event-add %d %d\n", s, t);
  return 1;
}

// "event-fill S T COUNT EVERY [NOTE [LANES]]": COUNT notes into track T's list in sequence S, one
// every EVERY ticks from tick 0, their numbers NOTE (36) and up in turn over LANES (4) numbers.
int event_fill_command(const char* args) {
  static int s, t, count, note = 36, lanes = 4;
  static long long every;
  note = 36, lanes = 4;
  if (sscanf(args, "%d %d %d %lld %d %d", &s, &t, &count, &every, &note, &lanes) < 4 || count < 0 || lanes < 1 ||
      note < 0 || note + lanes > 128)
    return 0;
  ui_run([](void*) {
    if (StockClip* l = list_of(s, t))
      for (int i = 0; i < count; i++) clip_event_add(l, note_event(i * every, note + i % lanes, 0.8f, 60));
  }, nullptr);
  printf("event-fill %d %d %d\n", s, t, count);
  return 1;
}

std::string event_text(const StockEvent& e) {
  char line[320];
  char first[40];
  if (e.kind == 3)
    snprintf(first, sizeof first, "velocity=%g", double(e.velocity));
  else
    snprintf(first, sizeof first, "target=%d", e.target);
  int n = snprintf(line, sizeof line,
                   "event %" PRId64 " kind=%d flag=%d %s note=%d play=%d length=%" PRId64
                   " varkind=%d mask=0x%x tune=%d slice=%d value=%g param=%d",
                   e.tick, e.kind, e.flag, first, e.note, e.play, e.length, e.varkind, e.varmask, e.var[0], e.var[15],
                   double(e.value), e.param);
  for (int k = 1; k < 15 && n > 0 && size_t(n) < sizeof line; k++)
    if (e.var[k]) n += snprintf(line + n, sizeof line - size_t(n), " var%d=%d", k, e.var[k]);
  return line;
}

// "events S T": the list of track T in sequence S, "events S T count=N swing=A", then each record
// in tree order with every field ("event TICK kind=K flag=F velocity=V|target=T note=N play=P
// length=L varkind=K mask=M tune=U slice=C value=X param=I"), then "events end".
int events_command(const char* args) {
  static int s, t;
  static std::string text;
  if (sscanf(args, "%d %d", &s, &t) != 2) return 0;
  ui_run([](void*) {
    StockClip* l = list_of(s, t);
    char head[80];
    if (!l) {
      snprintf(head, sizeof head, "events %d %d none\n", s, t);
      text = head;
      return;
    }
    snprintf(head, sizeof head, "events %d %d count=%zu swing=%" PRId64 "\n", s, t, l->events.size(), l->swing.amount);
    text = head;
    for (const StockEvent& e : l->events) text += event_text(e) + "\n";
  }, nullptr);
  printf("%sevents end\n", text.c_str());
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

// "edit-fail N": the Nth next event-list edit (`stock_edit_events`) makes no command and changes
// nothing.
int edit_fail_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 0) return 0;
  edit_fail_in = n;
  printf("edit-fail %d\n", n);
  return 1;
}

}  // namespace

const sim_command event_edit_commands[] = {{"evlist-edit", evlist_edit_command},
                                           {"edit-fail", edit_fail_command},
                                           {"event-add", event_add_command},
                                           {"event-fill", event_fill_command},
                                           {"events", events_command},
                                           {"swing", swing_command},
                                           {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(EventListEdit, list) == L::evlist_command_list &&
              offsetof(EventListEdit, remove) == L::evlist_command_remove);
static_assert(sizeof(EventSet) == L::evset_size + 8 && sizeof(EventPairs) == L::evset_size + 8);
static_assert(offsetof(StockClip, events) + L::evset_header == L::clip_evheader &&
              offsetof(StockClip, events) + L::evset_size == L::clip_evcount && offsetof(StockClip, swing) == L::clip_swing &&
              sizeof(RtSwing) == L::swing_size);
static_assert(sizeof(std::_Rb_tree_node_base) == L::rb_value &&
              offsetof(std::_Rb_tree_node<StockEvent>, _M_storage) == L::rb_value);
static_assert(offsetof(StockEvent, tag) == L::ev_tag);
static_assert(offsetof(StockEvent, tick) == L::ev_tick && offsetof(StockEvent, kind) == L::ev_kind &&
              offsetof(StockEvent, flag) == L::ev_flag && offsetof(StockEvent, varkind) == L::ev_varkind &&
              offsetof(StockEvent, velocity) == L::ev_velocity && offsetof(StockEvent, target) == L::ev_target &&
              offsetof(StockEvent, varmask) == L::ev_varmask && offsetof(StockEvent, var) == L::ev_varbytes &&
              offsetof(StockEvent, value) == L::ev_value && offsetof(StockEvent, length) == L::ev_length &&
              offsetof(StockEvent, note) == L::ev_note && offsetof(StockEvent, play) == L::ev_play &&
              offsetof(StockEvent, param) == L::ev_param && sizeof(StockEvent) == L::ev_size);
