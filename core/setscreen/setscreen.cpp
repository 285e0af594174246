/*
 * Keeps the settings screen's state and changes it on each button press and encoder turn. Notes
 * come in through settings_note and go to press, which opens, leaves or enters pages; encoder
 * turns come in through settings_cc and move a cursor, scroll a list or change a value. The
 * handlers share one set of atomic words, which the drawing reads; work for the settings thread is
 * left there as request and notice words. Stock screens and optional modules are reached through
 * the pointers that settings_use stores, so that call must come first.
 */
#include "core/setscreen/setscreen.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/bklog.h"
#include "core/settings.h"

namespace {

constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPush = 111, kEncoder = 100;
constexpr int kTemplateRow = SROW_page_default_template, kHomeRow = SROW_page_home_folder;
constexpr int kShortcutsRow = SROW_page_shortcuts, kFaderRow = SROW_page_fader_overrides;
constexpr int kLearnRow = SROW_page_midi_learn;
constexpr int kFaderStep = SROW_faderstep, kZoomDirection = SROW_faderzoom, kCcNumber = SROW_fadercc,
              kCcChannel = SROW_faderch, kFaderMidi = SROW_fadermidi;
constexpr int kTimeSig = SROW_timesig, kUsb48k = SROW_usb48k, kUsb16 = SROW_usb16outs, kPad8Opens = SROW_pad8opens,
              kSetOpen = SROW_setopen, kMidiLearn = SROW_midilearn;
// The Shortcuts page runs from its header to the fader rows, the Fader page to Resample.
constexpr int kShortcutsFirst = SROW_head_shift_pad, kFaderFirst = SROW_faderscroll, kFaderEnd = SROW_resample;
// Size of the row arrays that callers put on the stack: 128 rows of 48 bytes, 6144 bytes each
// time.
constexpr int kLearnMax = 128;

// Page 1's preset names, in list order (Sequence, Track, Submix, Pad).
const char* const kSeqNames[] = {"Intro", "Verse",     "Chorus", "Pre-Chorus", "Bridge",    "Breakdown",
                                 "Drop",  "Build-Up",  "Hook",   "Interlude",  "Break",     "Outro"};
const char* const kTrkNames[] = {"Drums", "Perc", "Bass",   "Keys", "Synth", "Pad",
                                 "Lead",  "Vocal", "Sample", "Loop", "FX"};
const char* const kSubNames[] = {"Drums", "Perc", "Bass", "Keys", "Synths", "Vocals", "FX", "Reverb", "Delay", "Bus"};
const char* const kPadNames[] = {"Kick", "Snare", "Clap",  "Hihat", "Open Hat", "Cymbal",   "Perc", "Tom",  "Bass",
                                 "Vocal", "Sample", "FX",  "Rim",   "Shaker",   "Ride",     "Crash", "808", "Sub",
                                 "Keys", "Chord",  "Synth", "Lead", "Pad",      "Stab",     "Vox Chop", "Riser"};
// Indexed by settings_list, as is kListSizes. The two effect lists have no names here. A name's
// position is also its bit in the hide mask, so inserting one in the middle shifts the meaning of
// masks already saved.
const char* const* const kPresetNames[6] = {nullptr, kSeqNames, kTrkNames, kSubNames, kPadNames, nullptr};
constexpr int kListSizes[6] = {28, int(std::size(kSeqNames)), int(std::size(kTrkNames)), int(std::size(kSubNames)),
                               int(std::size(kPadNames)), 34};

constinit settings_screen_state screen;
constinit folder_picker picker{};
constinit settings_neighbours nb{};

const settings_row& row_of(int row) { return settings_table()[row]; }
bool is_header(int row) { return row_of(row).count < 0; }
int value(int row) { return settings_value(row); }

// ---- the hosts ----

bool host_shown() {
  // A neighbour that was not wired counts as a host that is not shown.
  auto active = screen.host.load() == 1 ? nb.fader_menu_active : nb.midi_config_active;
  return active && active();
}

// Another stock screen (a popup, a question) lies over the host: 0 MIDI Config, 1 the FADER menu.
bool covered(int host) {
  auto object = host == 1 ? nb.fader_menu_object : nb.midicfg_object;
  return nb.other_screen_active && object && nb.other_screen_active(object());
}
bool host_covered() { return covered(screen.host.load()); }

bool midi_config_shown() { return nb.midi_config_active && nb.midi_config_active(); }

// ---- rows, sections and the scroll rule ----

int section_of(int row) {
  // Starts at -1 so that the first header, and the rows under it, give 0. The result is the
  // section's bit in kSetOpen, so adding or moving a header in the table reassigns the saved bits
  // after it.
  int n = -1;
  for (int r = 0; r <= row; r++) n += is_header(r);
  return n;
}

bool visible(int row, int page) { return settings_row_visible(row, page); }

int next_visible(int row, int page) {
  for (int r = row + 1; r < settings_page_end(page); r++)
    if (visible(r, page)) return r;
  return -1;
}

int prev_visible(int row, int page) {
  for (int r = row - 1; r >= settings_page_first(page); r--)
    if (visible(r, page)) return r;
  return -1;
}

// Both ends count; from above to gives 0.
int visible_count(int from, int to, int page) {
  int n = 0;
  for (int r = from; r <= to; r++) n += visible(r, page);
  return n;
}

// Steps over visible rows only and stops at the page's edge: a turn of 3 with two visible rows
// left moves two.
void move_cursor(int d) {
  int page = screen.page.load(), cursor = screen.cursor.load();
  for (int i = 0; i < std::abs(d); i++) {
    int next = d > 0 ? next_visible(cursor, page) : prev_visible(cursor, page);
    if (next < 0) break;
    cursor = next;
  }
  screen.cursor.store(cursor);
  // A section's first row is scrolled in together with its header, so the title does not stay
  // hidden above the window.
  bool header_above = cursor > settings_page_first(page) && is_header(cursor - 1);
  settings_scroll_to(header_above ? cursor - 1 : cursor, cursor);
}

void set_section(int header, bool open) {
  // One word holds all the sections: with bits 1, opening the section numbered 2 stores 1 | 4 = 5.
  int bits = value(kSetOpen), bit = 1 << section_of(header);
  settings_set_value(kSetOpen, open ? bits | bit : bits & ~bit);
}

// SHIFT and a turn on the Settings page: from section to section, opening the one reached and
// closing the one such a jump opened before.
void section_jump(int d) {
  int first = settings_page_first(kPageSettings), end = settings_page_end(kPageSettings);
  // The jump counts from the header of the section the cursor is in, and past the last section it
  // stays on the last header reached.
  int header = screen.cursor.load();
  while (header > first && !is_header(header)) header--;
  for (int i = 0; i < std::abs(d); i++) {
    int r = header + (d > 0 ? 1 : -1);
    while (r >= first && r < end && !is_header(r)) r += d > 0 ? 1 : -1;
    if (r < first || r >= end) break;
    header = r;
  }
  // settings_scroll_to starts from the smaller of top and its first argument. Without this store,
  // a jump downwards would scroll just far enough to show the header at the bottom.
  screen.top.store(header);
  // Closing and opening come before the scroll, since both change which rows are visible.
  int opened_before = screen.auto_section.load();
  if (opened_before >= 0 && opened_before != header) {
    set_section(opened_before, false);
    screen.auto_section.store(-1);
  }
  // A section that was already open is not recorded, so the next jump leaves it open.
  if (!settings_section_open(header)) {
    set_section(header, true);
    screen.auto_section.store(header);
  }
  settings_scroll_to(header, header + 1);
  screen.cursor.store(header + 1);
}

// The 7-line window of the lists.
void window(std::atomic<int32_t>& cursor, std::atomic<int32_t>& top, int last, int d) {
  // An empty list passes last = -1 and keeps the cursor at 0. The top follows only when the cursor
  // leaves the window: top 0, cursor 6 and a turn of 1 give cursor 7, top 1.
  int c = std::clamp(cursor.load() + d, 0, std::max(last, 0));
  int t = std::min(top.load(), c);
  if (c >= t + kSettingsLines) t = c - (kSettingsLines - 1);
  cursor.store(c);
  top.store(t);
}

int learn_lines() {
  settings_learn_row rows[kLearnMax];
  int n = settings_learn_entries(rows);
  // Three fixed lines, the entries, and a clear line only when there are entries. Two entries make
  // 6 lines: entries on 3 and 4, clear on 5, the same count enter_learn uses.
  return 3 + n + (n > 0);
}

// ---- values ----

// The turn is applied whole, then clamped; a value word that is not offered is stepped over.
void change_value(int row, int d) {
  const settings_row& r = row_of(row);
  int old = value(row), v = std::clamp(old + d, 0, r.count - 1);
  if (r.values && !r.values[v][0]) {
    // The search goes on in the direction of the turn. If it reaches the end of the row's values
    // without finding a word, the old value stays.
    int step = d > 0 ? 1 : -1;
    while (!r.values[v][0] && v + step >= 0 && v + step < r.count) v += step;
    if (!r.values[v][0]) v = old;
  }
  // An unchanged value writes nothing and raises no notice, for example when turning on at the end
  // of the range.
  if (v == old) return;
  settings_set_value(row, v);
  bkn_log("settings: %s = %s\n", r.label, r.values ? r.values[v] : "?");
  // The notice carries the value plus one, so choice 0 also leaves a non-zero word.
  if (row == kUsb16 && v != settings_start_value(kUsb16)) screen.usb16_notice.store(v + 1);
  if (row == kTimeSig && settings_build().timesig_latched && v != settings_start_value(kTimeSig))
    screen.timesig_notice.store(1);
  // 2 asks for 48k on, 1 for going back when the start value was on, 0 for nothing. With a start
  // value of 0, on and then off again thus withdraws a request not yet taken up.
  if (row == kUsb48k) screen.usb48k_request.store(v == 1 ? 2 : settings_start_value(kUsb48k) == 1 ? 1 : 0);
}

// ---- Back and Enter ----

void back() {
  screen.editing.store(0);
  // Over the FADER menu there is no Settings page underneath to return to, so the whole screen
  // closes.
  if (screen.host.load() == 1) {
    screen.shown.store(0);
    bkn_log("settings: Fader Overrides closes (FADER menu)\n");
    return;
  }
  int page = screen.page.load();
  // Shortcuts and Fader use the same cursor and top words as Settings, so the cursor is put back
  // on the row that opened the page and the top comes from saved_top. MIDI Learn is opened through
  // open_page too and returns the same way.
  if (page == kPageShortcuts || page == kPageFader || page == kPageLearn) {
    screen.cursor.store(page == kPageShortcuts ? kShortcutsRow : page == kPageFader ? kFaderRow : kLearnRow);
    screen.top.store(screen.saved_top.load());
    screen.page.store(kPageSettings);
  } else if (page == kPageSettings) {
    screen.shown.store(0);
  } else {
    screen.page.store(kPageSettings);
  }
}

// Must run before the caller stores a new top, or back() would restore the sub-page's top.
void open_page(int page) {
  screen.saved_top.store(screen.top.load());
  screen.page.store(page);
}

void enter_page_row(int row) {
  static const struct {
    int row, list;
  } kLists[] = {{SROW_page_sequence_preset_names, kListSeqNames}, {SROW_page_track_preset_names, kListTrkNames},
                {SROW_page_submix_preset_names, kListSubNames},   {SROW_page_pad_preset_names, kListPadNames},
                {SROW_page_knob_fx_list, kListKnobFx},            {SROW_page_insert_fx_list, kListInsertFx}};
  // Rows that open a list share one page; list_id tells which list it shows. A row matched neither
  // here nor in the switch does nothing.
  for (auto l : kLists)
    if (l.row == row) {
      screen.list_id.store(l.list);
      screen.list_cursor.store(0);
      screen.list_top.store(0);
      screen.page.store(kPageList);
      return;
    }
  switch (row) {
    case kTemplateRow:
      screen.template_cursor.store(0);
      screen.template_top.store(0);
      screen.template_rescan.store(1);
      screen.page.store(kPageTemplate);
      break;
    case kHomeRow:
      screen.home_request.store(1);
      screen.page.store(kPageHome);
      break;
    case kShortcutsRow:
      open_page(kPageShortcuts);
      screen.top.store(kShortcutsFirst);
      // The top shows the page's header while the cursor starts on the first pad row.
      screen.cursor.store(SROW_shiftpad1);
      break;
    case kFaderRow:
      open_page(kPageFader);
      screen.top.store(kFaderFirst);
      screen.cursor.store(kFaderFirst);
      bkn_log("settings: Fader Overrides opens from Settings\n");
      break;
    case kLearnRow:
      open_page(kPageLearn);
      screen.learn_cursor.store(0);
      screen.learn_top.store(0);
      screen.command_mode.store(0);
      bkn_log("settings: MIDI Learn page opens\n");
      break;
  }
}

void enter_list() {
  // In the preset and knob lists the line number is the mask bit. For the insert effects
  // fxlist_item gives the bit, and a negative answer flips nothing.
  int list = screen.list_id.load(), i = screen.list_cursor.load(), bit = -1;
  if (list == kListInsertFx) {
    const char* name = nullptr;
    if (nb.fxlist_item && i >= 0 && i < kListSizes[kListInsertFx]) bit = nb.fxlist_item(i, &name);
  } else if (list >= 0 && list < kListInsertFx && i >= 0 && i < kListSizes[list]) {
    bit = i;
  }
  if (bit >= 0) settings_flip_mask(list, bit);
  settings_mark_dirty();
}

void enter_learn() {
  int c = screen.learn_cursor.load();
  settings_learn_row rows[kLearnMax];
  int n = settings_learn_entries(rows);
  if (c == 0) {
    // The stored value is 0 for On and 1 for Off, so the test for "is on now" is also the new
    // value.
    int off = value(kMidiLearn) == 0;
    settings_set_value(kMidiLearn, off);
    if (nb.midilearn_edit) nb.midilearn_edit(4, 0);
    bkn_log("settings: MIDI Learn %s\n", off ? "Off" : "On");
  } else if (c == 1) {
    if (nb.midilearn_toggle) nb.midilearn_toggle();
  } else if (c == 2) {
    screen.command_mode.store(1);
    screen.command_cursor.store(0);
    screen.command_top.store(0);
  } else if (n > 0 && c == 3 + n) {
    // Only raises the request; the entries are not cleared on this thread. If the list shrank and
    // the cursor now lies past this line, the push does nothing until a turn clamps it.
    screen.clear_request.store(1);
  }
}

void enter() {
  int page = screen.page.load();
  if (page == kPageLearn) return enter_learn();
  if (page == kPageList) return enter_list();
  if (page == kPageTemplate) {
    screen.template_choice.store(screen.template_cursor.load());
    screen.page.store(kPageSettings);
    return;
  }
  int row = screen.cursor.load();
  const settings_row& r = row_of(row);
  if (r.count < 0) {
    // Headers fold only on the Settings page; elsewhere a push on one has no effect.
    if (page != kPageSettings) return;
    bool open = !settings_section_open(row);
    set_section(row, open);
    // A section folded or unfolded by hand no longer belongs to the jump, which would otherwise
    // close it later.
    if (screen.auto_section.load() == row) screen.auto_section.store(-1);
    settings_scroll_to(row, row);
    bkn_log("settings: %s %s\n", r.label, open ? "opens" : "closes");
  } else if (r.count == 0) {
    enter_page_row(row);
  } else {
    // Starts or ends editing. Each turn has already stored its value, so ending neither commits
    // nor reverts.
    screen.editing.store(!screen.editing.load());
  }
}

// ---- input ----

// B3 and B2 act on the learned entry under the cursor; the counter stays.
void learn_entry_key(int note) {
  settings_learn_row rows[kLearnMax];
  int n = settings_learn_entries(rows), i = screen.learn_cursor.load() - 3;
  if (i < 0 || i >= n || !nb.midilearn_edit) return;
  if (note == kB3) {
    nb.midilearn_edit(1, rows[i].source_key);
    bkn_log("settings: MIDI Learn %s %s\n", "delete", rows[i].source);
  } else if (rows[i].mode >= 0) {
    nb.midilearn_edit(2, rows[i].source_key);
    bkn_log("settings: MIDI Learn %s %s\n", "hold/tap", rows[i].source);
  }
}

// Returns 1 when the press opened a page and is consumed, 0 when it goes on to the stock. The
// FADER menu is tried before MIDI Config.
int open_on_press(int note, int shift) {
  if (note != kB2 || shift) return 0;
  if (nb.fader_menu_active && nb.fader_menu_active()) {
    if (covered(1)) return 0;
    screen.host.store(1);
    screen.page.store(kPageFader);
    screen.top.store(kFaderFirst);
    screen.cursor.store(kFaderFirst);
    screen.editing.store(0);
    // Stored after the page and cursor words, because other threads read them as soon as shown is
    // set.
    screen.shown.store(1);
    bkn_log("settings: Fader Overrides opens on the FADER menu\n");
    settings_redraw();
    return 1;
  }
  // a screen the locator has not found yet is looked for again; the press goes to the stock
  if (!midi_config_shown()) {
    if (nb.request_rescan) nb.request_rescan();
    return 0;
  }
  if (covered(0)) return 0;
  settings_open_midi_config();
  return 1;
}

int press(int note, int shift) {
  if (!screen.shown.load()) return open_on_press(note, shift);
  // The stock left the host screen while a page was up: the page closes and the press goes to the
  // stock.
  if (!host_shown()) {
    screen.shown.store(0);
    settings_redraw();
    return 0;
  }
  // A stock screen on top gets the buttons, except B3 over MIDI Config, which is still handled
  // below.
  if (host_covered() && !(note == kB3 && screen.host.load() == 0)) return 0;
  int page = screen.page.load();
  if (page == kPageHome) {
    if (!fpick_note(&picker, note)) return 0;
    settings_redraw();
    return 1;
  }
  // While a command is being picked, push learns it, B1 cancels, and B2 and B3 are swallowed so
  // that they do not edit an entry.
  if (page == kPageLearn && screen.command_mode.load()) {
    if (note == kPush) {
      screen.command_mode.store(0);
      if (nb.midilearn_learn_command) nb.midilearn_learn_command(screen.command_cursor.load());
    } else if (note == kB1) {
      screen.command_mode.store(0);
    } else if (note != kB2 && note != kB3) {
      return 0;
    }
    settings_redraw();
    return 1;
  }
  if (page == kPageLearn && (note == kB2 || note == kB3)) {
    learn_entry_key(note);
    return 1;
  }
  if (note == kB1 || (note == kB2 && page != kPageLearn)) back();
  else if (note == kPush) enter();
  else if (note != kB3) return 0;
  settings_redraw();
  return 1;
}

void turn(int d) {
  int page = screen.page.load();
  switch (page) {
    case kPageHome:
      fpick_turn(&picker, d);
      return;
    case kPageLearn:
      if (screen.command_mode.load()) window(screen.command_cursor, screen.command_top, kCommandLast, d);
      else window(screen.learn_cursor, screen.learn_top, learn_lines() - 1, d);
      return;
    case kPageList:
      window(screen.list_cursor, screen.list_top, settings_list_size(screen.list_id.load()) - 1, d);
      return;
    case kPageTemplate:
      window(screen.template_cursor, screen.template_top, screen.projects.load(), d);
      return;
  }
  int row = screen.cursor.load();
  if (screen.editing.load() && row_of(row).count > 0) change_value(row, d);
  else move_cursor(d);
}

}  // namespace

