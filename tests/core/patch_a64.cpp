// The hook engine on functions of this binary (built with pac-ret, so they begin with PACIASP).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/a64.h"
#include "core/flip.h"
#include "core/gate.h"
#include "core/patch.h"
#include "log_capture.h"

// The tests patch small functions of the running binary and call them to see whether the handler
// or the stock code answers. Most find the instruction to patch by scanning the function's machine
// code, install a hook there, then check the result, the log line and sometimes the patched word.
// Patches stay in place after a test, so each one uses template instantiations of its own. The
// trampolines and captured values are shared globals, set again by the tests that use them. The
// last groups repeat the hooks in the hollow and flip modes and test the veneer allocator.
#define NOT_FOLDED __attribute__((noipa, used))

// Stock stand-ins: each test patches its own instantiation. The entry targets make a call,
// so their prologue (PACIASP, then saving x30) cannot be scheduled behind the arithmetic.
NOT_FOLDED int zero() { return 0; }
// Each N gives separate code at its own address, and noipa keeps the compiler from inlining it or
// working out its result at the call. stock_add<2>(3, 4) is 3 * 2 + 4 = 10.
template <int N>
NOT_FOLDED int stock_add(int a, int b) {
  return a * N + b + zero();
}
template <int N>
NOT_FOLDED int callee(int x) {
  return x + N;
}
template <int N>
NOT_FOLDED int callee_p(const int* p) {
  return *p + N;
}
// The multiplication after the call is needed: without it the compiler could end in a plain branch
// to the callee, and there would be no BL to find.
template <int N>
NOT_FOLDED int caller(int x) {
  return callee<N>(x) * 2;
}
template <int N>
NOT_FOLDED int caller_p(const int* p) {
  return callee_p<N>(p) * 2;
}
// As in caller, the work after the call keeps it a BLR and not a tail jump through the register.
template <int N>
NOT_FOLDED int call_via(int (*fn)(int), int x) {
  return fn(x) * N;
}
template <int N>
NOT_FOLDED int constant() {
  return N;
}

// The target is read from a volatile pointer, so the call really goes through the function's
// entry, where the patch sits.
template <typename R, typename... A>
static R call(R (*fn)(A...), A... args) {
  R (*volatile f)(A...) = fn;
  return f(args...);
}
template <typename F>
static uintptr_t addr(F* fn) {
  return reinterpret_cast<uintptr_t>(fn);
}
// Code words change during a test, so each read must come from memory.
static uint32_t word_at(uintptr_t a) { return *(const volatile uint32_t*)a; }

// The first word of fn (within its first 64) that `match` accepts, or 0.
template <typename F, typename M>
static uintptr_t find_word(F* fn, M match) {
  // The scan may run past the end of a short function. It goes upwards from the entry, so a match
  // inside fn is found before one in a neighbour.
  for (uintptr_t a = addr(fn); a < addr(fn) + 256; a += 4)
    if (match(a, word_at(a))) return a;
  return 0;
}
// A BL holds a distance, not an address, so the destination is worked out from the word and its
// site and then compared with the callee.
template <typename F, typename C>
static uintptr_t find_bl(F* fn, C* to) {
  return find_word(fn, [&](uintptr_t a, uint32_t w) { return a64_is_bl(w) && a64_branch_dest(a, w) == addr(to); });
}
template <typename F>
static uintptr_t find_blr(F* fn) {
  return find_word(fn, [](uintptr_t, uint32_t w) { return a64_is_blr(w); });
}
// This encodes MOVZ w0, #n with the immediate from bit 5 up. For 61 that is 61 << 5 = 0x7a0,
// giving 0x528007a0. n must fit in 16 bits.
static constexpr uint32_t mov_w0(int n) { return 0x52800000u | uint32_t(n) << 5; }
// ADD w0, w0, #1: the immediate starts at bit 10, so the 1 appears as 0x400.
static constexpr uint32_t ADD_W0_1 = 0x11000400;
template <int N>
static uintptr_t find_mov(int (*fn)()) {
  return find_word(fn, [](uintptr_t, uint32_t w) { return w == mov_w0(N); });
}

