/*
 * Draws the settings pages and the tab in the B2 area into 32-bit pixel buffers. Text goes through
 * a replaceable pen, and without one nothing is written and widths are 0. settings_draw_page picks
 * a page painter by the current page; most painters hand their rows to line(), which fits label
 * and value into one row. The painters read the screen state from atomics, and the learn page also
 * writes back a corrected cursor, its scroll position and the keys that apply, which
 * settings_b2_paint then uses for its labels.
 */
#include "core/setscreen/setdraw.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/setscreen/fpick.h"
#include "core/setscreen/setcycle.h"
#include "core/setscreen/setscreen.h"
#include "core/settings.h"
#include "core/utf8.h"

namespace {

// Published with release and read with acquire, so a thread that sees the pen also sees the
// contents it had when it was stored.
std::atomic<const setdraw_pen*> pen_in_use{nullptr};

}  // namespace

void setdraw_use_pen(const setdraw_pen* pen) { pen_in_use.store(pen, std::memory_order_release); }

void setdraw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int size) {
  if (const setdraw_pen* p = pen_in_use.load(std::memory_order_acquire))
    p->draw(pixels, width, height, x, y, text, colour, size);
}

int setdraw_width(const char* text, int size) {
  const setdraw_pen* p = pen_in_use.load(std::memory_order_acquire);
  return p ? p->width(text, size) : 0;
}

// Shortens text to room pixels with the pen. Without a pen no width can be measured, so the text
// is only copied within the size of out.
void setdraw_fit(char* out, size_t out_size, const char* text, int room, int size) {
  const setdraw_pen* p = pen_in_use.load(std::memory_order_acquire);
  if (p) return p->fit(out, out_size, text, room, size);
  utf8_copy(out, out_size, text);
}

void setdraw_chevron_left(uint32_t* pixels, int width, int height, int y_off, int x, int top_row, uint32_t colour) {
  if (const setdraw_pen* p = pen_in_use.load(std::memory_order_acquire))
    p->chevron_left(pixels, width, height, y_off, x, top_row, colour);
}

