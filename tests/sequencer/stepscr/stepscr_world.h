// Test helper: a stock project for the step screen laid out as the stock's (project, drum track,
// program, pads, sequence, Step Edit controller, pad bank), with event lists that are real ordered
// trees of 56-byte records, and stock functions that edit them as the stock does.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/stepscr/stepscr_walk.h"
#include "tests/event_tree.h"
#include "tests/fake_object.h"

namespace world {

namespace L = stock_layout;

// The stock string: text pointer and length.
inline void put_string(unsigned char* s, const char* text) {
  // The string owns this heap copy, and string_free hands it to free, so a string built here must
  // be freed once and never point at a literal.
  char* copy = strdup(text);
  uint64_t length = strlen(text);
  memcpy(s + L::string_data, &copy, 8);
  memcpy(s + L::string_size, &length, 8);
}
// Reads by the stored length and not up to a terminator. A null text pointer gives an empty string
// whatever the length field holds.
inline std::string get_string(const void* s) {
  const char* text;
  uint64_t length;
  memcpy(&text, static_cast<const unsigned char*>(s) + L::string_data, 8);
  memcpy(&length, static_cast<const unsigned char*>(s) + L::string_size, 8);
  return text ? std::string(text, length) : std::string();
}

// A pad instrument, as far as its fields are read: its layers' samples and its first layer.
constexpr size_t kInstrument = std::max(L::instr_layer_samples + 8 * L::instr_layer_count,
                                        L::instr_layer1 + L::layer_play_end + 4) + 8;

struct world;
// The stock functions are plain function pointers, so their lambdas can't capture and reach the
// test's objects through this pointer. It holds one world at a time: the constructor sets it and
// the destructor clears it.
inline world* current;

// Closures posted to the stock UI thread, waiting until run_posted runs them in order.
inline std::vector<ui_closure> posted;
// Each closure is copied out and removed before its invoker runs, so an invoker may post again.
// What it posts goes to the end and still runs in this call.
inline void run_posted() {
  while (!posted.empty()) {
    ui_closure c = posted.front();
    posted.erase(posted.begin());
    c.invoker(c.captured);
  }
}

// The fake objects hold raw addresses of one another and of name's text, so a track must not move
// once built. That is why the world keeps tracks behind unique_ptr.
struct track_objects {
  fake_object<128> track;
  std::string name;
  void set_name(const char* text) {
    // The assignment may reallocate the text, so the pointer and length in the fake track are
    // written again after it.
    name = text;
    const char* data = name.c_str();
    uint64_t length = name.size();
    track.put(L::track_name + L::string_data, data);
    track.put(L::track_name + L::string_size, length);
  }
  fake_object<2048> program;
  fake_object<kInstrument> pads[128];
  uintptr_t pad_list[128];
  test_list list;
  // When false, event_list answers 0 and current_list null, as for a track that has no events
  // object.
  bool has_list = true;
};

struct world {
  // The address marks a drum program, not the contents: padroute_use gets it, and add_track writes
  // it as the first word of a program.
  uintptr_t drum_vtable[2] = {0x1234, 0};
  fake_object<64> app;
  fake_object<256> project;
  fake_object<256> sequence;
  fake_object<256> controller;
  fake_object<64> padbank, bank;
  fake_object<32> timesig;
  int32_t signature[8] = {4, 960, 0, 0};
  // add_track stores into this array without a bounds check, so a world can hold at most 16
  // tracks.
  uintptr_t track_list[16] = {};
  std::vector<std::unique_ptr<track_objects>> tracks;
  // Addresses of records inside the list's tree. They stay good only until those records are
  // erased; stepedit_select_pad collects them anew.
  std::vector<uintptr_t> at_position;  // the controller's events at its position
  stepscr_fns fns{};
  bool step_edit_shown = true;
  // Makes stepedit_select_pad find the events but leave the selection at -1, as if none belonged
  // to the pad.
  bool select_wrong = false;
  std::string popup, edit_name, group_name;
  int edits = 0, released = 0, pairs_freed = 0;
  int added = 0;  // notes the stock Add Event added
  // Keyed by the list object's address, with old and new records alternating in one flat vector:
  // three pairs are six entries.
  std::map<uintptr_t, std::vector<test_event>> pairs;  // each replacement list's pairs (old, new)

