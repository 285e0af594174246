// To Seq's take: arming on the Looper's pad tap, the start from stop, the completion as one undo
// step with the take note, the replace step that removes the pad's older notes, and the smaller
// hooks. Every word of the take is atomic: the stock threads, the audio thread, the watch thread
// and the getters all read it.
#include <cmath>
#include <cstdio>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"
#include "sequencer/undo.h"

namespace {

namespace L = stock_layout;
constexpr double kTicksPerBlock400 = 37.151928;  // a 256-frame block at 400 BPM
// Ticks one block covers for each BPM, about 0.09288: 120 BPM gives 11.15 ticks and 400 BPM gives
// 37.15, the constant above.
constexpr double kBlockTicksPerBpm = 256.0 * 960.0 / 2646000.0;
constexpr int64_t kMaxStartAfter = 15360;
constexpr float kMinTempo = 20, kMaxTempo = 400;
constexpr int64_t kTicksPerBar = 3840;
constexpr int kProgramTarget = 257, kVolume = 7, kPadLevel = 518;
constexpr float kMaxLevel = 4;

// Set by tseq_use before the hooks run. The pointer is kept and the table is not copied, so the
// table must outlive the hooks. Single entries can be null, so they are tested before a call.
const tseq_stock* stock;
tseq_take_state take_state;
int verbose;
std::atomic<int> tuner_posted{0};  // one Tuner selection in flight

// Reads through peek_bytes and gives dflt when the address is null or the copy fails, so a chain
// of stock pointers can be followed without a check at each step.
template <typename T>
T read(uintptr_t a, T dflt) {
  T v;
  return a && peek_bytes(&v, a, sizeof v) == 0 ? v : dflt;
}
// A plain store with no check of the address: callers write only where a read through the same
// object has just succeeded.
template <typename T>
void write(uintptr_t a, T v) {
  *reinterpret_cast<volatile T*>(a) = v;
}

tseq_take_state& S() { return take_state; }

struct transport_now {
  int playing;  // -1 without a transport
  int64_t tick;
  int counting;
  int64_t left, end;
};

// Takes the running flag, position and count-in from the transport, but the end from the sequence
// view it points to. Without a transport, playing is -1, which is distinct from 0 for stopped, and
// end is 0.
transport_now read_transport(uintptr_t transport) {
  if (!transport) return {-1, 0, 0, 0, 0};
  uintptr_t view = peek_ptr(transport + L::transport_view);
  return {read<uint8_t>(transport + L::transport_running, 0) & 1, read<int64_t>(transport + L::transport_position, 0),
          read<uint8_t>(transport + L::transport_counting, 0) & 1,
          read<int64_t>(transport + L::transport_countin_left, 0), read<int64_t>(view + L::sequence_length, 0)};
}

int seq_bit(uintptr_t looper) { return read<uint8_t>(looper + L::looper_seqbit, 0) & 1; }

bool on(int (*setting)()) { return setting && setting(); }

// The command's pads: its only one (or -1), and its first (or -1 when empty).
bool pad_ok(int pad) { return pad >= 0 && pad < kTseqPads; }

// The pads are a vector of 4-byte numbers, so 12 bytes between begin and end mean three pads:
// count 3, first set, only -1. An empty or unreadable vector gives count 0 and -1 for both.
void pads_of(uintptr_t command, int* only, int* first, long* count) {
  uintptr_t begin = peek_ptr(command + L::takecmd_pads_begin), end = peek_ptr(command + L::takecmd_pads_end);
  *count = begin && end > begin ? long((end - begin) / 4) : 0;
  *first = *count ? int(read<int32_t>(begin, -1)) : -1;
  *only = *count == 1 ? *first : -1;
}

uintptr_t manager_of(uintptr_t controller) {
  uintptr_t host = controller ? peek_ptr(controller + L::stepedit_host) : 0;
  return host ? peek_ptr(host + L::host_manager) : 0;
}

// Only a To Seq take with a known tempo pins that tempo to the sample, while key detection runs
// for a stock recording too. Called after the submit, so that the pad is looked up once the
// command has gone through.
void pin_and_detect(int pad, bool ours, double tempo) {
  uintptr_t sample = stock->pad_sample ? stock->pad_sample(pad) : 0;
  if (ours && tempo > 0 && sample) {
    tseq_tempo_pin(sample, float(tempo));
    bkn_log("tseq: take tempo %.2f\n", tempo);
  }
  if (stock->keydet && sample) stock->keydet(sample);
}

}  // namespace

