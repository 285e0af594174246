// An edit of a track's event list in one sequence (the stand-in's list is its clip's event
// count): it adds events and takes out the events of its remove set, a sorted tree whose nodes
// the stock releases itself (`stock_evset_free`).
#include <algorithm>
#include <cstdio>
#include <set>

#include "commands.h"
#include "core/builds/layout.h"
#include "project.h"
#include "sequences.h"
#include "undo.h"

extern "C" const void* const stock_evlist_vtable[];

namespace {

struct EventListEdit : StockCommand {
  StockClip* list;
  std::set<int32_t> remove;  // the events to take out
  int32_t added = 0;
  int32_t removed = 0;  // what the last perform took out
};

}  // namespace

STOCK uint64_t stock_evlist_perform(EventListEdit* e) {
  e->removed = std::min<int32_t>(int32_t(e->remove.size()), e->list->events + e->added);
  e->list->events += e->added - e->removed;
  return 0;
}
STOCK uint64_t stock_evlist_undo(EventListEdit* e) {
  e->list->events += e->removed - e->added;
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
STOCK void stock_evset_free(std::set<int32_t>* set, std::_Rb_tree_node_base* root) {
  while (root) {
    stock_evset_free(set, root->_M_right);
    std::_Rb_tree_node_base* left = root->_M_left;
    ::operator delete(root, sizeof(std::_Rb_tree_node<int32_t>));
    root = left;
  }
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
    for (int i = 0; i < remove; i++) e->remove.insert(i);
    stock_submit_command(command_manager(), e, nullptr);
    events = e->list->events;
    command_release(e);
  }, nullptr);
  printf("evlist-edit events %d\n", events);
  return 1;
}

}  // namespace

const sim_command event_edit_commands[] = {{"evlist-edit", evlist_edit_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(EventListEdit, list) == L::evlist_command_list &&
              offsetof(EventListEdit, remove) == L::evlist_command_remove);
static_assert(sizeof(std::set<int32_t>) == L::evset_size + 8);
