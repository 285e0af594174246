/*
 * Keeps the settings in memory as one atomic integer per row of a constant table, beside six bit
 * masks, three paths and the file lines whose keys it does not know, and loads and saves them as
 * key=value text on the SD card. A load sets the defaults, applies the file line by line and then
 * converts the keys and values of earlier versions. Setters change memory only: they raise a dirty
 * flag for the save step and a counter that tells of a change. settings_save() does nothing until
 * that flag is up, then writes the whole file, but first reads any file it would replace that the
 * values did not come from. Getters turn the stored word index into the number or yes/no the
 * caller needs. settings_init() has to load and latch the start-up values before it starts the
 * settings thread.
 */
#include "core/settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/bklog.h"
#include "core/setscreen/fpick.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/safefile.h"
#include "core/setscreen/setcycle.h"
#include "core/setscreen/setdraw.h"
#include "core/setscreen/setscreen.h"
#include "core/thread.h"

namespace {

// ---- the table ----

const char* const kStartDrive[] = {"Internal", "External", "Last Used"};
const char* const kHomeChoice[] = {"Last Used", "Home Folder"};
const char* const kPreviewOwn[] = {"Preview", "Own Sample"};
const char* const kStockAlways[] = {"Stock", "Always"};
const char* const kOffOn[] = {"Off", "On"};
const char* const kOnOff[] = {"On", "Off"};
const char* const kChopWarn[] = {"After Edits", "Always"};
const char* const kSlices[] = {"16", "32", "64", "128"};
const char* const kAskErase[] = {"Off", "Always", "Pads With Events"};
const char* const kCopyEvents[] = {"No", "Yes", "Last Used"};
const char* const kSampleName[] = {"Pad", "Track", "Sequence"};
const char* const kKeysDefault[] = {"All Pads", "Selected Pad"};
const char* const kKeysChops[] = {"Slices", "Pitch"};
const char* const kAutoKey[] = {"Off", "New Samples"};
const char* const kTvLabels[] = {"T01", "Name"};
// Must stay in step with kZoomRows: a row stores the index into both, so index 2 shows "8" here
// and yields 8 rows there.
const char* const kZoomWords[] = {"16", "12", "8", "6", "4", "2", "1"};
const char* const kOrder[] = {"1 Top", "1 Bottom"};
const char* const kPvScroll[] = {"Current Bank", "All Banks"};
const char* const kStep1[] = {"Bottom Left (Pad 1)", "Top Left (Pad 13)"};
const char* const kPvGrid[] = {"1/8", "1/16", "1/32"};
const char* const kPlayCursor[] = {"Playhead", "Cursor"};
const char* const kShowHide[] = {"Show", "Hide"};
const char* const kTimeSig[] = {"All", "Per Seq"};
const char* const kGridScreen[] = {"Toggle", "On", "Off"};
const char* const kMuteType[] = {"Audio", "Event"};
const char* const kEraseAll[] = {"On", "Off", "Last Used"};
const char* const kMixerOpens[] = {"Pad inserts", "Ch. Mixer", "Last Used"};
const char* const kMonitor[] = {"Off", "On", "Warn Only"};
const char* const kScreenLevel[] = {"13%", "25%", "50%", "100%"};
const char* const kPadLevel[] = {"25%", "50%", "75%", "100%"};
const char* const kPadGuard[] = {"Off", "Light", "Normal", "Strong"};
const char* const kTapLight[] = {"Dimmed", "Blink"};
const char* const kSleep[] = {"Off", "5 min", "10 min", "20 min", "30 min"};
}  // namespace

// The "Time Zone" row's words; files/tzone.cpp indexes its rules by the same value.
extern "C" BKN_EXPORT const char* const TZONE_NAMES[kTimeZoneCount] = {
    "UTC",       "UK +0",       "Central Europe +1",  "East Europe +2",  "Moscow +3",
    "India +5:30", "China +8",  "Japan +9",           "Australia East +10", "New Zealand +12",
    "Brazil -3", "US Eastern -5", "US Central -6",    "US Mountain -7",  "US Pacific -8"};