tseq_take_state& tseq_state() { return take_state; }
const tseq_stock& tseq_calls() { return *stock; }
int tseq_verbose() { return verbose; }

void tseq_use(const tseq_stock* s, int v) {
  stock = s;
  verbose = v;
}

// ---- readers ----

int tseq_rec_state(uintptr_t looper) {
  uintptr_t recorder = looper ? peek_ptr(looper + L::looper_recorder) : 0;
  return recorder ? int(read<int32_t>(recorder + L::recorder_state, -1)) : -1;
}

uintptr_t tseq_transport(uintptr_t looper) { return looper ? peek_ptr(looper + L::looper_transport) : 0; }

// Gives 0 for a tempo outside 20 to 400 or one that can't be read, so callers treat 0 as unknown.
// The source word picks which of the two tempo fields counts.
double tseq_take_tempo(uintptr_t looper) {
  uintptr_t tempo = looper ? peek_ptr(looper + L::looper_tempo) : 0;
  if (!tempo) return 0;
  float t = read<int32_t>(tempo + L::tempo_source, 0) == 1 ? read<float>(tempo + L::tempo_second, 0)
                                                           : read<float>(tempo + L::tempo_first, 0);
  return t >= kMinTempo && t <= kMaxTempo ? double(t) : 0;
}

// The clip comes from the step edit controller and the program from the project's current track.
// The two paths fail independently, so callers must test each field they use.
tseq_clip_view tseq_view() {
  tseq_clip_view v{stock->controller ? stock->controller() : 0, 0, 0, 0};
  v.clip = v.controller ? peek_ptr(v.controller + L::stepedit_clip) : 0;
  uintptr_t project = stock->project ? stock->project() : 0;
  uintptr_t track = project ? peek_ptr(project + L::project_current_track) : 0;
  v.program = track ? peek_ptr(track + L::track_program) : 0;
  v.list = v.clip;  // a clip is its event list
  return v;
}

// The pads are 8-byte pointers, so the byte distance over 8 is their number. A negative pad, or
// one past the end, gives 0; the -1 of an unset pad can therefore be passed in.
uintptr_t tseq_instrument(uintptr_t program, int pad) {
  uintptr_t begin = program ? peek_ptr(program + L::program_pads_begin) : 0;
  uintptr_t end = program ? peek_ptr(program + L::program_pads_end) : 0;
  if (!begin || pad < 0 || end <= begin || uintptr_t(pad) >= (end - begin) / 8) return 0;
  return peek_ptr(begin + 8 * uintptr_t(pad));
}

// The loop's first tick, from the length of an average bar: 15360 ticks in 4 bars with loop bar 2
// give 15360 / 4 * 2 = 7680. Loop bar 0, unreadable values and a start at or past the end all give
// 0, the start of the sequence.
int64_t tseq_loop_start(int64_t end) {
  uintptr_t project = stock->project ? stock->project() : 0;
  uintptr_t sequence = project ? peek_ptr(project + L::project_current_sequence) : 0;
  if (!sequence) return 0;
  int64_t length = read<int64_t>(sequence + L::sequence_length, 0);
  int64_t bars = read<int32_t>(sequence + L::sequence_bars, 0), bar = read<int32_t>(sequence + L::sequence_loop_bar_start, 0);
  if (bars < 1 || bar < 1 || bar >= bars || length < 1) return 0;
  int64_t s = length / bars * bar;
  return s < end ? s : 0;
}

// Ticks the recorder waits before it starts: the rest of the count-in, or one tick without one,
// plus one audio block. At 120 BPM, counting with s 3840 and now 0 gives 3841 + 11.15, cut to
// 3852; not counting gives 12. An unknown tempo uses the 400 BPM block, and the result is held to
// 1..15360.
int64_t tseq_start_after(int counting, int64_t s, int64_t now, double tempo) {
  double b = tempo > 0 ? tempo * kBlockTicksPerBpm : kTicksPerBlock400;
  double n = std::trunc(double(counting ? s - now + 1 : 1) + b);
  return n < 1 ? 1 : n > double(kMaxStartAfter) ? kMaxStartAfter : int64_t(n);
}

// ---- arming ----

