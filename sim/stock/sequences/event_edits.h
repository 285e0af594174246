// The stock's event-list services: lists and event sets of 56-byte records, replacement lists,
// record copies and variations, and the undoable edits of a list.
#pragma once
#include <bits/stl_tree.h>

#include "sim/stock/project/project.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

// What an edit answers: the command (null: no edit was done) and a control block holding one
// reference to it, which the caller drops with `stock_release_ref`.
struct EditAnswer {
  StockCommand* command;
  ClipControl* control;
};

// The track's event list in that sequence (its clip), or null when it has none.
STOCK StockClip* stock_event_list(StockSequence* q, StockTrack* t, int zero);
// Every change of a list and every list destroyed is told to these two.
STOCK void stock_evlist_notify(StockClip* list);
STOCK void stock_evlist_dtor(StockClip* list);
// One undoable edit of the list: the events of `remove` out (one equal record each), each pair's
// old record replaced by its new one, the events of `add` in.
STOCK EditAnswer stock_edit_events(StockController* host, StockClip* list, const EventSet* remove, const EventSet* add,
                                   const EventPairs* pairs, const StockString* name, const StockString* second, int mode);
// One undoable replacement of an event equal to `old` (no command when the list holds none).
STOCK EditAnswer stock_replace_event(StockController* host, StockClip* list, const StockEvent* old,
                                     const StockEvent* now);
// An event set takes a record unless it holds an equal one; find answers the node of an equal
// record, else the set's header (its end); free releases the nodes below root.
STOCK void stock_evset_insert(EventSet* set, const StockEvent* event);
STOCK std::_Rb_tree_node_base* stock_evset_find(EventSet* set, const StockEvent* event);
STOCK void stock_evset_free(EventSet* set, std::_Rb_tree_node_base* root);
STOCK void stock_event_copy(StockEvent* out, const StockEvent* event);
// Appends the pair {old, new} (112 bytes); an old record the list holds already stays as it was.
STOCK void stock_event_push(EventPairs* pairs, const StockEvent* pair);
STOCK void stock_event_pairs_free(EventPairs* pairs);
// `variation` is a record's variation mask, its bytes after it.
STOCK void stock_set_note_tune(uint8_t* variation, int kind, int reserved, int semitones);
STOCK void stock_set_note_variation(uint8_t* variation, int kind, float value, int range);

// What a named list edit wraps around its call of `stock_edit_events`: the two name strings the
// stock passes, then the answer's reference dropped and the strings freed. Callers whose own call
// site of the edit is hooked make the call themselves between the two.
struct EditNames {
  StockString name, second;
};
void edit_names_make(EditNames* names, const char* name);
void edit_names_done(EditNames* names, const EditAnswer& answer);
// One named undoable edit with no pairs: the events of `remove` out, those of `add` in.
void edit_named(StockController* host, StockClip* list, const EventSet& remove, const EventSet& add, const char* name);

// Track T's list in sequence S (both from 1), the sequence's clips made first; null when none.
StockClip* list_of(int s, int t);