namespace {
// The position of a word is the value stored in the file, so words may be added at the end but not
// moved. The conversions below also rely on these positions: 1 to 5, 8 and 10.
const char* const kShiftPad[] = {"Stock", "View Follow", "Count-In", "Pad View", "Mixer", "Off",
                                 "Input Config", "Pad FX", "Tuner", "Stems", "MIDI Learn"};
// Index 0 is "Count-In" here, so the usual place of that word, index 2, is left empty. offered()
// refuses empty words, which keeps one action from having two values while the other indices mean
// the same as in kShiftPad.
const char* const kShiftPad4[] = {"Count-In", "View Follow", "", "Pad View", "Mixer", "Off",
                                  "Input Config", "Pad FX", "Tuner", "Stems", "MIDI Learn"};
const char* const kPad8[] = {"MIDI Config", "Settings"};
// The empty words hold places, so that 3 is "Pad View" and 4 is "Mixer" in this table and the two
// after it, just as in kShiftPad. A slot is also empty where index 0 already names that action.
const char* const kShiftSample[] = {"Input Config", "", "", "Pad View", "Mixer", "Off", "", "Pad FX", "", "", ""};
const char* const kShiftSeq[] = {"Track View", "", "", "Pad View", "Mixer", "Off", "Input Config", "Pad FX", "", "", ""};
const char* const kPadFxButton[] = {"Pad FX", "", "", "Pad View", "Mixer", "", "Input Config", "", "", "", ""};
const char* const kShiftPadFx[] = {"Flex Beat", "Pad FX", "Last Used"};
const char* const kFaderScroll[] = {"Fader Menu", "Scroll"};
const char* const kFaderStep[] = {"Nudge", "Fader Menu", "Zoom"};
const char* const kFaderZoom[] = {"Vertical", "Horizontal"};
const char* const kPadFxFader[] = {"Effect Mix", "Fader Menu"};
const char* const kResample[] = {"Seq", "Pad"};
const char* const kFollow[] = {"Cursor", "Playhead"};

// The numeric value words, built at start-up: "Stock" then "0".."127"; "0".."127"; "1".."16".
char number_text[129][4];
// Filled by build_words(). Until it has run the entries are null, and offered() reads the first
// character of the chosen word, so it must come before a value of these rows is checked.
const char* attack_words[129];
const char* cc_words[128];
const char* channel_words[16];

// The count field doubles as the kind of row: -1 marks a header and 0 a page. Since offered()
// wants a value of at least 0 and below the count, neither kind can take a value.
constexpr int kHeader = -1, kPage = 0;
#define HEADER(label) {label, nullptr, kHeader, nullptr, 0}
#define PAGE(label) {label, nullptr, kPage, nullptr, 0}
// The count comes from the word array itself, so adding a word widens the accepted range with no
// second number to change.
#define WORDS(key, label, words, dflt) {label, key, int32_t(std::size(words)), words, dflt}
#define NUMERIC(key, label, count, dflt) {label, key, count, nullptr, dflt}

// A row's place here is its SROW_ number, and the asserts below tie the two together. The file
// goes by key, so rows may move if the list in settings.h moves with them, but renaming a key
// orphans the saved value. Some runs of rows are also addressed by offset, from SROW_scale,
// SROW_xpmix, SROW_shiftpad1 and SROW_shiftpad12, and must stay together and in order.
constexpr settings_row kRows[] = {
    HEADER("PROJECT"),
    PAGE("Default Template"),
    WORDS("projstorage", "Start Drive", kStartDrive, 1),
    PAGE("Sequence Preset Names"),
    PAGE("Track Preset Names"),
    PAGE("Submix Preset Names"),
    PAGE("Pad Preset Names"),
    HEADER("SAMPLE BROWSER"),
    WORDS("storage", "Start Drive", kStartDrive, 2),
    WORDS("samplehome", "Sample Select Opens", kHomeChoice, 0),
    PAGE("Home Folder"),
    WORDS("sspads", "Sample Select Pads Play", kPreviewOwn, 1),
    HEADER("SAMPLE"),
    WORDS("zerosnap", "Snap to Zero Crossing", kStockAlways, 0),
    WORDS("linkslices", "Link Slices Default", kOffOn, 1),
    WORDS("chopwarn", "Ask Before Rechop", kChopWarn, 0),
    WORDS("thrmax", "Threshold Max Slices", kSlices, 0),
    WORDS("askerasepad", "Ask Before Erase Pad", kAskErase, 2),
    WORDS("copyevstart", "Copy Pad Events", kCopyEvents, 0),
    WORDS("killeq", "Pad EQ", kOffOn, 1),
    WORDS("samplename", "Sample Screen Name", kSampleName, 0),
    WORDS("multisel", "Multi Select", kOnOff, 0),
    WORDS("keysdefault", "MIDI Keyboard Plays", kKeysDefault, 1),
    WORDS("keyschops", "MIDI Keys on Chop Pad", kKeysChops, 0),
    WORDS("autokey", "Auto Key", kAutoKey, 1),
    {"Default Attack", "defattack", 129, attack_words, 0},
    HEADER("SEQUENCE"),
    WORDS("tvlabels", "Track View Labels", kTvLabels, 0),
    WORDS("tvzoom", "Track View Rows", kZoomWords, 2),
    WORDS("tvorder", "Track View Order", kOrder, 0),
    WORDS("pvzoom", "Pad View Rows", kZoomWords, 2),
    WORDS("pvorder", "Pad View Order", kOrder, 0),
    WORDS("pvscroll", "Pad View Scroll", kPvScroll, 1),
    WORDS("step1pad", "Step Edit Step 1", kStep1, 0),
    WORDS("pvgrid", "Pad View Grid", kPvGrid, 1),
    WORDS("steppos", "Position Shows", kPlayCursor, 0),
    WORDS("shiftplay", "Shift+Play Starts", kPlayCursor, 0),
    WORDS("qtriplets", "Triplet Grids", kShowHide, 0),
    WORDS("countinstart", "Count-In at Start", kOnOff, 0),
    WORDS("timesig", "Time Sig", kTimeSig, 0),
    WORDS("trkgrid", "Track Grid on Screen", kGridScreen, 0),
    WORDS("seqgrid", "Seq Grid on Screen", kGridScreen, 0),
    WORDS("mutetype", "Mute Type", kMuteType, 0),
    WORDS("holdmute", "Hold Mute for Track Mute", kOnOff, 0),
    WORDS("songpads", "Song Mode: Quick Add", kOffOn, 0),
    HEADER("FX & AUTOMATION"),
    PAGE("Knob FX List"),
    WORDS("kfxbypass", "Knob FX B3 Bypass", kOffOn, 1),
    PAGE("Insert FX List"),
    WORDS("fxcats", "FX Categories", kOnOff, 0),
    WORDS("eraseallmode", "Erase All Starts", kEraseAll, 1),
    WORDS("mixeropens", "Mixer Opens On", kMixerOpens, 2),
    HEADER("SYSTEM"),
    PAGE("Shortcuts"),
    PAGE("Fader Overrides"),
    PAGE("MIDI Learn"),
    WORDS("monitor", "CPU/RAM Monitor", kMonitor, 2),
    WORDS("knobvalues", "Show Knob Values", kStockAlways, 0),
    WORDS("screenlevel", "Screen Brightness", kScreenLevel, 3),
    WORDS("padlevel", "Pad Brightness", kPadLevel, 3),
    WORDS("padguard", "Pad Double Hit Guard", kPadGuard, 0),
    WORDS("taplight", "Tap Tempo Light", kTapLight, 0),
    WORDS("sleep", "Sleep", kSleep, 0),
    WORDS("timezone", "Time Zone", TZONE_NAMES, 0),
    WORDS("usbdeclick", "USB Click Repair (Beta)", kOffOn, 0),
    WORDS("usb48k", "USB 48 kHz (Beta)", kOffOn, 0),
    WORDS("usb16outs", "16 USB Outputs", kOffOn, 0),
    HEADER("SHIFT + PAD"),
    WORDS("shiftpad1", "Shift+Pad 1", kShiftPad, 0),
    WORDS("shiftpad2", "Shift+Pad 2", kShiftPad, 0),
    WORDS("shiftpad3", "Shift+Pad 3", kShiftPad, 0),
    WORDS("shiftpad4", "Shift+Pad 4", kShiftPad4, 0),
    WORDS("shiftpad5", "Shift+Pad 5", kShiftPad, 0),
    WORDS("shiftpad6", "Shift+Pad 6", kShiftPad, 10),
    WORDS("shiftpad7", "Shift+Pad 7", kShiftPad, 8),
    WORDS("pad8opens", "Shift+Pad 8", kPad8, 0),
    WORDS("shiftpad12", "Shift+Pad 12", kShiftPad, 0),
    WORDS("shiftpad13", "Shift+Pad 13", kShiftPad, 0),
    WORDS("shiftpad14", "Shift+Pad 14", kShiftPad, 0),
    WORDS("shiftpad15", "Shift+Pad 15", kShiftPad, 0),
    HEADER("SHIFT + BUTTONS"),
    WORDS("shiftsample", "Shift+Sample", kShiftSample, 3),
    WORDS("shiftseq", "Shift+SEQ", kShiftSeq, 0),
    WORDS("padfxbutton", "PAD FX", kPadFxButton, 4),
    WORDS("shiftpadfx", "Shift+PAD FX", kShiftPadFx, 0),
    WORDS("faderscroll", "Sample Select", kFaderScroll, 1),
    WORDS("faderstep", "Pad / Track View", kFaderStep, 2),
    WORDS("faderzoom", "Zoom Direction", kFaderZoom, 1),
    WORDS("padfxfader", "Pad FX (Fixed)", kPadFxFader, 0),
    {"MIDI CC Number", "fadercc", 128, cc_words, 7},
    {"MIDI CC Channel", "faderch", 16, channel_words, 0},
    WORDS("resample", "Resample", kResample, 0),
    WORDS("toseq", "To Seq", kOffOn, 0),
    WORDS("eraselast", "Erase All last", kOffOn, 0),
    WORDS("overdub", "Looper", kOffOn, 0),
    WORDS("abbrev", "Abbreviate", kOffOn, 0),
    NUMERIC("scale", "Scale", 2, 0),
    NUMERIC("scalekey", "Scale Key", 12, 0),
    NUMERIC("scaletype", "Scale Type", 10, 0),
    NUMERIC("scaleoct", "Scale Oct", 5, 2),
    NUMERIC("chord", "Chord", 10, 0),
    NUMERIC("arp", "Arp", 9, 0),
    NUMERIC("arpocts", "Arp Octaves", 4, 0),
    NUMERIC("scalegrid", "Scale Grid", 2, 0),
    NUMERIC("xpmix", "Export Mix", 2, 1),
    NUMERIC("xpstems", "Export Stems", 2, 1),
    NUMERIC("xpmfx", "Export Master FX", 2, 1),
    NUMERIC("xptail", "Export Tail", 11, 0),
    NUMERIC("xpsame", "Export Stems Same", 2, 0),
    NUMERIC("xpbpm", "Export BPM in Name", 3, 0),
    NUMERIC("xpsep", "Export Separator", 2, 0),
    NUMERIC("xpname", "Export Name", 32768, 0),
    WORDS("padfxfixed", "Pad FX Fixed", kOffOn, 0),
    WORDS("follow", "Follow", kFollow, 0),
    WORDS("resamplekfx", "Resample Knob FX", kOnOff, 0),
    WORDS("trkgridon", "Track Grid Shown", kOnOff, 0),
    WORDS("seqgridon", "Seq Grid Shown", kOnOff, 0),
    NUMERIC("rstail", "Resample Tail", 11, 2),
    WORDS("resamplepfx", "Resample Pad FX", kOnOff, 0),
    NUMERIC("tunerpad7", "Tuner Pad 7", 2, 1),
    WORDS("rearusb", "Rear+USB", kOffOn, 0),
    WORDS("erasepadev", "Erase Pad Events", kOffOn, 0),
    NUMERIC("sspadsown", "Sample Select Own", 2, 1),
    NUMERIC("ssfilter", "Sample Select Filter", 3, 0),
    NUMERIC("setopen", "Settings Open", 32768, 0),
    WORDS("fadermidi", "Fader MIDI CC", kOffOn, 0),
    NUMERIC("askerasemv", "Ask Erase Moved", 2, 1),
    WORDS("copyevlast", "Copy Pad Events Last", kOffOn, 0),
    WORDS("midilearn", "MIDI Learn", kOnOff, 0),
    NUMERIC("midilearnpad6", "MIDI Learn Pad 6", 2, 1),
    NUMERIC("sssort", "Sample Select Sort", 3, 0),
    NUMERIC("projsort", "Load Project Sort", 3, 0),
};

#undef HEADER
#undef PAGE
#undef WORDS
#undef NUMERIC

// Comparison that can run at compile time, for the asserts below. The loop stops at the first
// difference or at the end of a, so the last test is true only when both strings end together.
constexpr bool same_text(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}
static_assert(std::size(kRows) == kSettingsRows, "every row of the table has its name in settings.h");
// For a row with a key: the key at position SROW_k must read exactly k. Swapping two rows in only
// one of the two lists stops the build instead of silently exchanging two settings.
#define K(k) static_assert(kRows[SROW_##k].key && same_text(kRows[SROW_##k].key, #k), "row named " #k);
// For headers and pages, which have no key, the label is compared instead.
#define L(n, text) static_assert(!kRows[SROW_##n].key && same_text(kRows[SROW_##n].label, text), "row named " #n);
SETTINGS_ROWS(K, L)
#undef K
#undef L


constexpr int kZoomRows[7] = {16, 12, 8, 6, 4, 2, 1};

// The hide masks, in file order, with their widths.
enum { kMasks = 6 };
// The index here is the list number that settings_mask() and settings_flip_mask() take, and it
// pairs each key with its width in kMaskBits.
const char* const kMaskKeys[kMasks] = {"fxoff", "seqnamesoff", "trknamesoff", "subnamesoff", "padnamesoff", "insfxoff"};
// The number of bits in use per mask. Bits above the width are cut off on reading and cannot be
// flipped. The widest is 34, so the masks need 64-bit arithmetic throughout.
constexpr int kMaskBits[kMasks] = {28, 12, 11, 10, 26, 34};
enum { kFxOff = 0, kSeqNames = 1, kTrkNames = 2, kSubNames = 3, kPadNames = 4, kInsFxOff = 5 };

// Has to hold the longest line written here: "template=" is 9 characters and the path at most 199,
// together 208. A longer line is dropped on reading, so a larger path buffer needs a larger limit.
constexpr size_t kLineMax = 214;
constexpr size_t kKeyMax = 63;
constexpr size_t kOtherSize = 1024;
constexpr size_t kFolderMax = 109;
// The writer makes under 6 KiB (rows, masks, three paths, 1 KiB of kept lines): a bigger file
// was not written here, and no read may hang on an endless one.
constexpr size_t kFileMax = 64 * 1024;
// Dropped lines shown in the log per load, each as its number and a cleaned excerpt.
constexpr unsigned kDropsShown = 8;
// An excerpt buffer needs this many bytes plus 4, for "..." and the terminator.
constexpr size_t kExcerpt = 40;
// After a failed save, the next try waits this long: a failing card is not written 33 times a second.
constexpr uint32_t kRetryMs = 1000;

// ---- the store ----

constinit std::atomic<int32_t> values[kSettingsRows];
// Set to 1 when memory holds something the file may not. settings_save() takes it back to 0 before
// writing.
constinit std::atomic<int32_t> dirty;
// Only ever counts up, so a reader compares it with the number it last saw instead of clearing a
// flag, and several readers do not disturb each other.
constinit std::atomic<uint32_t> changes;
// The values as they were when settings_init() ran. Later edits change the rows but not these; the
// one for "Time Sig" is filled only where the build latches it.
constinit std::atomic<int32_t> usb16_at_start, usb48k_at_start, timesig_at_start;
constinit std::atomic<uint64_t> masks[kMasks];
// template_mu guards template_path and path_mu guards the two folders. The paths are plain
// character arrays, so without the lock a reader could copy a half-written one while a setter
// runs.
constinit std::mutex template_mu, path_mu;
char template_path[200];
char export_folder[kFolderMax + 1];
char home_folder[kFolderMax + 1];
// Lines of keys this version does not know, verbatim; touched only while loading and saving.
char other_lines[kOtherSize];
// Bytes in use in other_lines. The text has no terminator, so this length is its only end.
size_t other_len;

// Acquire here pairs with release in put(): a thread that sees a new value also sees what the
// writer stored before it.
int get(int row) { return values[row].load(std::memory_order_acquire); }
// Stores without marking a change. Loading and conversion use it so that reading a file does not
// by itself cause a save; setters go through set_row() or call mark_changed() themselves.
void put(int row, int v) { values[row].store(v, std::memory_order_release); }

// Callers store the new value first. Raising the flag earlier would let a save run in between,
// take the flag down and write the old value.
void mark_changed() {
  dirty.store(1, std::memory_order_release);
  changes.fetch_add(1);
}

void set_row(int row, int v) {
  // Setting the value a row already has costs no write to the card and no redraw.
  if (get(row) == v) return;
  put(row, v);
  mark_changed();
}

// A value index the row offers: in range, and a word that is not empty.
bool offered(int row, long long v) {
  const settings_row& r = kRows[row];
  // Takes a long long so that a huge number from the file is compared before it is narrowed to
  // int. Rows without words are checked by range alone. For example, 2 is in range for Shift+Pad
  // 4, but its word is empty, so it is refused.
  return v >= 0 && v < r.count && (!r.values || r.values[v][0]);
}

void build_words() {
  for (int i = 0; i < 128; i++) snprintf(number_text[i], sizeof number_text[i], "%d", i);
  attack_words[0] = "Stock";
  // The attack words sit one place later than the numbers because index 0 is "Stock": index 1
  // reads "0" and index 128 reads "127". settings_default_attack() takes that 1 off again.
  for (int i = 0; i < 128; i++) attack_words[i + 1] = cc_words[i] = number_text[i];
  // Channels are shown from 1, so index 0 points at "1" and index 15 at "16".
  for (int i = 0; i < 16; i++) channel_words[i] = number_text[i + 1];
}

// Loading calls this before a file is applied, so a key the file lacks gets its default and not
// the value left by an earlier file. It does not raise the dirty flag.
void set_defaults() {
  for (int i = 0; i < kSettingsRows; i++) put(i, kRows[i].dflt);
  for (auto& m : masks) m.store(0, std::memory_order_release);
  {
    std::lock_guard g(template_mu);
    template_path[0] = 0;
  }
  {
    std::lock_guard g(path_mu);
    export_folder[0] = home_folder[0] = 0;
  }
  // Forgetting the kept lines matters on a second load: they would otherwise be appended again and
  // written twice.
  other_len = 0;
}

// "<mount point>/brakmod.conf"; false without a card or when it does not fit.
bool file_path(char* path, size_t size) {
  char mount[kFpickPathSize];
  if (!fpick_sd_mount(mount, sizeof mount)) return false;
  // snprintf returns the length the full path would need, so a result of size or more means it was
  // cut short. Refusing it avoids reading or writing a wrong name.
  return snprintf(path, size, "%s/brakmod.conf", mount) < int(size);
}

// ---- reading ----

// A decimal integer after optional blanks; trailing text ignored. Saturates far outside
// every row's range.
bool parse_int(const char* s, long long* out) {
  while (*s == ' ' || *s == '\t') s++;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  // At least one digit is required, so an empty value or a word fails and the caller leaves its
  // setting alone.
  if (*s < '0' || *s > '9') return false;
  long long v = 0;
  // Capping after every digit keeps the next multiplication by ten far from overflow, however many
  // digits follow. The cap, 2 to the 40th, is still outside the range of each row, so a capped
  // number is refused later like other bad values.
  for (; *s >= '0' && *s <= '9'; s++) v = std::min(v * 10 + (*s - '0'), 1LL << 40);
  *out = negative ? -v : v;
  return true;
}

// For the masks. It takes no sign, and unlike parse_int() it fails on overflow instead of capping,
// since a capped number would be an arbitrary set of bits.
bool parse_unsigned(const char* s, uint64_t* out) {
  while (*s == ' ' || *s == '\t') s++;
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    // Tests before multiplying whether v * 10 plus the digit would pass the 64-bit maximum;
    // afterwards the wrapped result could no longer be told from a valid one.
    if (v > (UINT64_MAX - (*s - '0')) / 10) return false;
    v = v * 10 + (*s - '0');
  }
  *out = v;
  return true;
}