int tseq_h_start(uintptr_t looper, int pad) {
  // Returning 1 ends the tap here, returning 0 lets the stock start go on, whether or not a take
  // was armed. Nothing is touched unless the recorder is idle (state 0).
  tseq_take_state& t = S();
  int state = tseq_rec_state(looper);
  uintptr_t transport = tseq_transport(looper);
  transport_now tr = read_transport(transport);
  int toseq = on(stock->toseq), seq = seq_bit(looper);
  bkn_log("tseq: start pad=%d state=%d playing=%d toseq=%d seqflag=%d armed=%d\n", pad, state, tr.playing, toseq, seq,
          t.armed.load());
  if (state != 0) return 0;
  if (on(stock->tuner_open)) {
    t.tuner_pad.store(pad);
    bkn_log("tseq: Tuner open: pad %d selected, no take\n", pad);
    return 1;
  }
  if (t.armed.load()) {
    int gen = t.arm_gen.load();
    // The recorder is idle but the last take's completion is still due. Only the first tap per
    // arming is skipped: with arm_gen 5 and skip_gen 4 it stores 5 and returns, and the next tap
    // finds 5 and arms anew, so a completion that never comes can't block the Looper for good.
    if (t.skip_gen.exchange(gen) != gen) {
      bkn_log("tseq: take on pad %d not done yet -- tap on pad %d skipped\n", t.pad.load(), pad);
      return 1;
    }
  }
  // The old take is cleared before the checks below, so each early return from here leaves nothing
  // armed. The looper is stored even with To Seq off, because tseq_loop_now and tseq_rec use it
  // without an armed take.
  t.armed.store(0);
  t.finished.store(0);
  t.base_pad.store(-1);
  t.silent_program.store(0);
  t.silent_pad.store(-1);
  t.take.store(looper);
  if (!toseq || !transport) return 0;
  int64_t e = tr.end, s = tseq_loop_start(e);
  if (e - s <= 0) return 0;
  int stopped = 0;
  if (!tr.playing) {
    // Stopped but already counting in: the start belongs to the stock, so no take is armed.
    if (tr.counting) return 0;
    uintptr_t sequencer = stock->sequencer ? stock->sequencer() : 0;
    if (!stock->sequencer_valid || !stock->sequencer_valid(sequencer, transport)) {
      t.relocate.store(1);
      bkn_log("tseq: no valid Sequencer (%p) -- stock start\n", reinterpret_cast<void*>(sequencer));
      return 0;
    }
    // Handed to tseq_h_now, which takes it once and starts playback and the recorder together.
    t.pending_sequencer.store(sequencer);
    stopped = 1;
  }
  t.stopped.store(stopped);
  t.seq_flag.store(seq);
  t.l.store(e - s);
  t.s.store(s);
  t.arm_gen.fetch_add(1);
  long base = tseq_find_base(pad, long(s), long(e), long(e - s));
  t.base_pad.store(base >= 0 ? pad : -1);
  // The take note's start. A base layer found on the pad wins; otherwise a start from stop, or the
  // looper's sequence bit, means the loop start. -1 means not known yet: tseq_h_now fills in the
  // position at which recording really starts.
  int64_t tick = base >= 0 ? base : stopped || seq ? s : -1;
  t.t.store(tick);
  t.recheck.store(0);
  t.pad.store(pad);
  // Stored last: the other threads test armed first and then read the pad, start and length, which
  // must already belong to this take.
  t.armed.store(1);
  // Without a base layer the take replaces what the pad holds, so its old sound is silenced now;
  // with one, the old layer must stay audible.
  if (base < 0) tseq_silence_pad(pad);
  bkn_log("tseq: armed pad=%d seq=%d now=%ld loop=%ld..%ld stopped=%d layer T=%ld\n", pad, seq, long(tr.tick), long(s),
          long(e), stopped, long(tick));
  return 0;
}

// ---- the start from stop ----

