// The Color Comp binding of the stock compressor screen. The binding lives only while the stock
// shows the screen: every show starts by unbinding, and the four references taken on the bound
// program are released once, at the next unbind. The binding is atomic so that a chain destroyed
// on another thread can drop it without a stock call.
#include "mixer/colorcomp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/peek.h"

namespace {

constexpr int kMaxSlots = 64, kDrumTracks = 16, kMaxSubmixes = 64;

struct state {
  // The wish outlives a hide and is tried again at the next show, while the bound pair holds only
  // for the show that made it.
  std::atomic<uintptr_t> wanted{0}, bound_program{0}, bound_effect{0};
  std::atomic<int> stale{0};  // the bound chain went off the message thread: the view still names it
  // The show wrap sets shown; shown_for_tick is its copy, published by refresh_label after the
  // label is written, and is what colorcomp_tick looks at.
  std::atomic<int> refs_held{0}, shown{0}, shown_for_tick{0}, label_on{0}, label_count{0}, tick_posted{0};
  std::atomic<long> message_thread{0};
  std::mutex label_mutex;
  char label[12] = "";
};
state st;
colorcomp_stock S;
std::atomic<int> on{0};

uintptr_t master() { return S.master ? S.master() : 0; }

// The compressor screen, only with the compressor screen's class.
uintptr_t cscreen() {
  // A screen whose first word is not the compressor's class counts as no screen, so callers write
  // nothing through it.
  uintptr_t s = S.cscreen ? S.cscreen() : 0;
  return s && peek_ptr(s) == S.cscreen_class ? s : 0;
}
uintptr_t view_of(uintptr_t screen) { return screen ? screen + S.screen_view : 0; }
uintptr_t meter_of(uintptr_t screen) {
  uintptr_t m = screen ? screen + S.screen_meter : 0;
  return m && peek_ptr(m) == S.meter_class ? m : 0;
}
uintptr_t view_effect(uintptr_t screen) { return screen ? peek_ptr(view_of(screen) + S.view_effect) : 0; }

// -1 stands for no entry or an unreadable count, so a logged 0 is a real count of zero.
int uses(uintptr_t program, int index) {
  uintptr_t e = program && S.ref_entry ? S.ref_entry(program, index) : 0;
  return e ? int(peek_u32(e + S.ref_uses, uint32_t(-1))) : -1;
}

uintptr_t find_cc(uintptr_t program) {
  return program && S.chain_of ? colorcomp_find(S.chain_of(program), S.count_inserts, S.get_insert, S.uid) : 0;
}

// Drum track n (1..16) or submix i (as -i): its program, 0 none.
uintptr_t program_of(int t) {
  // Tracks count from 1 and submixes from 0: t = 3 gives programs[2], t = 0 the first submix and t
  // = -1 the second, which name_of labels "Sub 2".
  if (t >= 1) {
    uintptr_t programs[kDrumTracks] = {};
    int n = S.drum_programs ? S.drum_programs(programs) : 0;
    return t <= n ? programs[t - 1] : 0;
  }
  int i = -t;
  return S.submix && S.submix_count && i < S.submix_count() ? S.submix(i) : 0;
}

// The label's text of a program: "T%02d" or "Sub %d"; 0 when it is neither.
bool name_of(uintptr_t program, char* out, size_t n) {
  // The lists are read afresh at each call, so a program that has left them gets no name;
  // current() relies on that.
  uintptr_t programs[kDrumTracks] = {};
  int count = S.drum_programs ? S.drum_programs(programs) : 0;
  for (int i = 0; i < count && i < kDrumTracks; i++)
    if (programs[i] == program) return snprintf(out, n, "T%02d", i + 1), true;
  for (int i = 0; S.submix && S.submix_count && i < S.submix_count() && i < kMaxSubmixes; i++)
    if (S.submix(i) == program) return snprintf(out, n, "Sub %d", i + 1), true;
  return false;
}

void state_line(const char* reason) {
  uintptr_t screen = cscreen(), meter = meter_of(screen), m = master();
  uintptr_t bound = st.bound_program.load();
  bool held = st.refs_held.load();
  bkn_log("colorcomp: %s: screen %p shown %d h+0x48 %p (master cc %p) meter %p prog %p fx %p, sel %p bound %p fx %p, "
          "master refs %d/%d, bound refs %d/%d\n",
          reason, (void*)screen, st.shown.load(), (void*)view_effect(screen), (void*)find_cc(m), (void*)meter,
          (void*)(meter ? peek_ptr(meter + S.meter_program) : 0), (void*)(meter ? peek_ptr(meter + S.meter_effect) : 0),
          (void*)st.wanted.load(), (void*)bound, (void*)st.bound_effect.load(), uses(m, 0), uses(m, 3),
          held ? uses(bound, 0) : -1, held ? uses(bound, 3) : -1);
}

// Names the binding only while the view still holds the bound effect; once the two differ the text
// is empty, even before the binding itself is dropped. "Hidden" needs a shown screen with nothing
// bound. The text is built in a local, so the mutex is held only for the copy.
void refresh_label() {
  char text[sizeof st.label] = "";
  int label_on = 0;
  uintptr_t screen = cscreen(), bound = st.bound_program.load();
  if (st.shown.load() && bound && view_effect(screen) == st.bound_effect.load()) {
    label_on = name_of(bound, text, sizeof text);
  } else if (st.shown.load() && !bound && S.hidden_row && S.hidden_row() == 2) {
    snprintf(text, sizeof text, "Hidden");
    label_on = 1;
  }
  {
    std::lock_guard<std::mutex> g(st.label_mutex);
    memcpy(st.label, text, sizeof text);
  }
  // Set after the copy, so a reader let through by the gate for a new label finds its text in
  // place.
  st.label_on.store(label_on);
  st.shown_for_tick.store(st.shown.load());
  st.label_count++;
}

void write_ptr(uintptr_t addr, uintptr_t v) { __atomic_store_n(reinterpret_cast<uintptr_t*>(addr), v, __ATOMIC_RELAXED); }

// With release false the program's entries are left alone, as they go with a destroyed chain's
// program. Otherwise refs_held is exchanged for 0, so a second unbind cannot give the four back
// again. Meter and view return to the master in both cases.
void unbind(bool release) {
  uintptr_t screen = cscreen();
  uintptr_t view = view_of(screen), meter = meter_of(screen);
  uintptr_t bound = st.bound_program.load();
  bool stale = st.stale.exchange(0);
  // A stale view has no bound program any more but still needs the resets below, so only the
  // absence of both ends here.
  if (!bound && !stale) return;
  if (release && bound && st.refs_held.exchange(0))
    for (int i = 0; i < kColorCompRefs; i++)
      if (uintptr_t e = S.ref_entry(bound, i)) S.release(e);
  st.refs_held.store(0);
  uintptr_t m = master();
  if (meter) {
    write_ptr(meter + S.meter_effect, 0);
    write_ptr(meter + S.meter_program, m);
  }
  if (view) {
    S.set_effect(view, 0);
    if (m) S.to_program(view, m);
  }
  st.bound_program.store(0), st.bound_effect.store(0);
}

// The stock show itself, hidden then shown: the screen rebuilds from its view.
void reshow(uintptr_t screen) {
  // S.show is the stock function behind the wrap, so colorcomp_on_show does not run again and undo
  // what bind has just set.
  S.show(screen, 0);
  S.show(screen, 1);
}

// The program is still a current drum track's or a submix's.
bool current(uintptr_t program) {
  char t[12];
  return name_of(program, t, sizeof t);
}

void bind(uintptr_t screen, uintptr_t program) {
  uintptr_t fx = find_cc(program), view = view_of(screen);
  // A program without a Color Comp leaves the screen as the stock showed it; the wish stays for
  // the next show.
  if (!fx || !view) return;
  S.set_effect(view, fx);
  // Stored before the reshow, so a meter call made during it already finds the binding in
  // colorcomp_on_meter.
  st.bound_program.store(program), st.bound_effect.store(fx);
  for (int i = 0; i < kColorCompRefs; i++) {
    uintptr_t e = S.ref_entry(program, i);
    // Missing entries are skipped here and in unbind alike, which keeps acquires and releases
    // paired.
    if (!e) continue;
    if (S.raise_uses) __atomic_fetch_add(reinterpret_cast<int32_t*>(e + S.ref_uses), 1, __ATOMIC_RELAXED);
    S.acquire(e);
  }
  st.refs_held.store(1);
  reshow(screen);
  state_line("show, bound");
}

// The words waiting for the UI thread, in order: one post per word, each taking the oldest, so
// the lines of one command file each run with their own numbers.
struct word_job {
  int kind, a, b;
};
constexpr int kWordJobs = 16;
std::mutex cmd_mutex;
word_job cmd_jobs[kWordJobs];
int cmd_head, cmd_count;

bool cmd_push(word_job j) {
  std::lock_guard<std::mutex> g(cmd_mutex);
  if (cmd_count == kWordJobs) return false;
  // The free place lies cmd_count after the oldest word: head 14 with 3 waiting writes to 17 % 16
  // = 1.
  cmd_jobs[(cmd_head + cmd_count++) % kWordJobs] = j;
  return true;
}
word_job cmd_pop() {
  std::lock_guard<std::mutex> g(cmd_mutex);
  // An empty queue gives kind 0, which cmd_run ignores. A post can find it empty when
  // colorcomp_use has cleared the words in between.
  if (!cmd_count) return {};
  word_job j = cmd_jobs[cmd_head];
  cmd_head = (cmd_head + 1) % kWordJobs, cmd_count--;
  return j;
}

void cmd_run() {
  word_job j = cmd_pop();
  int kind = j.kind, t = j.a, s = j.b;
  if (kind == 1) {
    uintptr_t program = program_of(t);
    int id = S.effect_id ? S.effect_id() : 0;
    if (!program || !id || !S.track_add) {
      bkn_log("colorcomp: ccadd %d %d refused (prog %p, id %d)\n", t, s, (void*)program, id);
      return;
    }
    // The word counts slots from 1 and track_add from 0: "ccadd 3 2" asks for index 1 on drum
    // track 3, and the log adds the 1 back.
    int used = S.track_add(program, id, s - 1);
    bkn_log("colorcomp: ccadd track %d slot %d -> %d, fx %p\n", t, s, used + 1, (void*)find_cc(program));
  } else if (kind == 2) {
    uintptr_t program = program_of(t);
    // Only the wish changes and the next show acts on it. A track that does not exist stores 0,
    // which clears the wish.
    st.wanted.store(program);
    bkn_log("colorcomp: ccbind track %d -> prog %p\n", t, (void*)program);
  } else if (kind == 3) {
    state_line("cclog");
  }
}

}  // namespace