static std::string hex(uintptr_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%lx", (unsigned long)v);
  return b;
}
static std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* f, ...) {
  char b[256];
  va_list ap;
  va_start(ap, f);
  vsnprintf(b, sizeof b, f, ap);
  va_end(ap);
  return b;
}
static bool logged(const std::string& s) { return log_text().find(s) != std::string::npos; }

// ---- handlers ---------------------------------------------------------------------------

static int capture_seen;
// A capture handler's result is a decision, not a return value for the caller: nonzero ends the
// call there, zero lets the stock body run.
static int consume_42(int a, int) {
  capture_seen = a;
  return a == 42;
}

// Each trampoline leads to whatever the function did before that wrap. A handler must call it and
// not the patched function, which would enter the handler again. It has to be assigned before the
// wrapped function is called.
static int (*tramp_a)(int, int);
static int (*tramp_b)(int, int);
static int wrap_changing_args(int a, int b) { return tramp_a(a + 1, b * 2) + 1000; }
static int wrap_plus_100(int a, int b) { return tramp_a(a, b) + 100; }
static int wrap_plus_1000(int a, int b) { return tramp_b(a, b) + 1000; }

static int plus_500(int x) { return x + 500; }
static int deref_plus_7(const int* p) { return *p + 7; }

static uint64_t regs_seen[10];
// The handler gets the saved registers by pointer, and what it writes there is loaded before the
// callee runs. That is how adding to slot 0 changes the callee's first argument.
static void add_100_to_x0(uint64_t* regs) {
  for (int i = 0; i < 10; i++) regs_seen[i] = regs[i];
  regs[0] += 100;
}

// ---- every kind changes behaviour ---------------------------------------------------------

TEST(Patch, TargetsBeginWithPaciasp) {
  // The capture tests rest on this: install_capture refuses an entry whose first word is not
  // PACIASP.
  EXPECT_EQ(word_at(addr(stock_add<1>)), A64_PACIASP);
  EXPECT_EQ(word_at(addr(stock_add<101>)), A64_PACIASP);
}

TEST(Patch, CaptureConsumesOrPasses) {
  auto t = stock_add<1>;
  ASSERT_EQ(install_capture(addr(t), (void*)consume_42, "cap"), 0);
  EXPECT_TRUE(a64_is_b(word_at(addr(t))));
  EXPECT_EQ(call(t, 3, 4), 7);  // handler returned 0: the stock body ran
  EXPECT_EQ(capture_seen, 3);
  // The stock body would have given 42 + 4 = 46, so 42 shows that it was skipped.
  EXPECT_EQ(call(t, 42, 4), 42);  // consumed: x0 as on entry
  EXPECT_TRUE(logged("cap: capture installed target=" + hex(addr(t)) + " veneer=0x"));
}

TEST(Patch, WrapCallsStockWithChangedArguments) {
  auto t = stock_add<2>;
  tramp_a = install_wrap(addr(t), wrap_changing_args, "wr");
  ASSERT_NE(tramp_a, nullptr);
  EXPECT_EQ(call(t, 3, 4), 2 * 4 + 8 + 1000);
  EXPECT_EQ(call(tramp_a, 3, 4), 2 * 3 + 4);
  EXPECT_TRUE(logged("wr: wrap installed target=" + hex(addr(t)) + " veneer=0x"));
}

TEST(Patch, TwoWrapsChainNewestFirst) {
  auto t = stock_add<3>;
  tramp_a = install_wrap(addr(t), wrap_plus_100, "w1");
  tramp_b = install_wrap(addr(t), wrap_plus_1000, "w2");
  ASSERT_NE(tramp_a, nullptr);
  ASSERT_NE(tramp_b, nullptr);
  // The call passes the second wrap (+1000), then the first (+100), then stock, which gives 1 * 3
  // + 1 = 4.
  EXPECT_EQ(call(t, 1, 1), 4 + 1100);
  EXPECT_EQ(call(tramp_b, 1, 1), 4 + 100);  // leads to the first wrap
  EXPECT_EQ(call(tramp_a, 1, 1), 4);        // leads to the stock function

  // The handler searched for is the older of the two, so the check must look through the chain and
  // not just at the newest wrap. Wrapping it twice would make the handler add its 100 twice or
  // call itself through the one tramp_a.
  EXPECT_EQ(install_wrap(addr(t), wrap_plus_100, "w3"), nullptr);
  EXPECT_TRUE(logged("w3: " + hex(addr(t)) + " already wrapped by this handler -- skip\n"));
  EXPECT_EQ(call(t, 1, 1), 4 + 1100);
}

