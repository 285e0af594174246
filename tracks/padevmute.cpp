// What the mute-flag veneers leave, as plain C (the reference), and the veneers' words.
#include "tracks/padevmute.h"

#include "core/a64.h"

namespace {

constexpr int kScratch = A64_X16, kScratch2 = A64_X17;

int low31(uint32_t count) { return (count & 0x7fffffffu) != 0; }
int class_a_holding(const padevmute_object& o) { return o.cls == PEM_CLASS_A && low31(o.count); }
int a_or_b(const padevmute_object* o) { return o && (o->cls == PEM_CLASS_A || o->cls == PEM_CLASS_B); }

}  // namespace

int padevmute_value(int site, int event, const padevmute_object& o, const padevmute_object* owner) {
  const int flag = o.flag & 1;
  switch (site) {
    case PEM_VOICE:
      return event ? 0 : flag && !class_a_holding(o);
    case PEM_RAMP:
    case PEM_RAMPRESET:
      return event ? 0 : flag || (o.route == 2 && (o.second_flag & 1));
    case PEM_MIX:
      if (event) return a_or_b(&o) ? 0 : flag;
      return flag && !class_a_holding(o);
    case PEM_MIXRESET:
      return event && a_or_b(owner) ? 0 : flag;
    default:
      return 0;
  }
}

int mutefade_value(int event, int fade, uint32_t counter, const padevmute_object* owner) {
  if (!(fade & 1) || counter > 0x80000000u) return 0;
  if (event) return 1;
  return owner && class_a_holding(*owner) && owner->route == 2 ? 0 : 1;
}

int padevmute_drops(const padevmute_note& n) {
  if (n.note < 0 || n.note > 127) return 0;
  if (n.silent) return 1;
  return n.event && n.pad >= 0 && n.pad < 128 && n.pad < n.pads && (n.flag & 1);
}

namespace {

// A veneer written word by word; labels are word indexes, literals go at the end.
struct writer {
  uint32_t* w = nullptr;
  int n = 0;
  void put(uint32_t word) { w[n++] = word; }
  uintptr_t at(int i) const { return uintptr_t(i) * 4; }
  // branches to a label known only later: the word is written when the label is placed
  int fixups[8][3] = {};
  int nfix = 0;
  void branch(int kind, int reg_or_cond, int label) {
    fixups[nfix][0] = n, fixups[nfix][1] = kind << 8 | reg_or_cond, fixups[nfix][2] = label;
    nfix++;
    put(0);
  }
  int labels[3] = {-1, -1, -1};
  void place(int label) { labels[label] = n; }
  // literal loads: the LDR's index, its register and its value's slot; one slot per value
  int loads[6][3] = {};
  int nload = 0;
  uint64_t values[3] = {};
  int nvalue = 0;
  void load_literal(int rt, uint64_t value) {
    int slot = 0;
    while (slot < nvalue && values[slot] != value) slot++;
    if (slot == nvalue) values[nvalue++] = value;
    loads[nload][0] = n, loads[nload][1] = rt, loads[nload++][2] = slot;
    put(0);
  }
  int finish() {
    for (int i = 0; i < nfix; i++) {
      int from = fixups[i][0], kind = fixups[i][1] >> 8, arg = fixups[i][1] & 0xff;
      uintptr_t to = at(labels[fixups[i][2]]);
      w[from] = kind == 0   ? emit_b(at(from), to)
                : kind == 1 ? emit_b_cond(arg, at(from), to)
                : kind == 2 ? emit_cbz_w(arg, at(from), to)
                : kind == 3 ? emit_cbnz_w(arg, at(from), to)
                            : emit_cbz_x(arg, at(from), to);
    }
    const int pool = n;
    for (int i = 0; i < nvalue; i++) {
      put(uint32_t(values[i]));
      put(uint32_t(values[i] >> 32));
    }
    for (int i = 0; i < nload; i++)
      w[loads[i][0]] = emit_ldr_literal(loads[i][1], int(at(pool + 2 * loads[i][2]) - at(loads[i][0])));
    return n;
  }
};
enum { kB, kBcond, kCbzW, kCbnzW, kCbzX };
enum { kBack, kZero, kEvent };

// w<d> := the Mute Type word; x<s> holds its address on the way
void setting(writer& v, int s, uintptr_t address) {
  v.load_literal(s, address);
  v.put(emit_ldr_w_imm(s, s, 0));
}

// class A with a nonzero count: to `label`; x16 holds the object's class on entry
void if_holding(writer& v, int n, const padevmute_layout& l, int label, int scratch_vt) {
  v.load_literal(scratch_vt, l.class_a);
  v.put(emit_cmp_x(kScratch, scratch_vt));
  v.branch(kBcond, A64_NE, kBack);
  v.put(emit_ldr_w_imm(kScratch, n, l.count));
  v.put(emit_tst_w_low31(kScratch));
  v.branch(kBcond, A64_NE, label);
}

// x16 holds a class: class A or B to the zero, others back
void if_a_or_b(writer& v, const padevmute_layout& l) {
  v.load_literal(kScratch2, l.class_a);
  v.put(emit_cmp_x(kScratch, kScratch2));
  v.branch(kBcond, A64_EQ, kZero);
  v.load_literal(kScratch2, l.class_b);
  v.put(emit_cmp_x(kScratch, kScratch2));
  v.branch(kBcond, A64_NE, kBack);
}

}  // namespace