namespace {

constexpr int kW = kSettingsPageWidth, kH = kSettingsPageHeight;
constexpr int kSize = 679, kRoom = 258, kValueEnd = 286;
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0xA6A6A6, kBar = 0x2E2E33, kEditing = 0x36B2FF, kTabLine = 0x4C4C4C;
constexpr int kTemplateRow = SROW_page_default_template, kHomeRow = SROW_page_home_folder;
constexpr int kMidiLearnRow = SROW_midilearn;
constexpr int kText = 256;

const settings_neighbours& nb() { return settings_nb(); }

// A rectangle, corners included, clipped to a buffer of that size.
void fill(uint32_t* px, int width, int height, int x1, int y1, int x2, int y2, uint32_t colour) {
  // The limits are clipped before the loops, so a rectangle partly or wholly outside the buffer is
  // allowed and draws only what lies inside.
  for (int y = std::max(y1, 0); y <= std::min(y2, height - 1); y++)
    for (int x = std::max(x1, 0); x <= std::min(x2, width - 1); x++) px[size_t(y) * width + x] = colour;
}

int width_of(const char* s) { return s[0] ? setdraw_width(s, kSize) : 0; }

// Takes the array by reference so that sizeof gives its full 256 bytes; a plain pointer would give
// the pointer's size.
void fit(char (&out)[kText], const char* s, int room) { setdraw_fit(out, sizeof out, s, room, kSize); }

// Lines are 28 pixels apart: the first baseline is 47, the seventh 47 + 28 * 6 = 215.
int baseline(int line) { return 47 + 28 * line; }

// One of the seven lines: the label at x 16, the value right-aligned to x 286, the longer of the
// two shortened so both fit.
void line(uint32_t* px, int i, const char* label, const char* value, uint32_t colour, bool selected) {
  if (selected) fill(px, kW, kH, 5, 29 + 28 * i, 294, 56 + 28 * i, kBar);
  char l[kText], v[kText];
  fit(l, label, kRoom);
  fit(v, value, kRoom);
  // With a label of 200 pixels and a value of 100, the sum exceeds 258, so the label is cut to 158
  // and the value stays whole. The second fit uses the width the first text really got, so pixels
  // it left over go to the other.
  if (width_of(label) + width_of(value) > kRoom) {
    bool label_first = width_of(label) >= width_of(value);
    fit(label_first ? l : v, label_first ? label : value, kRoom - width_of(label_first ? value : label));
    fit(label_first ? v : l, label_first ? value : label, kRoom - width_of(label_first ? l : v));
  }
  setdraw_text(px, kW, kH, 16, baseline(i), l, colour, kSize);
  // The start is worked out from the shortened text, which keeps the right edge at 286.
  if (v[0]) setdraw_text(px, kW, kH, kValueEnd - width_of(v), baseline(i), v, colour, kSize);
}

// A section's fold mark, 9 pixels square: pointing down when open, right when closed.
void triangle(uint32_t* px, int i, bool open) {
  int top = 38 + 28 * i;
  // The open mark has rows 9, 7, 5, 3 and 1 pixels wide, from 275-283 down to the single column
  // 279. The closed one has columns of the same lengths from 277 to 281.
  for (int k = 0; k < 5; k++) {
    if (open) fill(px, kW, kH, 275 + k, top + 2 + k, 283 - k, top + 2 + k, kGrey);
    else fill(px, kW, kH, 277 + k, top + k, 277 + k, top + 8 - k, kGrey);
  }
}

// A project's file name without ".xpj".
void project_name(char (&out)[kText], const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  size_t n = strlen(name);
  // The ending is matched without regard to case, so "Song.XPJ" shows as "Song"; a name without it
  // is shown whole.
  if (n >= 4 && !strcasecmp(name + n - 4, ".xpj")) n -= 4;
  snprintf(out, sizeof out, "%.*s", int(n), name);
}

void template_value(char (&out)[kText]) {
  char path[kSettingsProjectPath];
  if (settings_template(path, sizeof path)) project_name(out, path);
  else snprintf(out, sizeof out, "None");
}

// "SD: " or "Int: ", the last element (or "/" for a drive root), " (missing)" when gone.
void home_value(char (&out)[kText]) {
  char home[110];  // the longest home folder the settings keep
  settings_home_dir(home, sizeof home);
  if (!home[0]) {
    snprintf(out, sizeof out, "None");
    return;
  }
  const char* slash = strrchr(home, '/');
  // The root is tested first, because the last element of a drive root would be the mount's own
  // name. "/media/card/Samples" shows as "SD: Samples" and "/media/card" as "SD: /".
  const char* last = !strcmp(home, fpick_root(home)) ? "/" : slash ? slash + 1 : home;
  snprintf(out, sizeof out, "%s%s%s", fpick_is_ext(home) ? "SD: " : "Int: ", last,
           fpick_exists(home) ? "" : " (missing)");
}

// The count in the settings table decides the form: above 0 it is a choice, shown by name or as a
// number; 0 opens something and shows ">"; below 0 is a section heading with no value. The
// template and home rows are tested before the ">" case, so they show what is stored.
void row_value(char (&out)[kText], int row) {
  const settings_row& r = settings_table()[row];
  int v = settings_value(row);
  out[0] = 0;
  if (r.count > 0 && r.values) snprintf(out, sizeof out, "%s", r.values[v]);
  else if (r.count > 0) snprintf(out, sizeof out, "%d", v);
  else if (row == kTemplateRow) template_value(out);
  else if (row == kHomeRow) home_value(out);
  else if (r.count == 0) snprintf(out, sizeof out, ">");
}

void rows_page(uint32_t* px, const settings_screen_state& s) {
  int page = s.page.load(), cursor = s.cursor.load(), editing = s.editing.load();
  // A scroll position left over from an earlier page is raised to this page's first row.
  int row = std::max(s.top.load(), settings_page_first(page));
  for (int i = 0; i < kSettingsLines && row < settings_page_end(page); row++) {
    // A hidden row takes no line: row moves on but i does not, so the visible rows close up.
    if (!settings_row_visible(row, page)) continue;
    const settings_row& r = settings_table()[row];
    bool selected = row == cursor;
    char value[kText];
    row_value(value, row);
    if (r.count < 0) {
      line(px, i, r.label, "", selected ? kWhite : kGrey, selected);
      if (page == kPageSettings) triangle(px, i, settings_section_open(row));
    } else {
      line(px, i, r.label, value, selected && editing ? kEditing : kWhite, selected);
    }
    i++;
  }
}

// Gives the name of a list entry and, in bit, its place in the list's hidden mask. The two match
// except for the insert effects, where fxlist_item supplies the bit; -1 there means there is no
// entry, and the name becomes "?".
const char* list_name(int list, int i, int* bit) {
  *bit = i;
  if (list == kListKnobFx) return nb().fxfilter_name ? nb().fxfilter_name(i) : "?";
  if (list != kListInsertFx) return settings_preset_name(list, i);
  const char* name = nullptr;
  *bit = nb().fxlist_item ? nb().fxlist_item(i, &name) : -1;
  return *bit >= 0 && name ? name : "?";
}

void list_page(uint32_t* px, const settings_screen_state& s) {
  int list = s.list_id.load(), top = s.list_top.load(), cursor = s.list_cursor.load();
  uint64_t hidden = settings_mask(list);
  for (int i = 0; i < kSettingsLines && top + i < settings_list_size(list); i++) {
    int bit;
    const char* name = list_name(list, top + i, &bit);
    // A set bit means hidden, so with a mask of 4 only the entry with bit 2 shows "Off". The range
    // test comes first because shifting a 64-bit value by a negative count or by 64 and more is
    // undefined.
    bool off = bit >= 0 && bit < 64 && (hidden >> bit & 1);
    line(px, i, name ? name : "?", off ? "Off" : "On", kWhite, top + i == cursor);
  }
}

void template_page(uint32_t* px, const settings_screen_state& s) {
  char stored[kSettingsProjectPath];
  bool any = settings_template(stored, sizeof stored);
  int top = s.template_top.load(), cursor = s.template_cursor.load();
  // The list has one line more than there are projects: entry 0 is "None" and entry 1 is project
  // 0, hence <= in the condition.
  for (int i = 0; i < kSettingsLines && top + i <= settings_project_count(); i++) {
    int entry = top + i;
    const char* path = entry ? settings_project(entry - 1) : "";
    char name[kText];
    if (entry) project_name(name, path);
    else snprintf(name, sizeof name, "None");
    // "Default" marks the stored template, or "None" when nothing is stored. If the stored project
    // is not in the list, no line is marked. Other projects show their drive.
    const char* value = (entry == 0 && !any) || (entry && any && !strcmp(path, stored)) ? "Default"
                        : !entry                                                       ? ""
                        : fpick_is_ext(path)                                           ? "External"
                                                                                       : "Internal";
    line(px, i, name, value, kWhite, entry == cursor);
  }
}

void command_page(uint32_t* px, settings_screen_state& s) {
  int top = s.command_top.load(), cursor = s.command_cursor.load();
  for (int i = 0; i < kSettingsLines && top + i <= kCommandLast; i++) {
    char name[24];
    const char* text = nb().midilearn_cmd_name ? nb().midilearn_cmd_name(top + i, name, sizeof name) : nullptr;
    line(px, i, text ? text : "?", "", kWhite, top + i == cursor);
  }
  // Commands can be neither deleted nor switched between hold and tap, so no key labels are
  // offered.
  s.learn_keys.store(0);
}

void learn_page(uint32_t* px, settings_screen_state& s) {
  // Static keeps the 128 rows off the thread's stack; they are filled again on each draw.
  static settings_learn_row rows[128];
  // Three fixed lines, the entries, and "Clear All" only when there are entries. With 4 entries
  // that makes 8 lines: 0 to 2 fixed, 3 to 6 entries, 7 "Clear All".
  int n = settings_learn_entries(rows), lines = 3 + n + (n > 0);
  int cursor = std::min(s.learn_cursor.load(), lines - 1), top = s.learn_top.load();
  if (lines < kSettingsLines + 1) top = 0;
  else if (cursor < top || lines - 1 < top + kSettingsLines)
    top = cursor < lines - kSettingsLines ? std::min(top, cursor) : lines - kSettingsLines;
  // Written back so that the next turn or press starts from the positions on screen.
  s.learn_cursor.store(cursor);
  s.learn_top.store(top);
  for (int i = 0; i < kSettingsLines && top + i < lines; i++) {
    int l = top + i;
    bool selected = l == cursor;
    if (l == 0) {
      const char* state = settings_table()[kMidiLearnRow].values[settings_value(kMidiLearnRow)];
      line(px, i, "MIDI Learn", state, kWhite, selected);
    } else if (l == 1 || l == 2) {
      line(px, i, l == 1 ? "Learn Controls" : "Learn Command", ">", kWhite, selected);
    } else if (l < 3 + n) {
      const settings_learn_row& e = rows[l - 3];
      line(px, i, e.source, e.mode == 0 ? "Hold" : e.mode > 0 ? "Tap" : "", kWhite, selected);
      // The copy has one byte more than the field, and the precision stops the read at the field's
      // end, so a target that fills it without a terminator is still printed correctly.
      char target[sizeof e.target + 1];
      snprintf(target, sizeof target, "%.*s", int(sizeof e.target), e.target);
      setdraw_text(px, kW, kH, 132, baseline(i), target, kWhite, kSize);
    } else {
      line(px, i, "Clear All", "", kWhite, selected);
    }
  }
  bool on_entry = cursor >= 3 && cursor < 3 + n;
  // 2 offers both Hold/Tap and Delete, 1 only Delete for an entry without a mode, and 0 nothing on
  // the fixed lines and "Clear All".
  s.learn_keys.store(on_entry ? (rows[cursor - 3].mode >= 0 ? 2 : 1) : 0);
}

// The page counts as open over a host only when the tab also shows that host; otherwise the tab
// keeps the host's own label.
bool open_over(const settings_screen_state& s, int host) {
  return s.shown.load() && s.host.load() == host && s.tab_state.load() == host;
}

void centred(uint32_t* px, int width, int height, int x, int y, const char* text, uint32_t colour, int size) {
  setdraw_text(px, width, height, x - setdraw_width(text, size) / 2, y, text, colour, size);
}

}  // namespace