TEST(Patch, CaptureRefusesCapturedFunctionButWrapChainsOntoIt) {
  auto t = stock_add<4>;
  ASSERT_EQ(install_capture(addr(t), (void*)consume_42, "c1"), 0);
  // The first capture put a branch over PACIASP. That word is kept because the refusal of the
  // second one logs it.
  uint32_t branch = word_at(addr(t));
  EXPECT_EQ(install_capture(addr(t), (void*)consume_42, "c2"), -1);
  EXPECT_TRUE(logged(fmt("c2: %s not PACIASP (0x%08x) -- hook off\n", hex(addr(t)).c_str(), branch)));

  tramp_a = install_wrap(addr(t), wrap_plus_100, "w");
  ASSERT_NE(tramp_a, nullptr);
  EXPECT_EQ(call(t, 2, 1), 4 * 2 + 1 + 100);  // wrap, then capture passes, then stock
  EXPECT_EQ(capture_seen, 2);
  EXPECT_EQ(call(t, 42, 1), 42 + 100);  // the capture still consumes behind the wrap
}

TEST(Patch, CallRedirectAtBlSite) {
  uintptr_t site = find_bl(caller<10>, callee<10>);
  ASSERT_NE(site, 0u);
  // The callee is passed so that the installer can check that the site really calls it before
  // changing anything.
  ASSERT_EQ(install_call_redirect(site, addr(callee<10>), (void*)plus_500, "cr"), 0);
  EXPECT_EQ(call(caller<10>, 1), (1 + 500) * 2);
  EXPECT_EQ(call(callee<10>, 1), 11);  // other callers reach the stock callee
  EXPECT_TRUE(logged("cr: call hook installed site=" + hex(site) + " veneer=0x"));
}

TEST(Patch, CallWithSavedRegistersChangesX0) {
  uintptr_t site = find_bl(caller<20>, callee<20>);
  ASSERT_NE(site, 0u);
  ASSERT_EQ(install_call_regs(site, addr(callee<20>), add_100_to_x0, "regs"), 0);
  // The handler runs first and the stock callee still follows: 1 + 100, then + 20, then doubled is
  // 242.
  EXPECT_EQ(call(caller<20>, 1), (1 + 100 + 20) * 2);
  // An int argument fills just the low half of x0, and the upper 32 bits are unspecified, so they
  // are left out of the comparison.
  EXPECT_EQ(uint32_t(regs_seen[0]), 1u);
  EXPECT_EQ(regs_seen[9], site + 4);  // x30: the BL's return address
}

TEST(Patch, RegisterCellKindsStoreTheRegister) {
  uint64_t cell = 0;
  uintptr_t site = find_bl(caller_p<30>, callee_p<30>);
  ASSERT_NE(site, 0u);
  ASSERT_EQ(install_call_redirect_reg(site, addr(callee_p<30>), (void*)deref_plus_7, &cell, 0, "creg"), 0);
  int v = 5;
  EXPECT_EQ(call(caller_p<30>, (const int*)&v), (5 + 7) * 2);
  EXPECT_EQ(cell, uint64_t(&v));

  uint64_t target = 0;
  uintptr_t blr = find_blr(call_via<3>);
  ASSERT_NE(blr, 0u);
  // The compiler chooses the register for the BLR, so its number is read from the instruction. The
  // same register is stored in the cell, which then holds the address of the function the site
  // meant to call.
  int n = a64_blr_reg(word_at(blr));
  ASSERT_EQ(install_blr_redirect_reg(blr, n, (void*)plus_500, &target, n, "breg"), 0);
  EXPECT_EQ(call(call_via<3>, callee<1>, 2), (2 + 500) * 3);
  EXPECT_EQ(target, uint64_t(addr(callee<1>)));
}

