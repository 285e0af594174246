// ERASE with a strip control on the mixer views: the question that names the strip, the
// sequence and the parameter, its "All" toggle, and the notices when there is nothing to erase.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/mixview/mixview.h"
#include "sequencer/faderstep.h"
#include "ui/dialog.h"
#include "ui/text.h"

namespace {

constexpr int kB3 = 14, kK1 = 16, kK2 = 17, kK3 = 18, kFader = 20;
// The line's limits: bytes for the dialog's buffer, and pixels at the text size given last.
constexpr int kLineBytes = 39, kLineRoom = 258, kLineSize = 1056;

// What the open question is about. The answer uses these and not the current focus, which may have
// moved to another strip in the meantime.
std::atomic<int> r_kind, r_number, r_param;
std::atomic<uintptr_t> r_sequence;
char line1[48];  // the open question's; the dialog copies it

// Gives 0 when there is no project, and asks for the sequence only after the project is known to
// exist.
uintptr_t current_sequence() {
  const mixmeter_stock& s = mixmeter_stock_used();
  return s.project && s.project() && s.sequence ? s.sequence() : 0;
}

// The question stands only while its own sequence is still the current one; a change of sequence
// or a closed project ends it.
int still_valid() {
  const mixmeter_stock& s = mixmeter_stock_used();
  return s.project && s.project() && current_sequence() == r_sequence.load() ? 1 : 0;
}

void answer(int a) {
  // B2 erases all automation of the strip and B3 just the one parameter. Any other answer erases
  // nothing.
  if (a == kAnswerB2 || a == kAnswerB3)
    mixmeter_erase(r_kind.load(), r_number.load(), r_param.load(), a == kAnswerB2, r_sequence.load());
}

int notice(const char* title, const char* text) { return dialog_notice(kNoticeLit, title, text); }

// "Pad A05/Seq A01", "T03 Kick/Seq A02": the name loses whole characters until the line fits the
// dialog's width and its line buffer; the label and the sequence stay whole.
void build_line(char* out, size_t n, const mixer_strip* r, int sequence) {
  char name[24];
  utf8_copy(name, sizeof name, r->kind == 3 ? "" : r->name);
  for (;;) {
    // Sequences are counted from 0 in banks of 16: 17 gives 'A' + 1 and 1 + 1, so "B02".
    snprintf(out, n, "%s%s%s%s/Seq %c%02d", r->kind == 3 ? "Pad " : "", r->label, name[0] ? " " : "", name,
             'A' + sequence / 16, sequence % 16 + 1);
    // An empty name ends the loop even when the label alone is too long, so it can't run forever.
    if (!name[0] || (strlen(out) <= size_t(kLineBytes) && text_width(out, kLineSize) <= kLineRoom)) return;
    size_t len = strlen(name);
    while (len > 0 && utf8_continuation(name[len - 1])) len--;
    name[len > 0 ? len - 1 : 0] = 0;
  }
}

}  // namespace

const char* mixview_erase_line() { return line1; }
int mixview_erase_still_valid() { return still_valid(); }

int mixview_erase_notice(const char* text) { return notice("ERASE AUTOMATION", text); }

// Opens the question for one strip parameter. A strip without automation gets a notice instead,
// and the notice's answer is returned.
int mixview_erase_window(const mixer_strip* r, int param, const char* label) {
  // Tested before anything is written, because line1 and the stored target belong to the question
  // that is open.
  if (dialog_open()) return -1;
  if (r->kind == 2 || r->kind == 4)
    return notice("ERASE AUTOMATION", r->kind == 2 ? "No automation on the master." : "No automation on this strip.");
  const mixmeter_stock& s = mixmeter_stock_used();
  int sequence = s.sequence_index && current_sequence() ? s.sequence_index() : 0;
  // An unknown sequence index counts as 0 and reads "A01".
  build_line(line1, sizeof line1, r, sequence < 0 ? 0 : sequence);
  // Stored before dialog_ask, so that still_valid and answer find the new target whenever the
  // dialog calls them.
  r_kind.store(r->kind), r_number.store(r->number), r_param.store(param), r_sequence.store(current_sequence());
  dialog_spec d{};
  bool pad = r->kind == 3;
  d.title = pad ? "ERASE PAD AUTOMATION" : r->kind == 1 ? "ERASE SUBMIX AUTOMATION" : "ERASE TRACK AUTOMATION";
  d.lines[0] = line1;
  d.lines[1] = label;
  d.b2_label = "All";
  d.b2_toggle = 1;
  d.box_while_on = 1;  // "All" shows as a box only while it is on
  // The toggle starts from the setting, and each change goes back to the settings through
  // toggle_changed.
  d.toggle_on = settings_erase_all_start() ? 1 : 0;
  d.toggle_changed = settings_set_erase_all_last;
  d.b3_label = "Do It!";
  d.b3_highlight = 1;
  d.alt_lines[0] = line1;
  d.alt_lines[1] = pad ? "ALL automation of this pad" : r->kind == 1 ? "ALL submix automation" : "ALL track automation";
  d.alt_lines[2] = pad ? "Mute, Level, Insert FX..." : "Mute, Volume, Insert FX...";
  d.still_valid = still_valid;
  d.answer = answer;
  int got = dialog_ask(&d);
  if (got == 0) bkn_log("mixview: ERASE + control: strip %s, %s (param %#x)\n", r->label, r->name, param);
  return got;
}

// Returns 0 for controls that belong to someone else at the moment, and 1 for those of the view,
// even when there is nothing to erase.
int mixview_erase(int view, int is_cc, int number, int cover) {
  if (view != 1 && view != 2) return 0;
  // Of the buttons only B3 (Mute) has automation here, and Note Repeat takes it while it covers
  // the view.
  if (!is_cc && (number != kB3 || cover == 1)) return 0;
  if (is_cc) {
    if (number >= kK1 && number <= kK3 && cover == 2) return 0;
    // FADER counts as the strip's volume just while its function is switched on.
    if (number == kFader && (!faderstep_fader_on || !faderstep_fader_on())) return 0;
    if ((number < kK1 || number > kK3) && number != kFader) return 0;
    // The third knob is the view's own but has no parameter to erase, so it is consumed without a
    // question.
    if (number == kK3) return 1;
  }
  static mixer_snapshot snap;
  int kind, n, can_mute, can_solo;
  if (!mixview_focused(view, &kind, &n, &can_mute, &can_solo)) return 1;
  mixmeter_snapshot(&snap);
  int f = mixview_focus(view);
  // mixview_focused looked at a copy of its own. The list or the focus may have changed since, so
  // both are tested again against this one.
  if (snap.view != view || f < 0 || f >= snap.count) return 1;
  const mixer_strip& r = snap.rows[f];
  bool pad = r.kind == 3;
  int param;
  const char* name;
  // Pads use other parameter numbers than tracks and submixes: Pan is 517 on a pad and 10
  // elsewhere. The first knob and FADER both lead to the volume.
  if (!is_cc) param = pad ? 526 : 256, name = "Mute";
  else if (number == kK2) param = pad ? 517 : 10, name = "Pan";
  else param = pad ? 518 : 7, name = pad ? "Level" : "Volume";
  mixview_erase_window(&r, param, name);
  return 1;
}