int padevmute_veneer(int site, uint32_t load, const padevmute_layout& l, uint32_t* words, int* back) {
  if (!a64_is_ldrb_imm(load)) return -1;
  const int d = a64_ldst_rt(load), n = a64_ldst_rn(load);
  auto scratch = [](int r) { return r == kScratch || r == kScratch2 || r == 31; };
  if (d == n || scratch(d) || scratch(n) || site < 0 || site >= PEM_SITES) return -1;
  writer v;
  v.w = words;
  v.put(load);
  v.put(emit_and_w_one(d, d));
  switch (site) {
    case PEM_VOICE:  // Event 0; Audio the flag, but 0 for class A holding a count
      setting(v, kScratch, l.setting);
      v.branch(kCbnzW, kScratch, kZero);
      v.branch(kCbzW, d, kBack);
      v.put(emit_ldr_x_imm(kScratch, n, 0));
      if_holding(v, n, l, kZero, kScratch2);
      v.branch(kB, 0, kBack);
      break;
    case PEM_RAMP:
    case PEM_RAMPRESET:  // Event 0; Audio the flag, else the second object's when routed (2)
      setting(v, kScratch, l.setting);
      v.branch(kCbnzW, kScratch, kZero);
      v.branch(kCbnzW, d, kBack);
      v.put(emit_ldr_w_imm(kScratch, n, l.route));
      v.put(emit_cmp_w_imm(kScratch, 2));
      v.branch(kBcond, A64_NE, kBack);
      v.put(emit_ldr_x_imm(kScratch, n, l.second));
      v.branch(kCbzX, kScratch, kBack);
      v.put(emit_ldrb_imm(d, kScratch, l.mute));
      v.put(emit_and_w_one(d, d));
      v.branch(kB, 0, kBack);
      break;
    case PEM_MIX:  // Event: 0 for class A or B; Audio: the flag, but 0 for class A holding
      v.branch(kCbzW, d, kBack);
      v.put(emit_ldr_x_imm(kScratch, n, 0));
      setting(v, kScratch2, l.setting);
      v.branch(kCbnzW, kScratch2, kEvent);
      if_holding(v, n, l, kZero, kScratch2);
      v.branch(kB, 0, kBack);
      v.place(kEvent);
      if_a_or_b(v, l);
      break;
    case PEM_MIXRESET:  // Event: 0 when the owner in the caller's frame is class A or B
      v.branch(kCbzW, d, kBack);
      setting(v, kScratch, l.setting);
      v.branch(kCbzW, kScratch, kBack);
      v.put(emit_ldr_x_imm(kScratch, 29, l.frame_owner));
      v.branch(kCbzX, kScratch, kBack);
      v.put(emit_ldr_x_imm(kScratch, kScratch, 0));
      if_a_or_b(v, l);
      break;
    case PEM_FADE:  // see mutefade_value; x<d> is free until the value is set
      v.branch(kCbzW, d, kBack);
      v.put(emit_ldr_w_imm(kScratch, n, l.voice_counter));
      v.put(emit_adds_w(kScratch, kScratch, kScratch));  // carry: bit 31; zero: none below it
      v.branch(kBcond, A64_HI, kZero);
      setting(v, kScratch, l.setting);
      v.branch(kCbnzW, kScratch, kBack);
      v.put(emit_ldr_x_imm(kScratch, n, l.voice_owner));
      v.branch(kCbzX, kScratch, kBack);
      v.put(emit_ldr_x_imm(kScratch2, kScratch, 0));
      v.load_literal(d, l.class_a);
      v.put(emit_cmp_x(kScratch2, d));
      v.put(emit_movz_w(d, 1));
      v.branch(kBcond, A64_NE, kBack);
      v.put(emit_ldr_w_imm(kScratch2, kScratch, l.route));
      v.put(emit_cmp_w_imm(kScratch2, 2));
      v.branch(kBcond, A64_NE, kBack);
      v.put(emit_ldr_w_imm(kScratch2, kScratch, l.count));
      v.put(emit_tst_w_low31(kScratch2));
      v.branch(kBcond, A64_EQ, kBack);
      break;
  }
  v.place(kZero);
  v.put(emit_movz_w(d, 0));
  v.place(kBack);
  *back = v.n;
  v.put(0);  // the branch back
  int count = v.finish();
  return count <= kPadevmuteMaxWords ? count : -1;
}