TEST(Patch, BlrRedirectAtBlrSite) {
  uintptr_t site = find_blr(call_via<2>);
  ASSERT_NE(site, 0u);
  ASSERT_EQ(install_blr_redirect(site, a64_blr_reg(word_at(site)), (void*)plus_500, "blr"), 0);
  EXPECT_EQ(call(call_via<2>, callee<1>, 2), (2 + 500) * 2);
  EXPECT_TRUE(logged("blr: call hook installed site=" + hex(site) + " veneer=0x"));
}

TEST(Patch, InsnVeneerRunsItsWordsOnce) {
  uintptr_t site = find_mov<61>(constant<61>);
  ASSERT_NE(site, 0u);
  // The last word is a placeholder, and its index 2 is passed to the installer. It has to be
  // replaced by the way out of the veneer, as an all-zero word is an undefined instruction.
  const uint32_t words[] = {mov_w0(61), ADD_W0_1, 0};
  ASSERT_EQ(install_insn_veneer(site, mov_w0(61), words, 3, 2, "iv"), 0);
  EXPECT_EQ(call(constant<61>), 62);
  EXPECT_TRUE(logged("iv: insn veneer installed site=" + hex(site) + " veneer=0x"));

  // A second install at the same site counts as success but changes nothing, even under another
  // name.
  EXPECT_EQ(install_insn_veneer(site, mov_w0(61), words, 3, 2, "iv2"), 0);
  EXPECT_TRUE(logged("iv2: " + hex(site) + " already patched -- skip\n"));
  EXPECT_EQ(call(constant<61>), 62);

  uintptr_t other = find_mov<62>(constant<62>);
  // The exit index must lie inside the words: 3 is one past the end of three. The next call fails
  // on its length of 65 words.
  EXPECT_EQ(install_insn_veneer(other, mov_w0(62), words, 3, 3, "iv4"), -1);
  EXPECT_EQ(install_insn_veneer(other, mov_w0(62), words, 65, 1, "iv5"), -1);
  EXPECT_TRUE(logged("iv4: bad veneer size\niv5: bad veneer size\n"));
  EXPECT_EQ(call(constant<62>), 62);
}

TEST(Patch, PatchInsnReplacesOneWord) {
  uintptr_t site = find_mov<71>(constant<71>);
  ASSERT_NE(site, 0u);
  ASSERT_EQ(patch_insn(site, mov_w0(71), mov_w0(5), "pi"), 0);
  EXPECT_EQ(call(constant<71>), 5);
  std::string before = log_text();
  EXPECT_EQ(patch_insn(site, mov_w0(71), mov_w0(5), "pi"), 0);  // already in place: silent
  EXPECT_EQ(log_text(), before);
  // The expected word is now the one patched in, so undoing a patch takes the two words in swapped
  // order.
  EXPECT_EQ(patch_insn(site, mov_w0(5), mov_w0(71), "back"), 0);  // and back again
  EXPECT_EQ(call(constant<71>), 71);
}

// ---- refusals leave the function stock ------------------------------------------------------

