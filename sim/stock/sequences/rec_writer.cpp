// The stock's record writer (rec_writer.h). The list's tick bound is its sequence's length.
#include "sim/stock/sequences/rec_writer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/event_edits.h"

namespace {

// Guards both the writer and the flag: the command reads and merges the pending sets while note
// events may be adding to them.
std::mutex mu;
StockRecordWriter writer{nullptr, {}};
bool writing;

// stock_evset_find's result is compared with this header node, so getting it back means the event
// is not in the set.
std::_Rb_tree_node_base* end_of(EventSet* set) { return const_cast<std::_Rb_tree_node_base*>(set->end()._M_node); }

// "recwrite on|off": the writer starts a pass, or merges it into the lists; "recwrite" answers
// "recwrite on|off pending=N" (events waiting in this pass).
int recwrite_command(const char* args) {
  parser_wait_idle();
  std::lock_guard lock(mu);
  int on;
  if (*args) {
    if (!parse_on_off(args, &on)) return 0;
    // Merging happens just on the step from on to off. A second "on" keeps the events already
    // pending.
    if (writing && !on) {
      for (auto& [list, set] : writer.pending) {
        for (const StockEvent& e : *set) {
          // The set's elements are const and the find may change the event it is given, so each is
          // merged through a copy.
          StockEvent copy = e;
          stock_rec_merge_one(list, &copy);
        }
        delete set;
      }
      writer.pending.clear();
      // Bumped once for the whole merge, so that clips_as_seen reports a change even where a
      // clip's event count is the same.
      clip_edits++;
    }
    writing = on;
  }
  size_t pending = 0;
  for (auto& [list, set] : writer.pending) pending += set->size();
  printf("recwrite %s pending=%zu\n", writing ? "on" : "off", pending);
  return 1;
}

}  // namespace

// Each find is a call of its own, as the stock's three are.
STOCK int stock_rec_in_list(StockClip* list, StockEvent* event) {
  return stock_evset_find(&list->events, event) != end_of(&list->events);
}
STOCK int stock_rec_in_pending(EventSet* set, StockEvent* event) { return stock_evset_find(set, event) != end_of(set); }
STOCK void stock_rec_merge_one(StockClip* list, StockEvent* event) {
  if (stock_evset_find(&list->events, event) == end_of(&list->events)) list->events.insert(*event);
}

STOCK void stock_rec_writer(StockRecordWriter* w, StockClip* list, StockEvent* event) {
  if (stock_rec_in_list(list, event)) return;
  // A reference into the map: a list's first event creates a null entry, and the new set is stored
  // through it.
  EventSet*& set = w->pending[list];
  if (!set) set = new EventSet;
  if (!stock_rec_in_pending(set, event)) set->insert(*event);
}

void rec_writer_on_event(const StockEvent* event) {
  std::lock_guard lock(mu);
  StockProject* p = stock_app().project;
  auto* s = static_cast<Sequencer*>(stock_object("Sequencer"));
  StockSequence* q = p ? p->current_sequence : nullptr;
  // Kind 3 with a velocity above zero is required, so releases are dropped here, as is an event
  // with no current track or sequence to go to.
  if (!writing || !event || event->kind != 3 || !(event->velocity > 0) || !p || !p->current || !q || !s) return;
  ensure_clips(q);
  StockClip* list = stock_event_list(q, p->current, 0);
  if (!list) return;
  // Set again at each event, before the finds run, so a length changed during the pass is taken
  // up.
  list->tick_bound = q->length;
  StockEvent e = *event;
  // The position is cut to a whole tick: 960.7 is stored as 960.
  e.tick = int64_t(s->transport->position);
  stock_rec_writer(&writer, list, &e);
}

const sim_command rec_writer_commands[] = {{"recwrite", recwrite_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockRecordWriter, pending) == L::recwriter_map && offsetof(StockClip, tick_bound) == L::clip_tick_bound &&
              offsetof(StockEvent, tag) == L::ev_tag);