// The rest of the line up to a CR or LF.
size_t text_length(const char* s) { return strcspn(s, "\r\n"); }

// Keys of earlier versions, read only to be converted: X(key, max) takes an index in 0..max,
// or with kAnyNumber a pad number; other values are ignored.
constexpr int kAnyNumber = -1;
#define OLD_KEYS(X)                                                                                        \
  X(followpad, 10) X(countinpad, 10) X(followshift, kAnyNumber) X(countinshift, kAnyNumber)               \
  X(padviewshift, kAnyNumber) X(padmixshift, kAnyNumber) X(sampleopens, 1) X(padfxopens, 1) X(tvrows, 2) \
  X(pvrows, 1)

// Built from the same list as kOldKeyRows, so an OLD_ number is also the index of its key, its
// limit and its entry in load_state.
enum old_key_name : int {
#define X(key, max) OLD_##key,
  OLD_KEYS(X)
#undef X
  kOldKeys
};

struct old_key_row {
  const char* key;
  int max;
};
constexpr old_key_row kOldKeyRows[kOldKeys] = {
#define X(key, max) {#key, max},
    OLD_KEYS(X)
#undef X
};
#undef OLD_KEYS

// What a file said beyond the rows: keys of earlier versions and which rows were present.
struct load_state {
  // Records that the file had the row's key with a number, even when that number was out of range.
  // The conversions ask this to tell a saved choice from a default, which the value alone cannot
  // show.
  bool present[kSettingsRows];
  bool has_old[kOldKeys];
  long long old[kOldKeys];
  unsigned line = 0, dropped = 0;  // the line being read, and the lines dropped with a log line
};