uintptr_t colorcomp_find(uintptr_t chain, int (*count)(uintptr_t), uintptr_t (*get)(uintptr_t, int),
                         uint32_t (*uid)(uintptr_t)) {
  if (!chain || !count || !get || !uid) return 0;
  int n = count(chain);
  // The first match wins, and an empty slot is passed over before its uid is asked for.
  for (int i = 0; i < n && i < kMaxSlots; i++)
    if (uintptr_t fx = get(chain, i); fx && uid(fx) == kColorCompUid) return fx;
  return 0;
}

void colorcomp_use(const colorcomp_stock* stock) {
  // The module goes off before table and state are replaced, and on again as the last step.
  // label_count is not reset, so a reader comparing counters does not see it jump back.
  on.store(0);
  S = stock ? *stock : colorcomp_stock{};
  st.wanted.store(0), st.bound_program.store(0), st.bound_effect.store(0);
  st.stale.store(0), st.refs_held.store(0), st.shown.store(0), st.shown_for_tick.store(0), st.label_on.store(0), st.tick_posted.store(0);
  st.message_thread.store(0);
  {
    std::lock_guard<std::mutex> g(st.label_mutex);
    st.label[0] = 0;
  }
  {
    std::lock_guard<std::mutex> g(cmd_mutex);
    cmd_head = cmd_count = 0;
  }
  on.store(stock && stock->post ? 1 : 0);
}