TEST(Patch, WrongExpectedWordLeavesStock) {
  const uintptr_t entry = addr(stock_add<80>), not_entry = entry + 4;
  const uintptr_t bl = find_bl(caller<80>, callee<80>), blr = find_blr(call_via<80>);
  const uintptr_t mov = find_mov<81>(constant<81>);
  ASSERT_TRUE(bl && blr && mov);
  // The words are saved before the install attempts, both for the expected log lines and to prove
  // at the end that no site was touched.
  const uint32_t bl_word = word_at(bl), blr_word = word_at(blr), mov_word = word_at(mov);
  const uintptr_t wrong_callee = addr(callee<81>);
  // This picks a register that is surely not the one in the BLR: 9, or 10 when the BLR itself uses
  // 9.
  const int r = a64_blr_reg(blr_word), not_r = r == 9 ? 10 : 9;
  const uint32_t words[] = {ADD_W0_1, 0};
  uint64_t cell;
  auto not_call = [&](const char* name, uintptr_t site, uint32_t want, uint32_t found) {
    return fmt("%s: %s not the expected call 0x%08x (0x%08x) -- hook off\n", name, hex(site).c_str(), want, found);
  };
  auto not_patched = [&](const char* name) {
    return fmt("%s: %s is 0x%08x, not 0x%08x -- not patched\n", name, hex(mov).c_str(), mov_word, mov_w0(9));
  };
  // The installers run while this array is being filled, from top to bottom, so all the refusals
  // are in the log before it is read once below. install_wrap returns a pointer, so its null is
  // turned into the -1 of the others.
  struct {
    int result;
    std::string line;
  } cases[] = {
      {install_capture(not_entry, (void*)consume_42, "k1"),
       fmt("k1: %s not PACIASP (0x%08x) -- hook off\n", hex(not_entry).c_str(), word_at(not_entry))},
      {install_wrap(not_entry, wrap_plus_100, "k2") ? 0 : -1,
       "k2: " + hex(not_entry) + " not PACIASP/BTI c -- wrap off\n"},
      {install_call_redirect(bl, wrong_callee, (void*)plus_500, "k3"),
       not_call("k3", bl, emit_bl(bl, wrong_callee), bl_word)},
      {install_call_regs(bl, wrong_callee, add_100_to_x0, "k4"), not_call("k4", bl, emit_bl(bl, wrong_callee), bl_word)},
      {install_call_redirect_reg(bl, wrong_callee, (void*)plus_500, &cell, 0, "k5"),
       not_call("k5", bl, emit_bl(bl, wrong_callee), bl_word)},
      {install_blr_redirect(blr, not_r, (void*)plus_500, "k6"), not_call("k6", blr, emit_blr(not_r), blr_word)},
      {install_insn_veneer(mov, mov_w0(9), words, 2, 1, "k7"), not_patched("k7")},
      {patch_insn(mov, mov_w0(9), mov_w0(10), "k8"), not_patched("k8")},
      // registers the veneers cannot carry
      {install_blr_redirect(blr, 31, (void*)plus_500, "r1"), "r1: bad register -- hook off\n"},
      {install_blr_redirect_reg(blr, r, (void*)plus_500, nullptr, 3, "r2"), "r2: bad register -- hook off\n"},
      {install_blr_redirect_reg(blr, r, (void*)plus_500, &cell, 16, "r3"), "r3: bad register -- hook off\n"},
      {install_call_redirect_reg(bl, addr(callee<80>), (void*)plus_500, &cell, 16, "r4"),
       "r4: bad register -- hook off\n"},
  };
  std::string log = log_text();
  for (auto& c : cases) {
    EXPECT_EQ(c.result, -1) << c.line;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
  }
  EXPECT_EQ(word_at(entry), A64_PACIASP);
  EXPECT_EQ(word_at(bl), bl_word);
  EXPECT_EQ(word_at(blr), blr_word);
  EXPECT_EQ(word_at(mov), mov_word);
  // Unchanged results complete the proof: 1 * 80 + 1 = 81, and (1 + 80) * 2 = 162 through the BL.
  EXPECT_EQ(call(stock_add<80>, 1, 1), 81);
  EXPECT_EQ(call(caller<80>, 1), 162);
  EXPECT_EQ(call(call_via<80>, callee<1>, 1), 160);
  EXPECT_EQ(call(constant<81>), 81);
}

// ---- development modes --------------------------------------------------------------------