int tseq_h_now(uintptr_t recorder) {
  tseq_take_state& t = S();
  uintptr_t sequencer = t.pending_sequencer.exchange(0);
  int stopped = t.stopped.exchange(0);
  uintptr_t looper = t.take.load();
  if (sequencer && looper && recorder == peek_ptr(looper + L::looper_recorder) &&
      read<int32_t>(recorder + L::recorder_state, -1) == 0) {
    uintptr_t metronome = peek_ptr(sequencer + L::seq_metronome);
    uintptr_t mode_word = metronome ? metronome + L::metro_countin_mode : 0;
    int m = int(read<int32_t>(mode_word, 0));
    if (m >= 3) {
      t.armed.store(0);
      return 0;
    }
    // Count-in mode 1 is changed to 2 just for the start call and put back straight after, so the
    // user's setting survives. The write is sound because m can be 1 only when the word was read.
    if (m == 1) write<int32_t>(mode_word, 2);
    int64_t s = t.s.load();
    // play_at serves only a loop that starts past tick 0; when it is absent or returns 0,
    // play_start is the fallback.
    if (s < 1 || !stock->play_at || !stock->play_at(sequencer, long(s)))
      if (stock->play_start) stock->play_start(sequencer, 0);
    if (m == 1) write<int32_t>(mode_word, 1);
    transport_now tr = read_transport(tseq_transport(looper));
    bkn_log("tseq: from stop S=%ld now=%ld counting=%d count left=%ld\n", long(s), long(tr.tick), tr.counting,
            long(tr.left));
    // The transport is read after playback has started, so the wait is counted from the real
    // position and count-in.
    int64_t n = tseq_start_after(tr.counting, s, tr.tick, tseq_take_tempo(looper));
    if (stock->rec_start_after) stock->rec_start_after(recorder, n);
    t.started_mode.store(m);
    t.started_counting.store(tr.counting);
    t.started_n.store(n);
    // Stored after the mode, counting and wait, so that the watch thread finds the whole report
    // once it sees the flag.
    t.started.store(1);
    return 1;
  }
  // The take was armed for a start from stop, but the recorder or sequencer no longer fits. Its
  // planned start tick would be wrong for a stock start, so it is disarmed.
  if (stopped) {
    t.armed.store(0);
    bkn_log("tseq: count-in start not taken -- disarmed, stock start\n");
    return 0;
  }
  // A start while playing, with no sequence bit and no base layer: the note begins where the
  // transport is now, replacing the -1 from arming. recheck marks this tick as provisional.
  if (t.armed.load() && !t.seq_flag.load() && looper && t.base_pad.load() < 0) {
    t.t.store(read_transport(tseq_transport(looper)).tick);
    t.recheck.store(1);
  }
  return 0;
}

// ---- completion ----

int tseq_h_finish(uintptr_t looper) {
  tseq_take_state& t = S();
  int armed = t.armed.load();
  bkn_log("tseq: finish rec=%p ours=%p armed=%d align 0x849=%d 0x840=%ld 0x868=%ld 0x870=%ld 0x878=%ld\n",
          reinterpret_cast<void*>(looper), reinterpret_cast<void*>(t.take.load()), armed,
          int(read<uint8_t>(looper + L::looper_align_flag, 0)), long(read<int64_t>(looper + L::looper_align_a, 0)),
          long(read<int64_t>(looper + L::looper_align_b, 0)), long(read<int64_t>(looper + L::looper_align_c, 0)),
          long(read<int64_t>(looper + L::looper_align_d, 0)));
  if (armed && looper && looper == t.take.load()) t.finished.store(1);
  return 0;
}

// Wraps the stock submit in an undo group, so that the recording and its note are undone in one
// step. If the manager isn't the step edit's own, the pad is invalid or the group won't open, the
// command is still submitted exactly once, and the note becomes a second step.
long tseq_h_undo(uintptr_t manager, uintptr_t command, uintptr_t control) {
  tseq_take_state& t = S();
  int only, first;
  long count;
  pads_of(command, &only, &first, &count);
  // Must be read before the submit, since tseq_h_done clears both flags when the command completes
  // inside it.
  bool ours = t.finished.load() && t.armed.load();
  double tempo = ours ? tseq_take_tempo(t.take.load()) : 0;
  long result;
  uintptr_t ctrl = stock->controller ? stock->controller() : 0, cf = manager_of(ctrl);
  if (ours && cf && manager == cf && pad_ok(first) && stock->group_begin && stock->group_end) {
    char pad[8], name[32];
    // Sixteen pads per bank letter: pad 17 gives 'A' + 1 and 1 + 1, so "B02"; pad 127 gives "H16".
    snprintf(pad, sizeof pad, "%c%02d", 'A' + first / 16, first % 16 + 1);
    undo_name(name, sizeof name, "To Seq", pad);
    if (stock->group_begin(manager, name) == 0) {
      t.in_group.store(1);
      result = stock->submit(manager, command, control);
      int expected = 2;
      // in_group is 1 while the group is open, and tseq_h_done raises it to 2 when the take
      // completed within the submit. Only then is the note added here, before group_end, so it
      // lands in the same group.
      if (t.in_group.compare_exchange_strong(expected, 1)) tseq_add_take_note();
      t.in_group.store(0);
      stock->group_end();
      bkn_log("tseq: one undo group \"To Seq %s\"\n", pad);
    } else {
      bkn_log("tseq: no take group (mgr %p cf %p pad %d) -- two undo steps\n", reinterpret_cast<void*>(manager),
              reinterpret_cast<void*>(cf), first);
      result = stock->submit(manager, command, control);
    }
  } else {
    if (ours) bkn_log("tseq: no take group (mgr %p cf %p pad %d) -- two undo steps\n", reinterpret_cast<void*>(manager),
                      reinterpret_cast<void*>(cf), first);
    result = stock->submit(manager, command, control);
  }
  if (pad_ok(only)) pin_and_detect(only, ours, tempo);
  return result;
}