// Copies the pointers, but the build traits stay the caller's and must outlive the screen.
void settings_use(const settings_neighbours& neighbours) { nb = neighbours; }
const settings_neighbours& settings_nb() { return nb; }
const stock_layout::build_traits& settings_build() { return nb.build ? *nb.build : stock_layout::build_current; }
settings_screen_state& settings_screen() { return screen; }
folder_picker& settings_picker() { return picker; }

int settings_page_first(int page) {
  return page == kPageShortcuts ? kShortcutsFirst : page == kPageFader ? kFaderFirst : 0;
}
// Shortcuts and Fader rows follow the Settings rows in the table without a gap, so a row belongs
// to a page by its position alone. Pages without rows of their own get the Settings range.
int settings_page_end(int page) {
  return page == kPageShortcuts ? kFaderFirst : page == kPageFader ? kFaderEnd : kShortcutsFirst;
}

// Works for any row of a section, not just its header; settings_row_visible relies on that.
int settings_section_open(int header_row) { return value(kSetOpen) >> section_of(header_row) & 1; }

int settings_row_visible(int row, int page) {
  // Tested first, so the row stays hidden even in an open section when the build lacks it.
  if (row == kUsb48k && !settings_build().usb48_row) return 0;
  if (row == kZoomDirection) return value(kFaderStep) == 2;
  if (row == kCcNumber || row == kCcChannel) return value(kFaderMidi) == 1;
  if (page == kPageSettings && !is_header(row)) return settings_section_open(row);
  return 1;
}