// One hook of every kind on functions of its own; `hooked` says how each should answer.
struct every_kind {
  // The installed veneers store to these two fields, so the object must live as long as the hooked
  // functions are called.
  uint64_t cell = 0, target = 0;
  // The caller must have set the mode and asked module_enabled first, since the hooks take their
  // hollow or flip behaviour from that. Numbers 90 to 97 give each of the eight hooks a function
  // of its own.
  void install() {
    ASSERT_EQ(install_capture(addr(stock_add<90>), (void*)consume_42, "k_cap"), 0);
    tramp_a = install_wrap(addr(stock_add<91>), wrap_changing_args, "k_wrap");
    ASSERT_NE(tramp_a, nullptr);
    ASSERT_EQ(install_call_redirect(find_bl(caller<92>, callee<92>), addr(callee<92>), (void*)plus_500, "k_cr"), 0);
    ASSERT_EQ(install_call_regs(find_bl(caller<93>, callee<93>), addr(callee<93>), add_100_to_x0, "k_regs"), 0);
    ASSERT_EQ(install_call_redirect_reg(find_bl(caller_p<94>, callee_p<94>), addr(callee_p<94>),
                                        (void*)deref_plus_7, &cell, 0, "k_creg"),
              0);
    uintptr_t blr = find_blr(call_via<95>);
    ASSERT_EQ(install_blr_redirect(blr, a64_blr_reg(word_at(blr)), (void*)plus_500, "k_blr"), 0);
    blr = find_blr(call_via<96>);
    ASSERT_EQ(install_blr_redirect_reg(blr, a64_blr_reg(word_at(blr)), (void*)plus_500, &target,
                                       a64_blr_reg(word_at(blr)), "k_breg"),
              0);
    const uint32_t words[] = {mov_w0(97), ADD_W0_1, 0};
    ASSERT_EQ(install_insn_veneer(find_mov<97>(constant<97>), mov_w0(97), words, 3, 2, "k_iv"), 0);
  }
  // Each line has a hooked and a stock result that cannot be confused. For caller<92> they are (1
  // + 500) * 2 = 1002 and (1 + 92) * 2 = 186.
  void expect(bool hooked) {
    int v = 5;
    EXPECT_EQ(call(stock_add<90>, 42, 1), hooked ? 42 : 42 * 90 + 1);
    EXPECT_EQ(call(stock_add<91>, 3, 4), hooked ? 91 * 4 + 8 + 1000 : 91 * 3 + 4);
    EXPECT_EQ(call(caller<92>, 1), hooked ? 1002 : 186);
    EXPECT_EQ(call(caller<93>, 1), hooked ? (1 + 100 + 93) * 2 : 188);
    EXPECT_EQ(call(caller_p<94>, (const int*)&v), hooked ? 24 : 198);
    EXPECT_EQ(call(call_via<95>, callee<1>, 1), hooked ? 501 * 95 : 2 * 95);
    EXPECT_EQ(call(call_via<96>, callee<1>, 1), hooked ? 501 * 96 : 2 * 96);
    EXPECT_EQ(call(constant<97>), hooked ? 98 : 97);
  }
};

TEST(Patch, HollowHooksInstallButBehaveStock) {
  setenv("BRAKMOD_HOLLOW", "1", 1);
  gate_read_env();
  ASSERT_EQ(module_enabled("somemod"), 1);
  ASSERT_EQ(hook_live(), 0);
  every_kind k;
  k.install();
  hook_live_reset();
  // The branch at the entry proves that the hook is installed, so the stock results below come
  // from the veneer and not from an untouched function.
  EXPECT_TRUE(a64_is_b(word_at(addr(stock_add<90>))));
  k.expect(false);
  // A hollow hook leaves out the register store as well as the handler.
  EXPECT_EQ(k.cell, 0u);
  EXPECT_EQ(call(tramp_a, 3, 4), 91 * 3 + 4);  // the trampoline still reaches stock
  EXPECT_FALSE(logged("not possible"));
}

static void write_hollow_file(const char* text) {
  FILE* f = fopen("/tmp/brakmod.hollow", "w");
  ASSERT_NE(f, nullptr);
  fputs(text, f);
  fclose(f);
}