int tseq_h_done(uintptr_t command) {
  tseq_take_state& t = S();
  bkn_log("tseq: complete cmd finished=%d armed=%d\n", t.finished.load(), t.armed.load());
  // a stale completion leaves a fresh take armed
  if (!t.finished.exchange(0) || !t.armed.exchange(0)) return 0;
  t.silent_program.store(0);
  t.silent_pad.store(-1);
  int only, first;
  long count;
  pads_of(command, &only, &first, &count);
  int64_t tick = t.t.load();
  if (!count || tick < 0 || !pad_ok(first)) {
    bkn_log("tseq: done but no pad/start (pads=%ld T=%ld)\n", count, long(tick));
    return 0;
  }
  t.note_t.store(tick);
  t.note_l.store(t.l.load());
  t.note_clock.store(tseq_transport(t.take.load()));
  t.looper_gen.store(stock->looper_gen ? stock->looper_gen() : 0);
  // Stored last, after the start, length, clock and generation: a valid note_pad is what tells
  // tseq_add_take_note that a note is waiting.
  t.note_pad.store(first);
  int expected = 1;
  // An open group (1) becomes 2 and tseq_h_undo adds the note. With no group open the exchange
  // fails and the note is posted to the UI thread instead, as its own undo step.
  if (!t.in_group.compare_exchange_strong(expected, 2) && stock->post)
    ui_post(stock->post, [](void*) { tseq_add_take_note(); });
  return 0;
}

void tseq_add_take_note() {
  tseq_take_state& t = S();
  // Taken by exchange, so a second call for the same take adds nothing.
  int pad = t.note_pad.exchange(-1);
  if (!pad_ok(pad)) return;
  tseq_clip_view v = tseq_view();
  if (!v.controller || !v.clip || !stock->add_event) {
    bkn_log("tseq: no note (pad=%d ctrl=%p clip=%p)\n", pad, reinterpret_cast<void*>(v.controller),
            reinterpret_cast<void*>(v.clip));
    return;
  }
  int64_t tick = t.note_t.load(), length = t.note_l.load();
  uintptr_t c = v.controller;
  // The stock add_event takes position, length and list from the step edit controller. They are
  // borrowed for the one call and restored below, so an open step edit keeps its place. The clip's
  // list is lent only when the controller has none.
  int64_t was_tick = read<int64_t>(c + L::stepedit_position, 0), was_length = read<int64_t>(c + L::stepedit_note_ticks, 0);
  uintptr_t was_list = peek_ptr(c + L::stepedit_list);
  write<int64_t>(c + L::stepedit_position, tick);
  write<int64_t>(c + L::stepedit_note_ticks, length);
  if (!was_list) write<uintptr_t>(c + L::stepedit_list, v.list);
  t.replace_list.store(peek_ptr(c + L::stepedit_list));
  t.replace_program.store(v.program);
  // Stored after the list and program, and reset right after add_event: tseq_h_replace acts only
  // while this is set, so other edits of the same list keep their notes.
  t.replace_pad.store(v.program ? pad : -1);
  stock->add_event(c, pad, 0, 1.0f);
  t.replace_pad.store(-1);
  write<int64_t>(c + L::stepedit_position, was_tick);
  write<int64_t>(c + L::stepedit_note_ticks, was_length);
  write<uintptr_t>(c + L::stepedit_list, was_list);
  bkn_log("tseq: note added pad=%d T=%ld len=%ld (step edit %s)\n", pad, long(tick), long(length),
          was_list ? "open" : "closed");
  // 1 means the looper itself plays the first pass; triggering the pad as well would sound the
  // take twice.
  if (stock->looper_note_added && stock->looper_note_added(t.looper_gen.load()) == 1) {
    bkn_log("tseq: first pass by the looper (no pad trigger)\n");
    return;
  }
  if (uintptr_t clock = t.note_clock.load())
    tseq_trigger_first_pass(pad, tick, length, tseq_instrument(v.program, pad), clock);
}