void colorcomp_on_show(uintptr_t screen, uint64_t flag) {
  // The stock runs first, so the binding is laid over what it has set up; other screens get just
  // this call.
  S.show(screen, flag);
  if (!on.load() || !screen || screen != cscreen()) return;
  st.message_thread.store(S.thread_id ? S.thread_id() : 0);
  st.shown.store(int(flag & 1));
  // Done on a hide too, and before a new bind: binding again without it would take the four
  // references a second time.
  unbind(true);
  if (!st.shown.load()) return refresh_label();
  if (uintptr_t w = st.wanted.load()) {
    // The wished program may be gone by now. Its address is only compared with the current
    // programs, not read, before bind uses it.
    if (!current(w)) st.wanted.store(0);
    else if (w != master()) bind(screen, w);
  } else if (st.bound_program.load()) {
    state_line("show, bound");
  }
  refresh_label();
}

void colorcomp_on_meter(uintptr_t screen, uintptr_t effect) {
  S.meter(screen, effect);
  uintptr_t bound = st.bound_program.load();
  if (!on.load() || !bound || effect != st.bound_effect.load() || screen != cscreen()) return;
  // Written after the stock's own meter call, so the bound program is the value that stays. A
  // meter call for another effect is left alone.
  if (uintptr_t meter = meter_of(screen)) write_ptr(meter + S.meter_program, bound);
}