int settings_list_size(int list) { return list >= 0 && list < 6 ? kListSizes[list] : 0; }

const char* settings_preset_name(int list, int i) {
  if (list < 0 || list >= 6 || !kPresetNames[list] || i < 0 || i >= kListSizes[list]) return nullptr;
  return kPresetNames[list][i];
}

// rows must have room for kLearnMax entries. The clamp keeps the callers' indexes inside their
// arrays whatever count the neighbour returns.
int settings_learn_entries(settings_learn_row* rows) {
  return nb.midilearn_list ? std::clamp(nb.midilearn_list(rows, kLearnMax), 0, kLearnMax) : 0;
}

// Chooses the top row so that to is on screen, with from as well when both fit. It must run again
// whenever rows appear or disappear.
void settings_scroll_to(int from, int to) {
  int page = screen.page.load(), first = settings_page_first(page), end = settings_page_end(page);
  int r = std::min(screen.top.load(), from);
  while (r < to && !visible(r, page)) r++;
  // Drops rows from the top until to is within 7 lines: with all rows visible, top 0 and to 7
  // count 8, so the top becomes 1.
  while (visible_count(r, to, page) >= kSettingsLines + 1) {
    int next = next_visible(r, page);
    if (next < 0) break;
    r = next;
  }
  // Near the end of the page the top moves back up to fill the window: with rows 0 to 19 visible,
  // a top of 16 shows only four and goes back to 13.
  while (r > first && visible_count(r, end - 1, page) <= kSettingsLines - 1) {
    int prev = prev_visible(r, page);
    if (prev < 0) prev = first;
    if (!visible(prev, page)) break;
    r = prev;
  }
  screen.top.store(r);
}