// An old index key's value, -1 when the file had none.
int old_index(const load_state& st, int key) { return st.has_old[key] ? int(st.old[key]) : -1; }

// A line's first bytes for the log: printable ASCII only, so file bytes never reach a terminal.
void excerpt(const char* line, size_t n, char* out) {
  // For 50 bytes the result is 40 characters and "..."; for 40 or fewer it is the whole line with
  // nothing added.
  size_t k = std::min(n, kExcerpt);
  for (size_t i = 0; i < k; i++) out[i] = line[i] >= 0x20 && line[i] < 0x7f ? line[i] : '?';
  strcpy(out + k, n > k ? "..." : "");
}

void log_dropped(load_state& st, const char* why, const char* line, size_t n) {
  // The counter goes up before the test, so settings_read() can still report the full number after
  // the log has gone quiet.
  if (++st.dropped > kDropsShown) return;
  char text[kExcerpt + 4];
  excerpt(line, n, text);
  bkn_log("settings: %s, dropped line %u: %s\n", why, st.line, text);
}

// True means the key was recognised, even if its value was bad and ignored. The line is then not
// kept, so old keys vanish from the file at the next save.
bool old_key(const char* key, const char* value, load_state& st) {
  for (int k = 0; k < kOldKeys; k++) {
    if (strcmp(key, kOldKeyRows[k].key) != 0) continue;
    int max = kOldKeyRows[k].max;
    long long v;
    if (parse_int(value, &v) && (max == kAnyNumber || (v >= 0 && v <= max))) {
      st.old[k] = v;
      st.has_old[k] = true;
    }
    return true;
  }
  return false;
}

bool folder_key(const char* key, const char* value) {
  char* folder = !strcmp(key, "xpdir") ? export_folder : !strcmp(key, "homedir") ? home_folder : nullptr;
  if (!folder) return false;
  size_t n = text_length(value);
  // A folder that is too long is ignored whole, because a shortened path would name some other
  // folder. The key still counts as recognised.
  if (n <= kFolderMax) {
    std::lock_guard g(path_mu);
    memcpy(folder, value, n);
    folder[n] = 0;
  }
  return true;
}

bool mask_key(const char* key, const char* value) {
  for (int m = 0; m < kMasks; m++) {
    if (strcmp(key, kMaskKeys[m]) != 0) continue;
    uint64_t bits;
    // The mask is cut to its width: for 11 track names only the low 11 bits, 0x7ff, survive. An
    // unreadable number leaves the mask as it was.
    if (parse_unsigned(value, &bits)) masks[m].store(bits & ((1ULL << kMaskBits[m]) - 1), std::memory_order_release);
    return true;
  }
  return false;
}

// Maps a number of rows to its index: 8 gives 2, and 5, which is not in the list, gives -1.
// offered() refuses -1, so a bad number from the file leaves the default.
int zoom_index(long long rows) {
  for (int i = 0; i < 7; i++)
    if (kZoomRows[i] == rows) return i;
  return -1;
}

// Returns true for every key in the table, whatever its value. If a bad value returned false, the
// line would be kept as unknown and written again beside the row's own line.
bool row_key(const char* key, const char* value, load_state& st) {
  int row = 0;
  while (row < kSettingsRows && !(kRows[row].key && !strcmp(kRows[row].key, key))) row++;
  if (row == kSettingsRows) return false;
  long long v;
  // Without a number the row does not count as present, so it keeps its default and the
  // conversions may still fill it.
  if (!parse_int(value, &v)) return true;
  st.present[row] = true;
  // The file holds 0 or 2 for this row while the table has two words, so 2 becomes index 1 and
  // other numbers become 0. settings_write() does the reverse.
  if (row == SROW_chopwarn) v = v == 2 ? 1 : 0;
  // A stored 3 becomes "Last Used", with "Sample Select Opens" set to "Home Folder". A samplehome
  // line further down the file still overrides that, because lines apply in order.
  if (row == SROW_storage && v == 3) {
    v = 2;
    put(SROW_samplehome, 1);
  }
  // For these rows the file holds the number of rows shown, not an index: tvzoom=6 is stored as
  // index 3.
  if (row == SROW_tvzoom || row == SROW_pvzoom) v = zoom_index(v);
  if (offered(row, v)) put(row, int(v));
  return true;
}

// The line without its newline; one is added when it is kept.
void keep_line(const char* line, size_t n, load_state& st) {
  // The extra 1 is for the newline added below. A line that does not fit is dropped whole, and a
  // shorter one after it may still be kept.
  if (other_len + n + 1 > kOtherSize) {
    log_dropped(st, "no space", line, n);
    return;
  }
  memcpy(other_lines + other_len, line, n);
  other_len += n;
  other_lines[other_len++] = '\n';
}