void settings_draw_page(uint32_t* px) {
  settings_screen_state& s = settings_screen();
  int page = s.page.load();
  if (page == kPageHome) {
    // The picker works in screen rows, and 13 tells it that row 0 of this buffer is screen row 13.
    fpick_draw(&settings_picker(), px, kH, 13, "Use Folder");
    return;
  }
  std::fill(px, px + kW * kH, 0u);
  setdraw_chevron_left(px, kW, kH, 0, 14, 4, kWhite);
  setdraw_text(px, kW, kH, 44, 14, "Back", kWhite, kSize);
  // Command mode is a state of the learn page, so it is tested before the plain learn page, which
  // would otherwise hide it.
  if (page == kPageList) list_page(px, s);
  else if (page == kPageTemplate) template_page(px, s);
  else if (page == kPageLearn && s.command_mode.load()) command_page(px, s);
  else if (page == kPageLearn) learn_page(px, s);
  else rows_page(px, s);
}

// Paints the tab, or the wider header of the home and learn pages. While the monitor bar is shown,
// painting starts at row 13 instead of 9 and the line on top is left out, so the bar's rows stay
// untouched.
void settings_b2_paint(uint32_t* px, int width, int height) {
  const settings_screen_state& s = settings_screen();
  bool bar = nb().monitor_shown && nb().monitor_shown();
  int y0 = bar ? 13 : 9, page = s.page.load();
  // fpick_head assumes rows of 320 pixels, so a buffer of another width gets the plain tab below.
  if (open_over(s, 0) && width == kW && page == kPageHome) {
    fill(px, width, height, 119, y0, 290, 36, 0);
    if (!bar) fill(px, width, height, 122, 9, 205, 9, kTabLine);
    fpick_head(&settings_picker(), px, height, 0, bar ? 13 : 10, "Use Folder");
    return;
  }
  if (open_over(s, 0) && width == kW && page == kPageLearn) {
    fill(px, width, height, 120, y0, 290, 36, 0);
    int keys = s.learn_keys.load();
    // The key values come from the last draw of the page; 2 includes the Delete label as well.
    if (keys == 2) centred(px, width, height, 163, 27, "Hold/Tap", kWhite, 704);
    if (keys >= 1) centred(px, width, height, 265, 27, "Delete", kWhite, 704);
    return;
  }
  if (!bar) fill(px, width, height, 121, 9, 206, 9, kTabLine);
  fill(px, width, height, 121, bar ? 13 : 10, 206, 28, kWhite);
  fill(px, width, height, 121, 29, 206, 29, kGrey);
  fill(px, width, height, 157, 32, 169, 32, 0x595959);
  fill(px, width, height, 157, 33, 169, 35, kWhite);
  fill(px, width, height, 157, 36, 169, 36, kGrey);
  // The label names the page while it is open over its host, and otherwise the host that opens it.
  const char* label = s.tab_state.load() == 1 ? (open_over(s, 1) ? "Overrides" : "Fader")
                                              : (open_over(s, 0) ? "Settings" : "MIDI Config");
  centred(px, width, height, 163, 23, label, 0x000000, 768);
}

// Tells whether the page's host is in front at this moment, asking the host directly and not
// relying on the last cycle. A missing query counts as not in front.
int settings_region_live() {
  auto active = settings_screen().host.load() == 1 ? nb().fader_menu_active : nb().midi_config_active;
  return active && active();
}

// The same test for the tab, which goes by tab_state because the tab can be up while no page is
// open.
int settings_tab_live() {
  auto active = settings_screen().tab_state.load() != 0 ? nb().fader_menu_active : nb().midi_config_active;
  return active && active();
}