TEST(Patch, FlipSwitchesEveryKindBetweenHandlerAndStock) {
  setenv("BRAKMOD_FLIP", "1", 1);
  gate_read_env();
  ASSERT_EQ(module_enabled("fmod"), 1);
  every_kind k;
  k.install();
  hook_live_reset();
  flip_ctor_done();
  // Eight hooks give eight literals, one for each kind of install.
  EXPECT_TRUE(logged("init: FLIP: 8 literals recorded\nflip: mod fmod 8\n"));
  k.expect(true);

  // A list with nothing but a separator counts as empty, which hollows every module.
  write_hollow_file("\n");
  EXPECT_EQ(flip_poll(), 'x');
  k.expect(false);
  EXPECT_TRUE(logged("flip: hollow=all (8 literals, 8 changed, 0 not written)\n"));

  // a hollowed wrap still counts as wrapped by its handler
  EXPECT_EQ(install_wrap(addr(stock_add<91>), wrap_changing_args, "again"), nullptr);
  EXPECT_TRUE(logged("again: " + hex(addr(stock_add<91>)) + " already wrapped by this handler -- skip\n"));

  unlink("/tmp/brakmod.hollow");
  // Removing the file restores the handlers and reports a change. The next poll finds nothing to
  // do and answers '0'.
  EXPECT_EQ(flip_poll(), 'x');
  k.expect(true);
  EXPECT_EQ(flip_poll(), '0');
}

// A veneer in place of a BL cannot re-execute it elsewhere: both modes leave it live.
TEST(Patch, PcRelativeInsnVeneerStaysActiveInBothModes) {
  struct {
    const char* on;
    const char* off;
    const char* name;
    int (*fn)(int);
    uintptr_t site;
    const char* line;
  } modes[] = {
      {"BRAKMOD_HOLLOW", "BRAKMOD_FLIP", "m_hollow", caller<98>, find_bl(caller<98>, callee<98>),
       "m_hollow: hollow not possible -- stays active\n"},
      {"BRAKMOD_FLIP", "BRAKMOD_HOLLOW", "m_flip", caller<99>, find_bl(caller<99>, callee<99>),
       "m_flip: flip not possible -- stays active\n"},
  };
  // The veneer puts 50 where the BL's result would be, so the caller returns 50 * 2 = 100. Stock
  // would give 198 or 200.
  const uint32_t words[] = {mov_w0(50), 0};
  for (auto& m : modes) {
    ASSERT_NE(m.site, 0u);
    setenv(m.on, "1", 1);
    // The other mode's variable has to go before the gates are read again, or the second round
    // would run with both set.
    unsetenv(m.off);
    gate_read_env();
    ASSERT_EQ(module_enabled("somemod"), 1);
    ASSERT_EQ(install_insn_veneer(m.site, word_at(m.site), words, 2, 1, m.name), 0);
    hook_live_reset();
    EXPECT_EQ(call(m.fn, 1), 100) << m.on;
    EXPECT_TRUE(logged(m.line)) << m.on;
  }
  flip_ctor_done();
  // A hook that cannot be flipped is not entered in the table, so no poll can switch it off.
  EXPECT_TRUE(logged("init: FLIP: 0 literals recorded\n"));
}

// ---- veneer space -------------------------------------------------------------------------

TEST(Patch, AllocNearStaysInBranchRangeAndReusesPages) {
  const uintptr_t site = addr(stock_add<100>);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto* a = (char*)alloc_near(site, 88);
  auto* b = (char*)alloc_near(site, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a64_in_branch_range(site, uintptr_t(a)));
  // 88 bytes take two granules of 64, so the next block starts at 128.
  EXPECT_EQ(b, a + 128);  // 64-byte granules from the same page
  // One block cannot span pages: a full page is the largest request that succeeds.
  EXPECT_EQ(alloc_near(site, page + 1), nullptr);
  EXPECT_NE(alloc_near(site, page), nullptr);
}

TEST(Patch, SeventeenthPageIsUsedOnceAndNotKept) {
  const uintptr_t site = addr(stock_add<101>);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Each request fills a page completely, so none of the 16 has room for the small blocks below.
  for (int i = 0; i < 16; i++) ASSERT_NE(alloc_near(site, page), nullptr);  // 16 full pages kept
  auto* first = (char*)alloc_near(site, 64);
  auto* second = (char*)alloc_near(site, 64);
  ASSERT_TRUE(first && second);
  // With a kept page the second block would follow 64 bytes after the first.
  EXPECT_NE(second, first + 64);
  // The OR of both addresses is a multiple of the page size only if each of them is.
  EXPECT_EQ((uintptr_t(first) | uintptr_t(second)) % page, 0u);  // each a page of its own
  EXPECT_TRUE(a64_in_branch_range(site, uintptr_t(second)));
}