// Runs inside the add_event of tseq_add_take_note and puts the pad's older notes into the set of
// events to remove. It only collects; a list other than the one being edited is left alone.
void tseq_h_replace(uint64_t* regs) {
  tseq_take_state& t = S();
  int pad = t.replace_pad.load();
  uintptr_t list = uintptr_t(regs[1]), set = uintptr_t(regs[2]);
  if (pad < 0 || !list || list != t.replace_list.load() || !stock->evset_insert || !stock->evset_has) return;
  int32_t table[kTseqPads];
  uintptr_t program = t.replace_program.load();
  if (!program || peek_bytes(table, program + L::program_note_table + L::notetable_pads, sizeof table) != 0) return;
  int added = 0;
  step_walk w = stepscr_walk(list);
  while (uintptr_t r = stepscr_walk_next(&w)) {
    // The note is read as a signed byte, so 0x80 and above become negative and are passed over;
    // only 0..127 index the 128-entry table. evset_has keeps a record already in the set from
    // being inserted twice.
    int8_t note = int8_t(peek_u32(r + L::ev_note, 0) & 0xff);
    if ((peek_u32(r + L::ev_kind, 0) & 0xff) != uint32_t(L::ev_kind_note) || note < 0 ||
        tseq_pad_of_note(table, note) != pad || stock->evset_has(set, r))
      continue;
    stock->evset_insert(set, r);
    added++;
  }
  bkn_log("tseq: replace pad=%d added=%d remove total=%ld\n", pad, added, long(read<int64_t>(set + L::evset_size, 0)));
}

int tseq_h_seqnote(uintptr_t, int pad) {
  bkn_log("tseq: stock note of pad %d skipped (%s)\n", pad, S().armed.load() ? "To Seq note" : "no To Seq take");
  return 1;
}

void tseq_silence_pad(int pad) {
  tseq_take_state& t = S();
  uintptr_t program = tseq_view().program, instrument = tseq_instrument(program, pad);
  if (!program || !instrument) {
    bkn_log("tseq: silent pad %d: no program/instrument -- old take stays audible\n", pad);
    return;
  }
  // Order matters: the program goes in last, as tseq_silent needs both pad and program to match,
  // and choke goes in after choke_pad, because it is the request that the other thread takes.
  t.silent_ns.store(stock->now_ns ? stock->now_ns() : 0);
  t.silent_pad.store(pad);
  t.silent_instr.store(instrument);
  t.silent_program.store(program);
  t.choke_pad.store(pad);
  t.choke.store(program);
}

// ---- smaller hooks ----

int tseq_h_padtap(uintptr_t record) {
  S().padtap.store(record);
  return 0;
}

// With overdub on, a tap during the armed take stops that take instead of chopping. The kept
// pad-tap record is used up by each call, even when the tap then goes to the stock (0).
int tseq_h_chop(uintptr_t looper, int pad) {
  tseq_take_state& t = S();
  uintptr_t record = t.padtap.exchange(0);
  if (!record || peek_ptr(record + L::padtap_looper) != looper || looper != t.take.load() || !t.armed.load() ||
      !on(stock->toseq))
    return 0;
  if (!on(stock->overdub) || tseq_rec_state(looper) != 3 || !stock->take_stop) return 0;
  write<uint8_t>(record + L::padtap_flag, 0);
  stock->take_stop(looper);
  bkn_log("tseq: tap on pad %d stops the Looper take of pad %d (no chop)\n", pad, t.pad.load());
  return 1;
}

int tseq_metro_skips() {
  tseq_take_state& t = S();
  uintptr_t looper = t.take.load();
  // A state of -1 (unreadable) or 0 (idle) leaves the metronome alone; only a running recorder of
  // an armed take skips it.
  return t.armed.load() && looper && tseq_rec_state(looper) > 0;
}