void read_line(const char* line, size_t n, load_state& st) {
  const char* eq = static_cast<const char*>(memchr(line, '=', n));
  // Blank lines and lines without a key are skipped and not kept, so they are gone after the next
  // save.
  if (!eq || eq == line) return;
  char key[kKeyMax + 1];
  // A longer key is cut to fit the buffer. It then matches none of the known keys, which are far
  // shorter, and the whole line is kept unchanged.
  size_t key_len = std::min(size_t(eq - line), kKeyMax);
  memcpy(key, line, key_len);
  key[key_len] = 0;
  const char* value = eq + 1;
  if (!strcmp(key, "template")) {
    std::lock_guard g(template_mu);
    // The precision ends the path at a carriage return or newline, so a file with CRLF line ends
    // does not leave a stray character in it.
    snprintf(template_path, sizeof template_path, "%.*s", int(text_length(value)), value);
    return;
  }
  // Each function returns true once it knows the key, so the first match ends the chain and only
  // lines that none of them knows are kept for the next save.
  if (old_key(key, value, st) || folder_key(key, value) || mask_key(key, value) || row_key(key, value, st)) return;
  keep_line(line, n, st);
}

// A pad's shortcut row: pads 1..7 and 12..15.
int pad_row(long long pad) {
  // Works by offset, so the rows for pads 1 to 7 must be adjacent in the table, and likewise 12 to
  // 15. Pad 8 has a row of its own with other words and is not reached here.
  if (pad >= 1 && pad <= 7) return SROW_shiftpad1 + int(pad) - 1;
  return pad >= 12 && pad <= 15 ? SROW_shiftpad12 + int(pad) - 12 : -1;
}

// Quietly does nothing for an unknown key, a pad without a shortcut row, or an index whose word is
// empty on that pad.
void assign_pad(bool known, long long pad, int index) {
  int row = pad_row(pad);
  if (known && row >= 0 && offered(row, index)) put(row, index);
}

// The SHIFT+pad assignments of earlier versions, when the file has none of its own.
void convert_shortcuts(const load_state& st) {
  // One saved shortcut row is enough to skip the conversion, because the file was then already
  // written in the newer form. Only rows with a key can be marked present, so the key is not null
  // in the comparison.
  for (int row = 0; row < kSettingsRows; row++)
    if (st.present[row] && !strncmp(kRows[row].key, "shiftpad", 8)) return;
  // Turns the index of an old key into a pad number, with 0 for no pad. For example, followpad=5
  // gives pad 6, whose row is then set to 1, "View Follow".
  static const int kFollowPads[11] = {0, 1, 2, 3, 4, 6, 7, 12, 13, 14, 15};
  static const int kCountInPads[11] = {4, 0, 1, 2, 3, 6, 7, 12, 13, 14, 15};
  int followpad = old_index(st, OLD_followpad), countinpad = old_index(st, OLD_countinpad);
  bool follow_known = st.has_old[OLD_followshift] || followpad >= 0;
  // When both forms are in the file, the plain pad number wins over the older index. The lookup is
  // reached only with an index of 0 to 10, as old_key() refuses others.
  long long follow = st.has_old[OLD_followshift] ? st.old[OLD_followshift] : follow_known ? kFollowPads[followpad] : 0;
  bool countin_known = st.has_old[OLD_countinshift] || countinpad >= 0;
  long long countin =
      st.has_old[OLD_countinshift] ? st.old[OLD_countinshift] : countin_known ? kCountInPads[countinpad] : 0;
  // Pad 4 does Count-In at index 0, so if Count-In was moved to another pad or to none, pad 4 is
  // switched off. With countinpad=1 the pad is 0: pad 4 becomes "Off" and no other pad gets it.
  if (countin_known && countin != 4) put(SROW_shiftpad4, 5);
  // The order of these four calls decides a clash: when two actions name the same pad, the later
  // call overwrites the earlier, so View Follow wins over the rest. Count-In on pad 4 changes
  // nothing, as index 2 is empty there.
  assign_pad(st.has_old[OLD_padmixshift], st.old[OLD_padmixshift], 4);
  assign_pad(st.has_old[OLD_padviewshift], st.old[OLD_padviewshift], 3);
  assign_pad(countin_known, countin, 2);
  assign_pad(follow_known, follow, 1);
}

// A conversion that runs once: its marker row remembers it ran.
void convert_once(const load_state& st, int marker, int row, int from, int to) {
  // The marker rows default to 1, so a file first written from the defaults already carries them.
  // Only a file from before the marker is converted, and someone who later picks the old value
  // again keeps it.
  if (st.present[marker]) return;
  // A negative from means the row is set whatever it held. Otherwise only the old default is
  // replaced: a Shift+Pad 7 still at 0 becomes 8, "Tuner", while a chosen 4 stays.
  if (from < 0 || get(row) == from) put(row, to);
  put(marker, 1);
  // Asks for a save so that the marker reaches the file.
  dirty.store(1, std::memory_order_release);
}

// Runs after the last line, because the rules need to know which keys the file had in total. The
// shortcut keys go first, so the one-time changes to pads 6 and 7 see their result.
void convert(const load_state& st) {
  convert_shortcuts(st);
  int sampleopens = old_index(st, OLD_sampleopens), padfxopens = old_index(st, OLD_padfxopens);
  // Applies only when neither newer row is in the file, so a saved choice is not overwritten. An
  // old 0 becomes 3, "Pad View", for Shift+Sample and 4, "Mixer", for PAD FX; an old 1 becomes 0
  // in both.
  if (sampleopens >= 0 && !st.present[SROW_shiftsample] && !st.present[SROW_padfxbutton]) {
    put(SROW_shiftsample, sampleopens == 0 ? 3 : 0);
    if (padfxopens >= 0) put(SROW_padfxbutton, padfxopens == 0 ? 4 : 0);
  }
  // A file without a drive of its own for projects takes over the sample browser's. Both rows
  // share one word list, so the index means the same.
  if (!st.present[SROW_projstorage]) put(SROW_projstorage, get(SROW_storage));
  // Indices into kZoomRows: an old tvrows of 0, 1 or 2 gives 8, 6 or 4 rows, and pvrows of 0 or 1
  // gives 8 or 4.
  static const int kTvRows[3] = {2, 3, 4}, kPvRows[2] = {2, 4};
  int tvrows = old_index(st, OLD_tvrows), pvrows = old_index(st, OLD_pvrows);
  if (!st.present[SROW_tvzoom] && tvrows >= 0) put(SROW_tvzoom, kTvRows[tvrows]);
  if (!st.present[SROW_pvzoom] && pvrows >= 0) put(SROW_pvzoom, kPvRows[pvrows]);
  // A loaded file cannot leave the looper on while To Seq is off; settings_set_toseq() clears it
  // the same way when switching off.
  if (get(SROW_toseq) == 0) put(SROW_overdub, 0);
  convert_once(st, SROW_tunerpad7, SROW_shiftpad7, 0, 8);
  convert_once(st, SROW_midilearnpad6, SROW_shiftpad6, 0, 10);
  convert_once(st, SROW_sspadsown, SROW_sspads, -1, 1);
  convert_once(st, SROW_askerasemv, SROW_askerasepad, 0, 2);
}


}  // namespace

const settings_row* settings_table() { return kRows; }