// A release is consumed exactly when its press was, even if the page closed in between, so the
// stock does not see half of a press. The bound matches pressed, four words of 32 notes: note 111
// is bit 15 of word 3.
int settings_note(int note, int velocity, int shift) {
  if (note < 0 || note > 127) return 0;
  std::atomic<uint32_t>& word = screen.pressed[note / 32];
  uint32_t bit = 1u << (note % 32);
  // fetch_and returns the word as it was before clearing, which tells whether the press was
  // consumed.
  if (!velocity) return word.fetch_and(~bit) & bit ? 1 : 0;
  if (!press(note, shift)) return 0;
  word.fetch_or(bit);
  return 1;
}

int settings_cc(int cc, int value, int shift) {
  if (cc != kEncoder || !screen.shown.load()) return 0;
  if (!host_shown()) {
    screen.shown.store(0);
    settings_redraw();
    return 0;
  }
  if (host_covered()) return 0;
  // The encoder sends relative steps in 7 bits: 1 is +1, 127 is -1.
  int d = value < 64 ? value : value - 128;
  int page = screen.page.load();
  // While a value is being edited, SHIFT is ignored and the turn changes the value.
  if (page == kPageSettings && shift && !screen.editing.load()) section_jump(d);
  else turn(d);
  settings_redraw();
  return 1;
}

void settings_open_midi_config() {
  // A section that a jump opened earlier is forgotten here and stays open.
  screen.auto_section.store(-1);
  screen.host.store(0);
  screen.page.store(kPageSettings);
  screen.cursor.store(0);
  screen.top.store(0);
  screen.editing.store(0);
  screen.shown.store(1);
  settings_redraw();
}

void settings_pad8_press() {
  // Nothing to follow when MIDI Config is already up. Otherwise only the countdown is set, since
  // the stock has yet to open MIDI Config and a page without its host closes at the next input.
  if (value(kPad8Opens) != 1 || midi_config_shown()) return;
  screen.pad8_countdown.store(34);
  screen.fast_cycles.store(60);
  if (nb.overlay_hold_flips) nb.overlay_hold_flips(120);
}