void tseq_tuner_tick() {
  // The exchange stands last, so the in-flight flag is set only when a post really follows; the
  // posted call clears it first, and a later tick can post again.
  if (S().tuner_pad.load() < 0 || !stock || !stock->post || tuner_posted.exchange(1)) return;
  ui_post(stock->post, [](void*) {
    tuner_posted.store(0);
    int pad = S().tuner_pad.exchange(-1);
    uintptr_t setter = stock->setter ? stock->setter() : 0;
    uintptr_t selection = setter ? peek_ptr(setter + L::setter_selection) : 0;
    if (pad < 0 || pad >= kTseqPads || !stock->select_pad) return;
    if (selection) {
      stock->select_pad(selection, pad);
      return;
    }
    // the setter is not found yet: the next Tuner cycle tries again, unless a newer tap came
    int none = -1;
    S().tuner_pad.compare_exchange_strong(none, pad);
  });
}

// ---- getters ----

int tseq_take(void** take, long* length, double* tempo) {
  tseq_take_state& t = S();
  uintptr_t looper = t.take.load();
  *take = reinterpret_cast<void*>(looper);
  *length = long(t.l.load());
  *tempo = tseq_take_tempo(looper);
  return t.armed.load() && looper ? 1 : 0;
}

// Unlike tseq_take this needs no armed take: the length is worked out from the loop as it is now.
// 1 means both tempo and length are usable.
int tseq_loop_now(void** take, long* length, double* tempo) {
  uintptr_t looper = S().take.load();
  *take = reinterpret_cast<void*>(looper);
  transport_now tr = read_transport(tseq_transport(looper));
  long l = tr.end > 0 ? long(tr.end - tseq_loop_start(tr.end)) : 0;
  *length = l > 0 ? l : 0;
  *tempo = tseq_take_tempo(looper);
  return *tempo > 0 && *length > 0 ? 1 : 0;
}

void* tseq_rec() { return reinterpret_cast<void*>(S().take.load()); }
int tseq_label_shown() { return S().label_shown.load(); }

float tseq_pad_gain() {
  tseq_clip_view v = tseq_view();
  if (!v.controller || !v.clip || !v.program || !stock->param_value) return 1.0f;
  auto level = [&](int target, int id) {
    float f = stock->param_value(v.program, target, id);
    // A value outside 0..4, or a NaN, which fails both comparisons, counts as unity gain. Pad and
    // program levels multiply: 0.5 and 2 give 1.
    return f >= 0 && f <= kMaxLevel ? f : 1.0f;
  };
  int pad = S().pad.load();
  float pad_level = pad >= 0 && tseq_instrument(v.program, pad) ? level(pad, kPadLevel) : 1.0f;
  return pad_level * level(kProgramTarget, kVolume);
}

uintptr_t tseq_pad_instr(uintptr_t* program) {
  tseq_clip_view v = tseq_view();
  *program = v.program;
  return tseq_instrument(v.program, S().pad.load());
}

// Each word is read atomically but not all four together, so a start on another thread can fall
// between them.
long tseq_probe_t(long* s, long* l, int* armed) {
  tseq_take_state& t = S();
  *s = long(t.s.load());
  *l = long(t.l.load());
  *armed = t.armed.load();
  return long(t.t.load());
}

int tseq_arm_gen() { return S().arm_gen.load(); }

// Moves the note's start only while armed; tseq_h_done later copies it as the note's tick.
void tseq_rebase_t(long tick) {
  if (S().armed.load()) S().t.store(tick);
}

int tseq_base_pad() { return S().armed.load() ? S().base_pad.load() : -1; }

int tseq_silent(uintptr_t program, int pad) {
  return pad >= 0 && pad == S().silent_pad.load() && program && program == S().silent_program.load();
}

// Busy from the recorder's start until the note is taken for adding. An unreadable recorder state
// (-1) counts as busy too.
int tseq_busy() {
  tseq_take_state& t = S();
  uintptr_t looper = t.take.load();
  return t.finished.load() || t.note_pad.load() >= 0 || (looper && tseq_rec_state(looper) != 0);
}

void tseq_reset_for_tests() {
  // Atomics can't be assigned as a whole, so the state is destroyed and built anew in place; its
  // address stays the same for references already held. No other thread may use it meanwhile.
  take_state.~tseq_take_state();
  new (&take_state) tseq_take_state();
  tuner_posted.store(0);
  tseq_layer_reset_for_tests();
  tseq_trig_reset_for_tests();
}