// Applies text over the values already in memory and does not reset them, so the caller sets the
// defaults first. When a key occurs twice, the later line wins.
void settings_read(const char* text, size_t len, const char* path) {
  load_state st{};
  size_t at = len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3) ? 3 : 0;  // a byte-order mark is no key
  while (at < len) {
    const char* newline = static_cast<const char*>(memchr(text + at, '\n', len - at));
    // The last line may lack its newline; it then runs to the end of the text.
    size_t n = (newline ? size_t(newline - text) : len) - at;
    st.line++;
    if (n > kLineMax) {
      log_dropped(st, "line too long", text + at, n);
    } else {
      // The copy exists to give the line a terminator, which the string functions called from
      // read_line() need and the middle of the text does not have.
      char line[kLineMax + 1];
      memcpy(line, text + at, n);
      line[n] = 0;
      read_line(line, n, st);
    }
    // Steps over the newline too. After a last line without one this passes len by 1, which still
    // ends the loop.
    at += n + 1;
  }
  if (st.dropped > kDropsShown) bkn_log("settings: %u lines dropped in all, the first %u shown\n", st.dropped, kDropsShown);
  convert(st);
  char tpl[sizeof template_path];
  // Goes through the getter so that the path is copied under its lock before it is logged.
  settings_template(tpl, sizeof tpl);
  bkn_log("settings: loaded %s (monitor=%d resample=%d toseq=%d eraseall=%d eraselast=%d overdub=%d linkslices=%d "
          "keys=%d keyschops=%d storage=%d projstorage=%d samplehome=%d knobvalues=%d screen=%d pad=%d fxoff=0x%llx "
          "insfxoff=0x%llx template='%s', %zu bytes of other keys)\n",
          path, get(SROW_monitor), get(SROW_resample), get(SROW_toseq), get(SROW_eraseallmode), get(SROW_eraselast),
          get(SROW_overdub), get(SROW_linkslices), get(SROW_keysdefault), get(SROW_keyschops), get(SROW_storage),
          get(SROW_projstorage), get(SROW_samplehome), get(SROW_knobvalues), get(SROW_screenlevel), get(SROW_padlevel),
          (unsigned long long)masks[kFxOff].load(), (unsigned long long)masks[kInsFxOff].load(), tpl, other_len);
}

namespace {

// Which file the values hold. A save replaces only a file that was read whole, or that did not
// exist, at the path it writes to; any other file is read first. Touched by the loader and the
// save step, which never run at once (the settings thread starts after the load).
char loaded_path[kFpickPathSize];
bool held;           // the file at loaded_path exists but could not be read whole
bool save_failing;   // logged once until a save succeeds
uint32_t failed_at;  // when the last save failed

// Reads the file at `path` over the defaults; no file leaves the values as they are. False when
// it exists but could not be read whole: nothing changes, and the file must be kept as it is.
bool load_file(const char* path) {
  // Static because 64 KiB would take a quarter of the settings thread's 256 KiB stack. One shared
  // buffer is enough as long as loading and saving do not overlap.
  static char text[kFileMax];
  // Remembered before the read, so that a failed read is also tied to this path and held makes the
  // next save try it again.
  snprintf(loaded_path, sizeof loaded_path, "%s", path);
  long n = safefile_read(path, text, sizeof text);
  if (n < 0 && errno == EFBIG) {
    // far beyond what is ever written here: the whole lines up to the bound
    bkn_log("settings: %s is larger than %zu bytes, read up to there\n", path, kFileMax);
    // The end of the buffer probably falls inside a line. Cutting after the last newline keeps
    // half a line from being taken as a setting; with no newline at all, nothing is applied.
    const char* last = static_cast<const char*>(memrchr(text, '\n', sizeof text));
    n = last ? long(last - text + 1) : 0;
  }
  // A missing file is no obstacle to saving, as there is nothing to lose. Other errors mean that
  // contents exist which were not seen, and these must not be overwritten.
  held = n < 0 && errno != ENOENT;
  if (held) {
    bkn_log("settings: cannot read %s (errno %d), defaults; the file is kept as it is\n", path, errno);
    return false;
  }
  if (n < 0) {
    bkn_log("settings: no %s, defaults\n", path);
    return true;
  }
  // Only reached once the text is in memory, so a failed read does not wipe the current values.
  set_defaults();
  settings_read(text, size_t(n), path);
  return true;
}

// Whether a save may replace the file at `path`: when the values came from elsewhere (no card,
// another card, or a file that could not be read), that file is read first.
bool may_replace(const char* path) {
  // Started without a card, loaded_path is empty and matches no path, so the first save to a card
  // put in later reads its file first.
  if (!strcmp(path, loaded_path) && !held) return true;
  // If the card has a file, its values replace those in memory, unsaved changes included. If it
  // has none, memory stays as it is and is what gets written.
  if (!load_file(path)) return false;
  settings_redraw();  // the values may have changed under the settings screen
  return true;
}

bool fill_file(FILE* f, void*) { return settings_write(f) == 0; }

// Each failure is logged only when the save before it did not fail, so a missing card gives one
// line and not one per try.
bool save_to_card() {
  char path[kFpickPathSize];
  if (!file_path(path, sizeof path)) {
    if (!save_failing) bkn_log("settings: cannot write brakmod.conf (no SD card)\n");
    return false;
  }
  if (!may_replace(path)) {
    if (!save_failing) bkn_log("settings: %s not read yet, not saved over\n", path);
    return false;
  }
  if (safefile_replace(path, 0644, fill_file, nullptr) != 0) {
    if (!save_failing) bkn_log("settings: save failed (errno %d), retrying\n", errno);
    return false;
  }
  bkn_log("settings: saved\n");
  return true;
}

}  // namespace

void settings_load() {
  static std::once_flag words_once;
  // The word tables are built once even if loading is repeated, and before the file is read,
  // because checking a value looks at its word.
  std::call_once(words_once, build_words);
  set_defaults();
  char path[kFpickPathSize];
  if (file_path(path, sizeof path)) {
    load_file(path);
    return;
  }
  bkn_log("settings: no SD card, defaults\n");
  loaded_path[0] = 0;
  held = false;
}

int settings_init() {
  settings_load();
  // Copied after the load and before the thread starts, so these hold what the file said and not a
  // later edit.
  usb16_at_start.store(get(SROW_usb16outs));
  usb48k_at_start.store(get(SROW_usb48k));
  const settings_neighbours& nb = settings_nb();
  if (settings_build().timesig_latched) timesig_at_start.store(get(SROW_timesig));
  for (auto [region, live] : {std::pair<int, int (*)()>{REGION_settings_page, settings_region_live},
                              {REGION_settings_b2, settings_tab_live}}) {
    // Both hooks are optional: a null pointer means this build has no such call, and the step is
    // skipped.
    if (nb.overlay_set_live) nb.overlay_set_live(region, live);
    if (nb.overlay_set_wait) nb.overlay_set_wait(region);
  }
  // Last on purpose: the thread's save step shares loaded_path and held with the loader without a
  // lock, so the load must be over by now.
  return thread_start_detached(settings_thread, nullptr, 256 * 1024);
}

// Writes every row that has a key, defaults included, so a later change of a default does not
// alter a saved setup. Returns -1 if the stream reported an error.
int settings_write(FILE* f) {
  for (int row = 0; row < kSettingsRows; row++) {
    const char* key = kRows[row].key;
    if (!key) continue;
    int v = get(row);
    // Back to the file's own numbers, the reverse of row_key(): index 1 is written as 2, and zoom
    // index 2 is written as 8 rows.
    if (row == SROW_chopwarn) v = v ? 2 : 0;
    if (row == SROW_tvzoom || row == SROW_pvzoom) v = settings_zoom_rows(v);
    fprintf(f, "%s=%d\n", key, v);
  }
  for (int m = 0; m < kMasks; m++) fprintf(f, "%s=%llu\n", kMaskKeys[m], (unsigned long long)masks[m].load());
  char text[sizeof template_path];
  // An empty template or folder is left out; the defaults on loading make it empty again.
  if (settings_template(text, sizeof text)) fprintf(f, "template=%s\n", text);
  settings_export_dir(text, sizeof text);
  if (text[0]) fprintf(f, "xpdir=%s\n", text);
  settings_home_dir(text, sizeof text);
  if (text[0]) fprintf(f, "homedir=%s\n", text);
  // The kept lines already end in a newline each, so they go out in one piece.
  fwrite(other_lines, 1, other_len, f);
  // The stream remembers an earlier error, so one check at the end covers all the writes above.
  return ferror(f) ? -1 : 0;
}

// Meant to be called again and again from one thread. save_failing and failed_at are plain
// variables that only this function changes.
void settings_save() {
  if (save_failing && now_ms() - failed_at < kRetryMs) return;
  // Cleared before the write, not after it: a change made while the file is being written raises
  // the flag again and is saved by the next call. Clearing it afterwards would lose that change.
  if (!dirty.exchange(0)) return;
  save_failing = !save_to_card();
  if (!save_failing) return;
  // the change stays pending, and is tried again
  failed_at = now_ms();
  dirty.store(1, std::memory_order_release);
}