// The chain is compared while it still exists, so S.dtor comes last, and it runs whether or not
// the module is on.
void colorcomp_on_dtor(uintptr_t chain) {
  uintptr_t bound = st.bound_program.load();
  if (on.load() && bound && S.chain_of && chain == S.chain_of(bound)) {
    long tid = S.thread_id ? S.thread_id() : 0, message = st.message_thread.load();
    bkn_log("colorcomp: bound Inserts %p dtor (tid %ld, message thread %ld)\n", (void*)chain, tid, message);
    if (tid == message) {
      unbind(false);
      st.wanted.store(0);
      if (uintptr_t screen = cscreen(); screen && st.shown.load()) reshow(screen);
      refresh_label();
    } else {
      // no stock call off the message thread: the entries go with the program, and the next
      // show points the view back at the master without releasing them
      st.refs_held.store(0);
      st.bound_program.store(0), st.bound_effect.store(0);
      st.wanted.store(0);
      // Raised once binding and wish are cleared; the next tick or show takes it down in unbind,
      // which resets the meter and view that this thread must not touch.
      st.stale.store(1);
    }
  }
  S.dtor(chain);
}

void colorcomp_tick_run() {
  // Cleared ahead of the early return: left at 1 it would keep colorcomp_tick from posting again.
  st.tick_posted.store(0);
  if (!on.load()) return;
  uintptr_t screen = cscreen();
  if (screen && st.shown.load() && st.stale.load()) {
    // the bound chain went off the message thread: the view and meter still name its effect
    unbind(false);
    reshow(screen);
    state_line("bound Inserts went, back to master");
  } else if (screen && st.shown.load() && st.bound_program.load() && view_effect(screen) != st.bound_effect.load()) {
    // Here the view holds another effect but the bound program has not been destroyed, so its
    // references are given back. The wish is dropped as well, or the next show would bind it
    // again.
    unbind(true);
    st.wanted.store(0);
    reshow(screen);
    state_line("stock re-pointed the screen, back to master");
  }
  refresh_label();
}

void colorcomp_tick() {
  // The exchange stands last in the test, so the flag is raised only when a post follows, and at
  // most one tick waits in the queue.
  if (!on.load() || !st.shown_for_tick.load() || st.tick_posted.exchange(1)) return;
  S.post(colorcomp_tick_run);
}

int colorcomp_gate() { return on.load() && st.label_on.load() ? 1 : 0; }

int colorcomp_label(char* buffer, size_t size) {
  // A null buffer or a size of 0 just reads the counter, which rises with each refresh even when
  // the text stays the same.
  if (buffer && size) {
    std::lock_guard<std::mutex> g(st.label_mutex);
    snprintf(buffer, size, "%s", st.label);
  }
  return st.label_count.load();
}

uintptr_t colorcomp_want(uintptr_t program) {
  uintptr_t m = master();
  if (on.load()) st.wanted.store(program == m ? 0 : program);
  return m;
}

void colorcomp_mode_switch(int mode) {
  if (on.load() && mode != kColorCompMode) st.wanted.store(0);
}

void colorcomp_slot_pre(uintptr_t chain, int slot, uintptr_t effect) {
  uintptr_t bound = st.bound_program.load();
  if (!on.load() || !bound || !S.chain_of || chain != S.chain_of(bound)) return;
  // The hook runs before the change, so the slot still shows its old occupant. Only replacing the
  // bound effect by something else ends the binding; putting the same effect in again does not.
  uintptr_t now = S.get_insert ? S.get_insert(chain, slot) : 0;
  if (now != st.bound_effect.load() || effect == now) return;
  unbind(true);
  st.wanted.store(0);
  state_line("bound effect leaves its Program, reset to master");
  if (uintptr_t screen = cscreen(); screen && st.shown.load()) reshow(screen);
  refresh_label();
}

int colorcomp_cmd(const char* word, int a, int b, int count) {
  if (!on.load() || !word) return 0;
  // The count includes the word itself, so "ccadd 3 2" has 3. Words with too few numbers are left
  // unhandled.
  int kind = !strcmp(word, "ccadd") && count >= 3 ? 1 : !strcmp(word, "ccbind") && count >= 2 ? 2
             : !strcmp(word, "cclog")                                                        ? 3
                                                                                             : 0;
  if (!kind) return 0;
  if (!cmd_push({kind, a, b})) {
    bkn_log("colorcomp: %s refused (%d words waiting)\n", word, kWordJobs);
    // A full queue still answers 1: the word was recognised, only not run.
    return 1;
  }
  S.post(cmd_run);
  return 1;
}