  world() {
    current = this;
    padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                  uintptr_t(drum_vtable)});
    app.put(L::app_project, project.at());
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
    project.put(L::project_current_sequence, sequence.at());
    project.put<int32_t>(L::project_sequence_count, 4);
    project.put<int32_t>(L::project_current_pad, 0);
    sequence.put<int32_t>(L::sequence_index, 0);
    sequence.put<int64_t>(L::sequence_loop_start, -1);
    sequence.put<int64_t>(L::sequence_loop_end, -1);
    sequence.put(L::sequence_timesig, timesig.at());
    set_timesig(4, 960, 1);
    padbank.put(L::padbank_bank, bank.at());
    controller.put<int64_t>(L::stepedit_step_ticks, 240);
    // Four bars of 4 beats at 960 ticks, 15360 in all, which the 240-tick step divides into 64
    // steps.
    controller.put<int64_t>(L::stepedit_seq_ticks, 4 * 3840);
    add_track();
    select_track(0);
    bind();
    // These globals outlive a test. Destroying and rebuilding them in place gives this world
    // default state whatever the previous test left, without needing the types to be assignable.
    stepscr_st.~stepscr_state();
    new (&stepscr_st) stepscr_state();
    stepscr_gc.~stepscr_gesture_copies();
    new (&stepscr_gc) stepscr_gesture_copies();
  }
  ~world() {
    // Members are destroyed after this body, so the lists still exist while the module is told
    // about them.
    for (auto& t : tracks) stepscr_list_changed(t->list.addr());  // as the stock's list destruction
    // The function table lies inside this object, so the module is detached from it before it
    // goes.
    stepscr_use_fns(nullptr);
    padroute_on_load(0, 0, 0, 0, 0, 0, 0, 0);
    stepscr_up().trksel_preview.fill(nullptr);
    stepscr_up().trkmute_muted.fill(nullptr);
    stepscr_up().track_colour.fill(nullptr);
    current = nullptr;
  }

  // Fills only the first entry; entries merely sets how far the end pointer lies from the begin,
  // so 0 makes an empty list.
  void set_timesig(int numerator, int beat, int entries) {
    signature[0] = numerator;
    signature[1] = beat;
    uintptr_t begin = uintptr_t(signature);
    timesig.put(L::timesig_begin, begin);
    timesig.put(L::timesig_end, begin + size_t(entries) * L::tsentry_size);
  }

  // The returned reference stays valid when more tracks are added, since the vector moves only the
  // owning pointers. The new track is not selected; select_track does that.
  track_objects& add_track() {
    tracks.push_back(std::make_unique<track_objects>());
    track_objects& t = *tracks.back();
    t.track.put(L::track_program, t.program.at());
    t.set_name("Track");
    t.program.put(0, uintptr_t(drum_vtable));
    for (int p = 0; p < 128; p++) {
      t.pad_list[p] = t.pads[p].at();
      // Pad 0 gets note 36 and pad 91 note 127. From pad 92 on the sum reaches 128, so those pads
      // hold 128, which matches no note in the table.
      t.program.put<int32_t>(L::program_pad_notes + 4 * size_t(p), 36 + p < 128 ? 36 + p : 128);
    }
    // Must follow the loop above, because the table is computed from the pad notes just written.
    sync_note_table(t);
    t.program.put(L::program_pads_begin, uintptr_t(t.pad_list));
    t.program.put(L::program_pads_end, uintptr_t(t.pad_list + 128));
    track_list[tracks.size() - 1] = t.track.at();
    uintptr_t begin = uintptr_t(track_list);
    project.put(L::project_tracks, begin);
    project.put(L::project_tracks + 8, begin + 8 * tracks.size());
    return t;
  }
  void select_track(int i) { project.put(L::project_current_track, tracks[size_t(i)]->track.at()); }
  track_objects& track(int i = 0) { return *tracks[size_t(i)]; }
  test_list& list(int i = 0) { return tracks[size_t(i)]->list; }
  void add(const test_event& e, int i = 0) { list(i).add(e); }
  void step_ticks(int64_t t) { controller.put<int64_t>(L::stepedit_step_ticks, t); }
  void current_pad(int pad) { project.put<int32_t>(L::project_current_pad, pad); }
  void pad_bank(int b) { bank.put<int32_t>(L::bank_index, b); }
  // The note table is derived from the pad notes, so it is rebuilt here; changing a note alone
  // would leave the two disagreeing.
  void pad_note(int pad, int n, int t = 0) {
    track(t).program.put<int32_t>(L::program_pad_notes + 4 * size_t(pad), n);
    sync_note_table(track(t));
  }
  // The stock's note-to-pad table, the inverse of the pads' notes (a note's first pad), in this
  // build's words for pad 0 and no pad.
  static void sync_note_table(track_objects& t) {
    bool pad_zero_is_none = this_build.traits.note_258_no_pad;
    for (int n = 0; n < 128; n++) {
      int pad = -1;
      // The search stops at the lowest pad with the note, so if pads 2 and 5 share one, the table
      // names pad 2.
      for (int p = 0; p < 128 && pad < 0; p++) {
        int32_t note;
        memcpy(&note, t.program.bytes + L::program_pad_notes + 4 * size_t(p), 4);
        if (note == n) pad = p;
      }
      // Builds differ in which word means what. With the trait set, no pad is notetable_pad_zero
      // and pad 0 is 0; without it, no pad is 128 and pad 0 is notetable_pad_zero. Other pads are
      // stored as their own index.
      int32_t word = pad < 0 ? (pad_zero_is_none ? L::notetable_pad_zero : 128)
                     : pad == 0 ? (pad_zero_is_none ? 0 : L::notetable_pad_zero)
                                : pad;
      t.program.put<int32_t>(L::program_note_table + L::notetable_pads + 4 * size_t(n), word);
    }
  }
  void pad_muted(int pad, bool on, int t = 0) { track(t).pads[pad].put<uint8_t>(L::mix_mute, on); }

  // A sample with slices {start, end} on the pad's first layer, with the layer's play range.
  std::vector<int32_t> slice_data;
  fake_object<128> sample;
  // The frames come flat: {0, 100, 100, 200} makes two slices, 0 to 100 and 100 to 200, and an odd
  // last value is dropped. All pads share the one sample, so a second call also changes the slices
  // of a pad set up earlier.
  void slices(int pad, std::vector<int32_t> pairs_of_frames, int32_t play_start, int32_t play_end) {
    // laid out as the stock's slice records: start and end where the layout puts them
    const size_t words = L::slice_size / 4, n = pairs_of_frames.size() / 2;
    // The layout gives byte offsets while this vector counts 4-byte words, hence the divisions by
    // 4. It is sized before its address is taken below, as assign may reallocate.
    slice_data.assign(n * words, 0);
    for (size_t i = 0; i < n; i++) {
      slice_data[i * words + L::slice_start / 4] = pairs_of_frames[2 * i];
      slice_data[i * words + L::slice_end / 4] = pairs_of_frames[2 * i + 1];
    }
    uintptr_t begin = uintptr_t(slice_data.data());
    sample.put(L::sample_slices, begin);
    sample.put(L::sample_slices + 8, begin + 4 * slice_data.size());
    auto& instrument = track().pads[pad];
    instrument.put(L::instr_layer_samples, sample.at());
    instrument.put<int32_t>(L::instr_layer1 + L::layer_play_start, play_start);
    instrument.put<int32_t>(L::instr_layer1 + L::layer_play_end, play_end);
  }

  // Answers null for an address that is no track of this world, 0 included; the callers test for
  // that.
  static track_objects* track_of(uintptr_t track) {
    for (auto& t : current->tracks)
      if (t->track.at() == track) return t.get();
    return nullptr;
  }
  test_list* current_list() {
    track_objects* t = track_of(peek_current_track());
    return t && t->has_list ? &t->list : nullptr;
  }
  uintptr_t peek_current_track() {
    uintptr_t t;
    memcpy(&t, project.bytes + L::project_current_track, 8);
    return t;
  }

  // Closures posted to the UI thread wait in `posted`.
  void queue_posts() {
    // The queue is a global, so closures left by an earlier test are dropped first.
    posted.clear();
    // Stores a copy of the closure, so the queue does not depend on the caller's object staying
    // alive.
    fns.post_to_ui = [](ui_closure* c) { posted.push_back(*c); };
  }
  // The stock Add Event: the pad's note at the controller's position.
  void stock_add_event() {
    // Adds to track 0 whichever track is selected, at the position stepedit_locate last stored.
    // With the default notes, pad 0 gives note 36 with length 60.
    fns.add_event = [](uintptr_t, int pad, int, float velocity) {
      world& w = *current;
      int64_t at;
      memcpy(&at, w.controller.bytes + L::stepedit_position, 8);
      int32_t number;
      memcpy(&number, w.track().program.bytes + L::program_pad_notes + 4 * size_t(pad), 4);
      w.add(test_note(at, number, 60, velocity));
      w.added++;
    };
  }

  // The stock Replace Event: the first record equal to the old one becomes the new one; a
  // command only when one did.
  void stock_replace_event() {
    // Compares all the bytes of the record, so one changed field means no match. At most one
    // record is replaced even among equal ones, and the first field of the result is 0 when none
    // was.
    fns.replace_event = [](uintptr_t, uintptr_t list, const void* old_record, const void* new_record) -> stock_cmd_ref {
      auto& events = reinterpret_cast<test_list*>(list)->tree();
      for (auto it = events.begin(); it != events.end(); ++it)
        if (!memcmp(it->b, old_record, L::ev_size)) {
          events.erase(it);
          test_event r;
          memcpy(r.b, new_record, L::ev_size);
          events.insert(r);
          return {1, 2};
        }
      return {0, 2};
    };
  }

  // Leaves post_to_ui, add_event and replace_event unset; queue_posts, stock_add_event and
  // stock_replace_event fill them for tests that need them.
  void bind() {
    fns.event_list = [](uintptr_t, uintptr_t track, int) -> uintptr_t {
      track_objects* t = track_of(track);
      return t && t->has_list ? t->list.addr() : 0;
    };
    // Even pads count as in use and odd ones don't, so a test picks either answer by the pad
    // number.
    fns.pad_in_use = [](uintptr_t, int pad) { return int(pad % 2 == 0); };
    // Moves the position and its step index only; the events there are gathered by
    // stepedit_select_pad. Position 500 with 240-tick steps is step 2, and a step of 0 gives index
    // 0 instead of a division by zero.
    fns.stepedit_locate = [](uintptr_t c, int64_t at) {
      world& w = *current;
      int64_t step;
      memcpy(&step, w.controller.bytes + L::stepedit_step_ticks, 8);
      w.controller.put<int64_t>(L::stepedit_position, at);
      w.controller.put<int32_t>(L::stepedit_step, step > 0 ? int32_t(at / step) : 0);
      (void)c;
    };
    // Gathers the current list's events at exactly the stored position and selects the first with
    // the pad's note. If that is the second of three, the selection is 1; with no match it is -1.
    // The current track must have a list.
    fns.stepedit_select_pad = [](uintptr_t, int pad) {
      world& w = *current;
      int64_t at;
      memcpy(&at, w.controller.bytes + L::stepedit_position, 8);
      int32_t number;
      memcpy(&number, w.track().program.bytes + L::program_pad_notes + 4 * size_t(pad), 4);
      w.at_position.clear();
      int selected = -1;
      for (const test_event& r : w.current_list()->tree()) {
        if (r.tick() != at) continue;
        // The size before the push is the index this record is about to get, so the two lines
        // can't be swapped.
        if (selected < 0 && r.b[L::ev_note] == number && !w.select_wrong) selected = int(w.at_position.size());
        w.at_position.push_back(uintptr_t(&r));
      }
      // Taken after the loop, since a push may move the vector's storage.
      uintptr_t begin = uintptr_t(w.at_position.data());
      w.controller.put(L::stepedit_events_begin, begin);
      w.controller.put(L::stepedit_events_end, begin + 8 * w.at_position.size());
      w.controller.put<int32_t>(L::stepedit_selection, selected);
    };
    fns.stepedit_delete = [](uintptr_t) {
      world& w = *current;
      int32_t selected;
      memcpy(&selected, w.controller.bytes + L::stepedit_selection, 4);
      if (selected < 0) return;
      // The record is found by address and not by content, so of two identical notes exactly the
      // selected one goes.
      uintptr_t address = w.at_position[size_t(selected)];
      auto& events = w.current_list()->tree();
      for (auto it = events.begin(); it != events.end(); ++it)
        if (uintptr_t(&*it) == address) {
          events.erase(it);
          break;
        }
      w.at_position.clear();
      // With no selection left, a second delete does nothing until stepedit_select_pad runs again.
      w.controller.put<int32_t>(L::stepedit_selection, -1);
    };
    // The variation starts with two bytes of flags, one bit per kind, and the values follow from
    // byte 2. Tune is stored offset by 120, so -12 semitones become 108.
    fns.set_note_tune = [](void* variation, int, int, int semitones) {
      unsigned char* v = static_cast<unsigned char*>(variation);
      v[0] |= 1;
      v[2 + L::var_tune] = uint8_t(semitones + 120);
    };
    fns.set_note_variation = [](void* variation, int kind, float value, int range) {
      unsigned char* v = static_cast<unsigned char*>(variation);
      v[kind / 8] |= uint8_t(1u << (kind % 8));
      // Rounds to a whole step and stores twice that: 0.5 over a range of 100 gives 50, stored as
      // 100. Kind 9 sets bit 1 of the second flag byte and lands in byte 11. The scaled value must
      // stay at or below 127 to fit.
      v[2 + kind] = uint8_t(2 * int(value * float(range) + 0.5f));
    };
    fns.release_ref = [](uintptr_t) { current->released++; };
    fns.event_copy = [](void* out, uintptr_t event) { memcpy(out, reinterpret_cast<const void*>(event), L::ev_size); };
    // the stock's replacement list keeps one pair per old event
    fns.event_push = [](void* pairs, const void* pair) {
      std::vector<test_event>& v = current->pairs[uintptr_t(pairs)];
      // Looks at the old records only, so a second pair for the same old event is ignored and the
      // first one wins.
      for (size_t i = 0; i < v.size(); i += 2)
        if (!memcmp(v[i].b, pair, L::ev_size)) return;
      test_event old_r, new_r;
      memcpy(old_r.b, pair, L::ev_size);
      memcpy(new_r.b, static_cast<const unsigned char*>(pair) + L::ev_size, L::ev_size);
      v.push_back(old_r);
      v.push_back(new_r);
      // The list's own size field counts pairs, half the entries kept here.
      uint64_t count = v.size() / 2;
      memcpy(static_cast<unsigned char*>(pairs) + L::evset_size, &count, 8);
    };
    fns.event_pairs_free = [](void* pairs) {
      // The key is an address that a later list may reuse, so its pairs must go or that list would
      // start with them.
      current->pairs.erase(uintptr_t(pairs));
      current->pairs_freed++;
    };
    // Applies the pairs in the order they were pushed, each to the first record equal to its old
    // one. A pair whose old record is gone is skipped, yet the call still counts as an edit and
    // answers a command.
    fns.edit_events = [](uintptr_t, uintptr_t list, void*, void*, void* pairs, const void* name, const void*,
                         int) -> stock_cmd_ref {
      world& w = *current;
      w.edits++;
      w.edit_name = get_string(name);
      auto& events = reinterpret_cast<test_list*>(list)->tree();
      const std::vector<test_event>& v = w.pairs[uintptr_t(pairs)];
      for (size_t i = 0; i < v.size(); i += 2)
        for (auto it = events.begin(); it != events.end(); ++it)
          if (!memcmp(it->b, v[i].b, L::ev_size)) {
            // Erasing and inserting lets the tree place a note whose tick changed. The iterator is
            // dead after the erase, so the loop must break.
            events.erase(it);
            events.insert(v[i + 1]);
            break;
          }
      return {1, 2};
    };
    fns.string_make = [](void* s, const char* text) { put_string(static_cast<unsigned char*>(s), text); };
    fns.string_free = [](void* s) {
      char* text;
      // Relies on the text pointer being the first field of the stock string.
      memcpy(&text, s, 8);
      free(text);
    };
    fns.group_begin = [](void* record, uintptr_t, const void* name, const void*) {
      current->group_name = get_string(name);
      // Fills the caller's 24-byte record with a non-zero pattern, so it does not look empty.
      memset(record, 0x5a, 24);
    };
    stepscr_use_fns(&fns);
  }
};

}  // namespace world