void settings_midilearn_changed() { changes.fetch_add(1); }

// Out-of-range rows read as 0 here, while get() does no check and is for row numbers known to be
// valid.
int settings_value(int row) { return row >= 0 && row < kSettingsRows ? get(row) : 0; }

void settings_set_value(int row, int value) {
  if (row >= 0 && row < kSettingsRows && offered(row, value)) set_row(row, value);
}

uint32_t settings_changes() { return changes.load(); }

// For the settings that take effect only at start-up this gives the value in force, which can
// differ from the one shown after an edit. Other rows give their current value.
int settings_start_value(int row) {
  switch (row) {
    case SROW_usb16outs: return usb16_at_start.load();
    case SROW_usb48k: return usb48k_at_start.load();
    case SROW_timesig:
      if (settings_build().timesig_latched) return timesig_at_start.load();
      break;
  }
  return settings_value(row);
}

uint64_t settings_mask(int list) {
  return list >= 0 && list < kMasks ? masks[list].load(std::memory_order_acquire) : 0;
}

void settings_flip_mask(int list, int bit) {
  // The width differs per list: bit 30 exists for insert effects (34 bits) but not for knob
  // effects (28 bits).
  if (list < 0 || list >= kMasks || bit < 0 || bit >= kMaskBits[list]) return;
  // Flipping in a single atomic step means that two flips at the same time both take effect, where
  // a separate load and store could lose one.
  masks[list].fetch_xor(1ULL << bit, std::memory_order_acq_rel);
  mark_changed();
}

// Asks for a save without announcing a change; settings_redraw() does the opposite. mark_changed()
// does both.
void settings_mark_dirty() { dirty.store(1, std::memory_order_release); }
void settings_redraw() { changes.fetch_add(1); }

// Does not compare with the old path, so setting the same template again still causes a save.
void settings_set_template(const char* path) {
  {
    std::lock_guard g(template_mu);
    snprintf(template_path, sizeof template_path, "%s", path);
  }
  bkn_log("settings: default template '%s'\n", path);
  mark_changed();
}

// ---- getters ----

int settings_project_storage() { return get(SROW_projstorage); }
int settings_storage() { return get(SROW_storage); }
int settings_sample_home() { return get(SROW_samplehome); }
int settings_chop_warn() { return get(SROW_chopwarn); }
int settings_ask_erase_pad() { return get(SROW_askerasepad); }
int settings_copy_pad_events() { return get(SROW_copyevstart); }
int settings_sample_name() { return get(SROW_samplename); }
int settings_grid(int seq) { return get(seq == 0 ? SROW_trkgrid : SROW_seqgrid); }
int settings_mute_type() { return get(SROW_mutetype); }
int settings_mixer_opens() { return get(SROW_mixeropens); }
int settings_monitor() { return get(SROW_monitor); }
int settings_time_zone() { return get(SROW_timezone); }
int settings_sample_fn() { return get(SROW_shiftsample); }
int settings_seq_fn() { return get(SROW_shiftseq); }
int settings_padfx_fn() { return get(SROW_padfxbutton); }
int settings_shift_padfx() { return get(SROW_shiftpadfx); }
int settings_fader_mode() { return get(SROW_faderstep); }
int settings_fader_cc() { return get(SROW_fadercc); }
// Offsets 0 to 7 run from SROW_scale to SROW_scalegrid, so those eight rows must stay adjacent and
// in order. settings_export() does the same from SROW_xpmix to SROW_xpname.
int settings_scale(int n) { return n >= 0 && n <= 7 ? get(SROW_scale + n) : 0; }
int settings_export(int n) { return n >= 0 && n <= 7 ? get(SROW_xpmix + n) : 0; }
int settings_resample_tail() { return get(SROW_rstail); }
int settings_ss_filter() { return get(SROW_ssfilter); }
int settings_sort(int which) { return get(which == 0 ? SROW_sssort : SROW_projsort); }

// The yes/no getters from here on compare with the index of the word that means yes. Most lists
// have it at 1, but those beginning with "On" have it at 0, so check the row's word list before
// copying a line.
int settings_ss_own() { return get(SROW_sspads) == 1; }
int settings_zero_snap() { return get(SROW_zerosnap) == 1; }
int settings_link_slices() { return get(SROW_linkslices) == 1; }
int settings_pad_eq() { return get(SROW_killeq) == 1; }
int settings_multisel() { return get(SROW_multisel) == 0; }
int settings_keys_chops() { return get(SROW_keyschops) == 0; }
int settings_auto_key() { return get(SROW_autokey) == 1; }
int settings_tv_names() { return get(SROW_tvlabels) == 1; }
int settings_tv_bottom() { return get(SROW_tvorder) == 1; }
int settings_pv_bottom() { return get(SROW_pvorder) == 1; }
int settings_pv_allbanks() { return get(SROW_pvscroll) == 1; }
int settings_step1_top() { return get(SROW_step1pad) == 1; }
int settings_step_pos_cursor() { return get(SROW_steppos) == 1; }
int settings_shift_play_cursor() { return get(SROW_shiftplay) == 1; }
int settings_hide_triplets() { return get(SROW_qtriplets) == 1; }
int settings_countin_start() { return get(SROW_countinstart) == 0; }
int settings_hold_mute() { return get(SROW_holdmute) == 0; }
int settings_song_quick_add() { return get(SROW_songpads) == 1; }
int settings_kfx_bypass() { return get(SROW_kfxbypass) == 1; }
int settings_fx_categories() { return get(SROW_fxcats) == 0; }
int settings_knob_values() { return get(SROW_knobvalues) == 1; }
int settings_usb_declick() { return get(SROW_usbdeclick) == 1; }
int settings_sample_step_edit() { return get(SROW_shiftsample) == 3; }
int settings_padfx_padmix() { return get(SROW_padfxbutton) == 4; }
int settings_fader_scroll() { return get(SROW_faderscroll) == 1; }
int settings_fader_follow() { return get(SROW_faderstep) == 1; }
int settings_fader_zoom_bars() { return get(SROW_faderzoom) == 1; }
int settings_padfx_fader_mix() { return get(SROW_padfxfader) == 0; }
int settings_resample_pad() { return get(SROW_resample) == 1; }
int settings_toseq() { return get(SROW_toseq) == 1; }
int settings_overdub() { return get(SROW_overdub) == 1; }
int settings_abbrev() { return get(SROW_abbrev) == 1; }
int settings_padfx_fixed() { return get(SROW_padfxfixed) == 1; }
int settings_follow_playhead() { return get(SROW_follow) == 1; }
int settings_resample_kfx() { return get(SROW_resamplekfx) == 0; }
int settings_grid_shown(int seq) { return get(seq == 0 ? SROW_trkgridon : SROW_seqgridon) == 0; }
int settings_resample_pfx() { return get(SROW_resamplepfx) == 0; }
int settings_rearusb() { return get(SROW_rearusb) == 1; }
int settings_erase_pad_events() { return get(SROW_erasepadev) == 1; }
int settings_fader_midi() { return get(SROW_fadermidi) == 1; }
int settings_copy_events_last() { return get(SROW_copyevlast) == 1; }
int settings_midilearn() { return get(SROW_midilearn) == 0; }
// Reads the start-up copy, so switching the row does not change the answer until settings_init()
// runs again.
int settings_usb16() { return usb16_at_start.load() == 1; }

// Doubles per index to match the words: 0 gives 16, 1 gives 32, 2 gives 64 and 3 gives 128.
int settings_threshold_max() { return 16 << std::clamp(get(SROW_thrmax), 0, 3); }
int settings_keys_default() { return get(SROW_keysdefault) == 1 ? 60 : -1; }
// "Stock" at index 0 comes out as -1, and the rest as 0 to 127.
int settings_default_attack() { return get(SROW_defattack) - 1; }
int settings_tv_rows() { return settings_zoom_rows(get(SROW_tvzoom)); }
int settings_pv_rows() { return settings_zoom_rows(get(SROW_pvzoom)); }
int settings_zoom_n() { return 7; }
int settings_zoom_rows(int i) { return kZoomRows[std::clamp(i, 0, 6)]; }
// Indices 0, 1 and 2 give 3, 5 and 7.
int settings_pv_grid() { return get(SROW_pvgrid) * 2 + 3; }
int settings_pad_brightness() { return 25 * (std::clamp(get(SROW_padlevel), 0, 3) + 1); }
// Off, Light, Normal and Strong give 0, 15, 30 and 45 milliseconds.
int settings_pad_guard_ms() { return 15 * (get(SROW_padguard) & 3); }
int settings_sleep_minutes() {
  static const int kMinutes[5] = {0, 5, 10, 20, 30};
  return kMinutes[std::clamp(get(SROW_sleep), 0, 4)];
}
int settings_fader_ch() { return get(SROW_faderch) + 1; }
// A pad without a shortcut row, such as 8, reports 0 like an unchanged one.
int settings_shortcut(int pad) { return pad_row(pad) >= 0 ? get(pad_row(pad)) : 0; }
int settings_erase_all_start() {
  int mode = get(SROW_eraseallmode);
  // "Last Used" is index 2 and follows the eraselast row, which settings_set_erase_all_last()
  // maintains.
  return mode == 0 || (mode == 2 && get(SROW_eraselast) == 1);
}

int settings_fx_hidden(int n) { return n >= 0 && n < 28 ? int(masks[kFxOff].load() >> n & 1) : 0; }
int settings_insfx_hidden(int n) { return n >= 0 && n < 34 ? int(masks[kInsFxOff].load() >> n & 1) : 0; }
int settings_name_hidden(int list, int n) {
  // The caller's list numbers run tracks, submixes, sequences, pads, which is not the order of the
  // masks in the file, hence this map. kLimit follows the same order and repeats the widths in
  // kMaskBits.
  static const int kMask[4] = {kTrkNames, kSubNames, kSeqNames, kPadNames};
  static const int kLimit[4] = {11, 10, 12, 26};
  if (list < 0 || list > 3 || n < 0 || n >= kLimit[list]) return 0;
  return int(masks[kMask[list]].load() >> n & 1);
}

volatile int32_t* settings_mute_type_addr() { return reinterpret_cast<volatile int32_t*>(&values[SROW_mutetype]); }
// Where "Time Sig" is latched the sequences follow the start-up value until a restart, as its
// notice says.
volatile int32_t* settings_timesig_ptr() {
  return reinterpret_cast<volatile int32_t*>(settings_build().timesig_latched ? &timesig_at_start : &values[SROW_timesig]);
}

// ---- texts ----

int settings_template(char* buf, size_t size) {
  if (size == 0) return 0;
  std::lock_guard g(template_mu);
  snprintf(buf, size, "%s", template_path);
  // Tells whether a template is set, judged by the stored path and not the copy, so a small buffer
  // does not alter the answer.
  return template_path[0] != 0;
}

namespace {

void copy_folder(const char* folder, char* buf, size_t size) {
  if (size == 0) return;
  std::lock_guard g(path_mu);
  snprintf(buf, size, "%s", folder);
}

// The checked copy of a folder setting: -1 when too long or holding a newline.
int set_folder(char* folder, const char* path) {
  // The path becomes one line of the file, so a newline in it would end the value early and start
  // a line of its own. On -1 the old folder stays.
  if (!path || strlen(path) > kFolderMax || strchr(path, '\n')) return -1;
  bool changed;
  {
    // Comparing and copying under one lock keeps another caller from changing the folder in
    // between. The change is announced after the lock is released.
    std::lock_guard g(path_mu);
    changed = strcmp(folder, path) != 0;
    if (changed) strcpy(folder, path);
  }
  if (changed) mark_changed();
  return 0;
}

}  // namespace

void settings_export_dir(char* buf, size_t size) { copy_folder(export_folder, buf, size); }
void settings_home_dir(char* buf, size_t size) { copy_folder(home_folder, buf, size); }
int settings_set_export_dir(const char* path) { return set_folder(export_folder, path); }
int settings_set_home_dir(const char* path) { return set_folder(home_folder, path); }

// ---- setters ----

void settings_set_ss_own(int on) { set_row(SROW_sspads, on ? 1 : 0); }

void settings_set_tv_rows(int rows) {
  // Takes a number of rows, not an index; one that is not in kZoomRows, such as 5, is ignored.
  if (zoom_index(rows) >= 0) set_row(SROW_tvzoom, zoom_index(rows));
}

void settings_set_pv_rows(int rows) {
  if (zoom_index(rows) >= 0) set_row(SROW_pvzoom, zoom_index(rows));
}

void settings_set_fader_mode(int mode) {
  if (mode >= 0 && mode <= 2) set_row(SROW_faderstep, mode);
}

void settings_set_resample_pad(int on) { set_row(SROW_resample, on ? 1 : 0); }

// Off also stops the looper, in one change.
void settings_set_toseq(int on) {
  int want = on ? 1 : 0;
  // Switching off counts as a change even when To Seq is already off, if the looper is still on.
  bool changed = get(SROW_toseq) != want || (!want && get(SROW_overdub) != 0);
  if (!changed) return;
  put(SROW_toseq, want);
  if (!want) put(SROW_overdub, 0);
  // Called once after both stores, so the counter moves by one and not two.
  mark_changed();
}

void settings_set_erase_all_last(int on) { set_row(SROW_eraselast, on ? 1 : 0); }
void settings_set_overdub(int on) { set_row(SROW_overdub, on ? 1 : 0); }
void settings_set_abbrev(int on) { set_row(SROW_abbrev, on ? 1 : 0); }

void settings_set_scale(int n, int v) {
  // The largest value differs per row, so it is taken from the table: up to 11 for the key but
  // only 1 for the scale switch.
  if (n >= 0 && n <= 7 && offered(SROW_scale + n, v)) set_row(SROW_scale + n, v);
}

void settings_set_export(int n, int v) {
  if (n >= 0 && n <= 7 && offered(SROW_xpmix + n, v)) set_row(SROW_xpmix + n, v);
}

void settings_set_padfx_fixed(int on) { set_row(SROW_padfxfixed, on ? 1 : 0); }
void settings_set_follow_playhead(int on) { set_row(SROW_follow, on ? 1 : 0); }
// This row's words start with "On", so on is stored as 0. The same holds for the grid and pad
// effect setters below.
void settings_set_resample_kfx(int on) { set_row(SROW_resamplekfx, on ? 0 : 1); }
void settings_set_grid_shown(int seq, int shown) { set_row(seq == 0 ? SROW_trkgridon : SROW_seqgridon, shown ? 0 : 1); }
// Out-of-range values are pulled to the nearest end, unlike in settings_set_ss_filter(), which
// ignores them.
void settings_set_resample_tail(int s) { set_row(SROW_rstail, std::clamp(s, 0, 10)); }
void settings_set_resample_pfx(int on) { set_row(SROW_resamplepfx, on ? 0 : 1); }
void settings_set_rearusb(int on) { set_row(SROW_rearusb, on ? 1 : 0); }
void settings_set_erase_pad_events(int on) { set_row(SROW_erasepadev, on ? 1 : 0); }

void settings_set_ss_filter(int v) {
  if (v >= 0 && v <= 2) set_row(SROW_ssfilter, v);
}

void settings_set_fader_midi(int on) { set_row(SROW_fadermidi, on ? 1 : 0); }
void settings_set_copy_events_last(int on) { set_row(SROW_copyevlast, on ? 1 : 0); }

void settings_set_sort(int which, int v) {
  if (v >= 0 && v <= 2) set_row(which == 0 ? 130 : 131, v);
}
