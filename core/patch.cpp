/*
 * Redirects running arm64 code by replacing one instruction, mostly with a branch to a veneer, a
 * small generated stub on a page mapped within branch range. An installer checks the instruction
 * at the site, takes room with alloc_near, builds the words on the stack, seals them into
 * executable memory and only then points the site at them, so a thread cannot reach a half-written
 * veneer. flip_record comes last because it reads the handler back from the sealed words. In
 * hollow mode the site is patched all the same, but the veneer leads on to stock code.
 */
#include "core/patch.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/flip.h"
#include "core/gate.h"
#include "core/peek.h"

static constexpr int RX = PROT_READ | PROT_EXEC;
static constexpr int RWX = PROT_READ | PROT_WRITE | PROT_EXEC;

static constexpr uint32_t LDR_X16_AHEAD_8 = emit_ldr_literal(A64_X16, 8);
static constexpr uint32_t LDR_X16_AHEAD_16 = emit_ldr_literal(A64_X16, 16);
static constexpr uint32_t BR_X16 = emit_br(A64_X16);

// ---- veneer pages -------------------------------------------------------------------------

static constexpr int PAGES_KEPT = 16;
// 112 MiB, inside the 128 MiB reach of an arm64 B, so the words of a kept page can be branched to.
static constexpr uintptr_t REUSE_REACH = 0x7000000;   // a kept page is reused this close to a site
static constexpr uintptr_t SEARCH_REACH = 0x6ffffff;  // a new page is looked for this far away
static constexpr uintptr_t SEARCH_GAP = 0x200000;     // leave room for the stock code's own growth
// Blocks start on 64-byte boundaries, so a literal at an even word index is 8-byte aligned, as
// flip_record requires.
static constexpr size_t GRANULE = 64;

struct veneer_page {
  uintptr_t addr;
  size_t used;
};
static veneer_page pages[PAGES_KEPT];
static int page_count;

static size_t page_size() {
  static const size_t size = size_t(sysconf(_SC_PAGESIZE));
  return size;
}
static uintptr_t page_of(uintptr_t addr) { return addr & ~uintptr_t(page_size() - 1); }

int protect_page(uintptr_t addr, int prot) { return mprotect((void*)page_of(addr), page_size(), prot); }

// The whole page lies within (site - REUSE_REACH, site + REUSE_REACH].
static bool page_near(uintptr_t page, uintptr_t site) {
  return page + REUSE_REACH > site && page + page_size() <= site + REUSE_REACH;
}

// One page at exactly `at`, never over an existing mapping.
static void* map_page_at(uintptr_t at) {
  void* p = mmap((void*)at, page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (uintptr_t(p) != at) {  // a kernel that only takes the address as a hint
    munmap(p, page_size());
    return nullptr;
  }
  return p;
}

static void* map_page_near(uintptr_t site) {
  uintptr_t home = page_of(site);
  for (uintptr_t d = SEARCH_GAP; d <= SEARCH_REACH && d < home; d += page_size())
    if (void* p = map_page_at(home - d)) return p;
  for (uintptr_t d = SEARCH_GAP; d <= SEARCH_REACH; d += page_size())
    if (void* p = map_page_at(home + d)) return p;
  return nullptr;
}

// Returns writable memory near the site, or null. A request for 22 words is 88 bytes and takes
// 128. The page stays writable, and a new one not executable, until the caller changes it as
// seal_veneer does.
void* alloc_near(uintptr_t site, size_t size) {
  flip_late_install();
  size = (size + GRANULE - 1) & ~(GRANULE - 1);
  if (size > page_size()) return nullptr;
  for (int i = 0; i < page_count; i++) {
    veneer_page& pg = pages[i];
    if (pg.used + size > page_size() || !page_near(pg.addr, site)) continue;
    // Earlier veneers on this page may be running, so it keeps its execute right while it is
    // written.
    if (protect_page(pg.addr, RWX) != 0) continue;
    void* p = (void*)(pg.addr + pg.used);
    pg.used += size;
    return p;
  }
  void* p = map_page_near(site);
  if (p && page_count < PAGES_KEPT) pages[page_count++] = {uintptr_t(p), size};
  return p;
}

// ---- common steps -------------------------------------------------------------------------

static uint32_t code_word(uintptr_t addr) { return *(const volatile uint32_t*)addr; }

void patch_flush(uintptr_t addr, size_t len) { __builtin___clear_cache((char*)addr, (char*)(addr + len)); }

static void put_literal(uint32_t* words, uint64_t value) {
  words[0] = uint32_t(value);
  words[1] = uint32_t(value >> 32);
}

// Hollow: installed, but the hook passes straight to stock code.
static bool hollow() { return gate_hollow() && !hook_live(); }

static uint32_t* veneer_near(uintptr_t site, int count, const char* name, const char* off) {
  auto* v = (uint32_t*)alloc_near(site, 4 * size_t(count));
  if (!v) bkn_log("%s: alloc_near failed -- %s\n", name, off);
  return v;
}

static bool reaches(uintptr_t from, uintptr_t to, const char* name) {
  if (a64_in_branch_range(from, to)) return true;
  bkn_log("%s: veneer out of branch range\n", name);
  return false;
}

// Copies the words into the veneer (its page is writable), makes it executable and flushes it.
static bool seal_veneer(uint32_t* v, const uint32_t* words, int count, const char* name) {
  memcpy(v, words, 4 * size_t(count));
  if (protect_page(uintptr_t(v), RX) != 0) {
    bkn_log("%s: mprotect veneer failed\n", name);
    return false;
  }
  patch_flush(uintptr_t(v), 4 * size_t(count));
  return true;
}

// Held around every change of a page's protection, so no writer restores it under another.
static pthread_mutex_t page_lock = PTHREAD_MUTEX_INITIALIZER;

// Replaces one aligned instruction with a single store, so a running thread executes the old word
// or the new one. The page ends up read and execute whatever it was before; patch_data is the one
// that puts a page's own protection back.
int patch_store_word(uintptr_t site, uint32_t word) {
  pthread_mutex_lock(&page_lock);
  int r = protect_page(site, RWX);
  if (r == 0) {
    __atomic_store_n((uint32_t*)site, word, __ATOMIC_RELEASE);
    patch_flush(site, 4);
    protect_page(site, RX);
  }
  pthread_mutex_unlock(&page_lock);
  return r == 0 ? 0 : -1;
}

int patch_page_prot(uintptr_t addr) {
  FILE* f = fopen("/proc/self/maps", "re");
  if (!f) return -1;
  char line[512];
  int prot = -1;
  while (prot < 0 && fgets(line, sizeof line, f)) {
    unsigned long lo, hi;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3 || addr < lo || addr >= hi) continue;
    prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
  }
  fclose(f);
  return prot;
}

int patch_data(uintptr_t addr, const void* bytes, size_t len) {
  // One page only, because a single protection is looked up and restored. With 4 KiB pages, 8
  // bytes at page offset 0xffc end at offset 3 of the next page, so that call is refused.
  if (len == 0 || page_of(addr) != page_of(addr + len - 1)) return -1;
  pthread_mutex_lock(&page_lock);
  int prot = patch_page_prot(addr), r = -1;
  if (prot >= 0 && protect_page(addr, prot | PROT_WRITE) == 0) {
    memcpy((void*)addr, bytes, len);
    protect_page(addr, prot);
    r = 0;
  }
  pthread_mutex_unlock(&page_lock);
  return r;
}

static bool point_site(uintptr_t site, uint32_t branch, const char* name, const char* what) {
  if (patch_store_word(site, branch) == 0) return true;
  bkn_log("%s: mprotect %s failed\n", name, what);
  return false;
}

// What a flip literal holds while its hook is switched to stock.
static int flip_stock_capture() { return 0; }
static void flip_stock_regs(uint64_t*) {}

// ---- entry hooks --------------------------------------------------------------------------

// SUB sp; STP x0..x8, x30 (the capture's and the saved-register call's frame)
static void emit_save_regs(uint32_t* w) {
  // 0x50 is 80 bytes: x0 to x8 and x30 in ten 8-byte slots, with sp kept 16-byte aligned. x8
  // shares the last pair with x30 at offset 64.
  w[0] = emit_sub_sp(0x50);
  for (int i = 0; i < 4; i++) w[1 + i] = emit_stp(2 * i, 2 * i + 1, 16 * i);
  w[5] = emit_stp(8, A64_X30, 64);
}
static void emit_load_regs(uint32_t* w) {
  for (int i = 0; i < 4; i++) w[i] = emit_ldp(2 * i, 2 * i + 1, 16 * i);
  w[4] = emit_ldp(8, A64_X30, 64);
  w[5] = emit_add_sp(0x50);
}

// Lets a handler see a function's arguments before the function runs. The veneer saves the
// argument registers, calls the handler with them as they came, restores them and tests the
// answer: 0 continues in the stock function, non-zero returns to its caller at once with x0 as it
// was on entry. Words 0-5 save, 6-8 call, 9-14 restore, 15-18 decide, and 20-21 hold the handler's
// address.
int install_capture(uintptr_t target, const void* handler, const char* name) {
  uint32_t first = code_word(target);
  if (first != A64_PACIASP) {
    bkn_log("%s: 0x%lx not PACIASP (0x%08x) -- hook off\n", name, target, first);
    return -1;
  }
  uint32_t* v = veneer_near(target, 22, name, "hook off");
  if (!v) return -1;
  const uintptr_t va = uintptr_t(v);
  if (!reaches(target, va, name)) return -1;
  auto at = [va](int i) { return va + 4 * uintptr_t(i); };
  uint32_t w[22];
  emit_save_regs(w);
  w[6] = emit_ldr_literal(A64_X16, 4 * (20 - 6));
  w[7] = emit_blr(A64_X16);
  // The answer moves to w17 because the restore that follows reloads x0.
  w[8] = emit_mov_w(A64_X17, 0);
  emit_load_regs(w + 9);
  w[15] = emit_cbnz_w(A64_X17, at(15), at(18));
  // The branch overwrote the site's own PACIASP, so it runs here. sp and x30 must be back to their
  // entry values first, as both go into the signature.
  w[16] = A64_PACIASP;
  w[17] = emit_b(at(17), target + 4);
  w[18] = A64_RET;
  w[19] = A64_NOP;
  put_literal(w + 20, uint64_t(handler));
  if (hollow()) {
    w[0] = A64_PACIASP;
    w[1] = emit_b(at(1), target + 4);
  }
  if (!seal_veneer(v, w, 22, name) || !point_site(target, emit_b(target, va), name, "target")) return -1;
  flip_record(at(20), uint64_t(&flip_stock_capture), name);
  bkn_log("%s: capture installed target=0x%lx veneer=0x%lx\n", name, target, va);
  return 0;
}

// Walks a chain of wrap veneers from its first one; true when one of them calls `handler`.
static bool chain_calls(uintptr_t veneer, uint64_t handler) {
  for (int i = 0; i < 16; i++) {
    if (peek_u32(veneer, 0) != LDR_X16_AHEAD_8) return false;
    uint64_t h = peek_ptr(veneer + 8);
    // A hollowed literal holds the trampoline, so the handler recorded for it is compared instead.
    if (uint64_t active = flip_on() ? flip_active_value(veneer + 8) : 0) h = active;
    if (h == handler) return true;
    // Only a wrap placed over an earlier hook has B, NOP in its trampoline; the first wrap holds
    // the displaced instruction there and ends the walk.
    uint32_t back = peek_u32(veneer + 16, 0);
    if (!a64_is_b(back) || peek_u32(veneer + 20, 0) != A64_NOP) return false;
    veneer = a64_branch_dest(veneer + 16, back);
  }
  return false;
}

// Sends the function to the handler and returns the trampoline, through which the handler can call
// what was there before. Words 0-3 load and jump to the handler; words 4-5 are the trampoline.
// Wrapping first with A and then with B leads the target to B's veneer; B's trampoline branches to
// A's veneer, and A's trampoline runs the displaced first instruction and continues at target + 4.
// Null means that nothing was installed, which includes a handler already in the chain.
void* install_wrap_raw(uintptr_t target, const void* handler, const char* name) {
  uint32_t first = code_word(target);
  uintptr_t chain = 0;  // the earlier hook's veneer this wrap leads to
  if (a64_is_b(first)) {
    chain = a64_branch_dest(target, first);
    if (chain_calls(chain, uint64_t(handler))) {
      bkn_log("%s: 0x%lx already wrapped by this handler -- skip\n", name, target);
      return nullptr;
    }
  } else if (first != A64_PACIASP && first != A64_BTI_C) {
    bkn_log("%s: 0x%lx not PACIASP/BTI c -- wrap off\n", name, target);
    return nullptr;
  }
  uint32_t* v = veneer_near(target, 6, name, "wrap off");
  if (!v) return nullptr;
  const uintptr_t va = uintptr_t(v), trampoline = va + 16;
  if (!reaches(target, va, name) || (chain && !reaches(trampoline, chain, name))) return nullptr;
  uint32_t w[6];
  w[0] = LDR_X16_AHEAD_8;
  w[1] = BR_X16;
  put_literal(w + 2, hollow() ? trampoline : uint64_t(handler));
  w[4] = chain ? emit_b(trampoline, chain) : first;
  w[5] = chain ? A64_NOP : emit_b(va + 20, target + 4);
  if (!seal_veneer(v, w, 6, name) || !point_site(target, emit_b(target, va), name, "target")) return nullptr;
  flip_record(va + 8, trampoline, name);
  bkn_log("%s: wrap installed target=0x%lx veneer=0x%lx\n", name, target, va);
  return (void*)trampoline;
}

// ---- call-site hooks ----------------------------------------------------------------------

// The common core of the call-site kinds: `expected` is the BL or BLR the site must hold,
// `literal` the word index of the handler literal, `stock_value` what flip puts there instead
// (for a BLR site: the veneer's last word, BR x<n>).
static int install_call_hook(uintptr_t site, uint32_t expected, uint32_t* words, int count, int literal,
                             uint64_t stock_value, const char* name) {
  uint32_t found = code_word(site);
  if (found != expected) {
    bkn_log("%s: 0x%lx not the expected call 0x%08x (0x%08x) -- hook off\n", name, site, expected, found);
    return -1;
  }
  uint32_t* v = veneer_near(site, count, name, "hook off");
  if (!v) return -1;
  const uintptr_t va = uintptr_t(v);
  if (!reaches(site, va, name)) return -1;
  const bool blr = a64_is_blr(expected);
  if (hollow()) {
    if (blr) {
      // The BL now at the site sets x30 just as the BLR did, so a plain BR completes the call.
      words[0] = emit_br(a64_blr_reg(expected));
    } else {  // straight on to the stock callee
      words[0] = LDR_X16_AHEAD_8;
      words[1] = BR_X16;
      put_literal(words + 2, a64_branch_dest(site, expected));
    }
  }
  if (!seal_veneer(v, words, count, name) || !point_site(site, emit_bl(site, va), name, "site")) return -1;
  // A recorded BLR veneer has 9 words, so this is the address of word 8, the BR. With 8 words
  // recording is off and flip_record ignores the value.
  if (blr) stock_value = va + 4 * uintptr_t(count - 1);
  flip_record(va + 4 * uintptr_t(literal), stock_value, name);
  bkn_log("%s: call hook installed site=0x%lx veneer=0x%lx\n", name, site, va);
  return 0;
}

// The handler takes the callee's place: it gets the same arguments, returns directly behind the
// site, and must call the stock callee itself if that is wanted.
int install_call_redirect(uintptr_t site, uintptr_t callee, const void* handler, const char* name) {
  uint32_t w[4] = {LDR_X16_AHEAD_8, BR_X16};
  put_literal(w + 2, uint64_t(handler));
  return install_call_hook(site, emit_bl(site, callee), w, 4, 2, callee, name);
}

// The handler gets a pointer to the saved registers, regs[0] to regs[8] for x0 to x8 and regs[9]
// for x30. What it writes there is loaded back before the jump to the callee, which still runs and
// returns behind the site.
int install_call_regs(uintptr_t site, uintptr_t callee, void (*handler)(uint64_t* regs), const char* name) {
  uint32_t w[22];
  emit_save_regs(w);
  w[6] = emit_mov_x_sp(0);
  w[7] = emit_ldr_literal(A64_X16, 4 * (18 - 7));
  w[8] = emit_blr(A64_X16);
  emit_load_regs(w + 9);
  w[15] = emit_ldr_literal(A64_X16, 4 * (20 - 15));
  w[16] = BR_X16;
  w[17] = A64_NOP;
  put_literal(w + 18, uint64_t(handler));
  put_literal(w + 20, callee);
  return install_call_hook(site, emit_bl(site, callee), w, 22, 18, uint64_t(&flip_stock_regs), name);
}

// x16 carries the veneer's own addresses, so a value or call target in it would be lost.
static bool good_reg(int reg) { return reg >= 0 && reg <= 30 && reg != A64_X16; }

// LDR x16, cell; STR x<m>, [x16] (or NOP); LDR x16, handler; BR x16; cell; handler
static void emit_cell_veneer(uint32_t* w, uint64_t* cell, int reg, const void* handler) {
  // Both loads reach 16 bytes ahead: word 0 finds the cell in words 4-5, word 2 the handler in
  // words 6-7.
  w[0] = LDR_X16_AHEAD_16;
  w[1] = reg >= 0 ? emit_str_x16(reg) : A64_NOP;
  w[2] = LDR_X16_AHEAD_16;
  w[3] = BR_X16;
  put_literal(w + 4, uint64_t(cell));
  put_literal(w + 6, uint64_t(handler));
}

int install_call_redirect_reg(uintptr_t site, uintptr_t callee, const void* handler, uint64_t* cell, int reg,
                              const char* name) {
  if (!good_reg(reg) || !cell) {
    bkn_log("%s: bad register -- hook off\n", name);
    return -1;
  }
  uint32_t w[8];
  emit_cell_veneer(w, cell, reg, handler);
  return install_call_hook(site, emit_bl(site, callee), w, 8, 6, callee, name);
}

int install_blr_redirect_reg(uintptr_t site, int reg, const void* handler, uint64_t* cell, int reg_m,
                             const char* name) {
  if (!good_reg(reg) || (reg_m >= 0 && (!good_reg(reg_m) || !cell))) {
    bkn_log("%s: bad register -- hook off\n", name);
    return -1;
  }
  uint32_t w[9];
  emit_cell_veneer(w, reg_m >= 0 ? cell : nullptr, reg_m, handler);
  // flip's stock state: the call through the register the site made
  w[8] = emit_br(reg);
  return install_call_hook(site, emit_blr(reg), w, flip_recording() ? 9 : 8, 6, 0, name);
}

int install_blr_redirect(uintptr_t site, int reg, const void* handler, const char* name) {
  return install_blr_redirect_reg(site, reg, handler, nullptr, -1, name);
}

// ---- instruction hooks --------------------------------------------------------------------

// `dest`, the target of a B at the site, already runs a veneer whose code starts with `first`.
static bool veneer_starts_with(uintptr_t dest, uint32_t first) {
  // A flip veneer has its code proper at word 4, 16 bytes in, behind the load, the BR and the
  // literal, so both places are tried.
  if (peek_u32(dest, 0) == first) return true;
  return flip_on() && peek_u32(dest, 0) == LDR_X16_AHEAD_8 && peek_u32(dest + 4, 0) == BR_X16 &&
         peek_u32(dest + 16, 0) == first;
}

// Runs the caller's words in place of one instruction and resumes at site + 4. With count 3 and
// back 2, words 0 and 1 run and word 2 is overwritten with the branch back. In a flip veneer these
// sit at words 4 to 6, and words 7 and 8 hold the original instruction and its own branch, 9 words
// in total.
int install_insn_veneer(uintptr_t site, uint32_t expected, const uint32_t* words, int count, int back,
                        const char* name) {
  const uint32_t rerun[2] = {expected, 0};
  if (hollow()) {
    // An instruction that depends on its own address would compute another result in the veneer,
    // so it cannot be rerun there.
    if (count >= 2 && count <= 64 && !a64_is_pc_relative(expected)) {
      words = rerun;
      count = 2;
      back = 1;
    } else {
      bkn_log("%s: hollow not possible -- stays active\n", name);
    }
  }
  uint32_t found = code_word(site);
  // Tested before the comparison with expected, because an already patched site holds a B.
  if (count > 0 && a64_is_b(found) && veneer_starts_with(a64_branch_dest(site, found), words[0])) {
    bkn_log("%s: 0x%lx already patched -- skip\n", name, site);
    return 0;
  }
  if (found != expected) {
    bkn_log("%s: 0x%lx is 0x%08x, not 0x%08x -- not patched\n", name, site, found, expected);
    return -1;
  }
  if (count < 1 || count > 64 || back < 0 || back >= count) {
    bkn_log("%s: bad veneer size\n", name);
    return -1;
  }
  bool flip = flip_recording();
  if (flip && a64_is_pc_relative(expected)) {
    bkn_log("%s: flip not possible -- stays active\n", name);
    flip = false;
  }
  // flip: LDR x16 / BR x16 / code address, then the code, then the re-executing pair
  const int code = flip ? 4 : 0, total = count + (flip ? 6 : 0);
  uint32_t* v = veneer_near(site, total, name, "not patched");
  if (!v) return -1;
  const uintptr_t va = uintptr_t(v);
  auto at = [va](int i) { return va + 4 * uintptr_t(i); };
  if (!reaches(site, va, name) || !reaches(at(code + back), site + 4, name) ||
      (flip && !reaches(at(total - 1), site + 4, name)))
    return -1;
  uint32_t w[70];
  if (flip) {
    w[0] = LDR_X16_AHEAD_8;
    w[1] = BR_X16;
    put_literal(w + 2, at(code));
    w[total - 2] = expected;
    w[total - 1] = emit_b(at(total - 1), site + 4);
  }
  memcpy(w + code, words, 4 * size_t(count));
  w[code + back] = emit_b(at(code + back), site + 4);
  if (!seal_veneer(v, w, total, name) || !point_site(site, emit_b(site, va), name, "site")) return -1;
  // Flipping swaps the entry address between the caller's code at word 4 and the rerun pair at the
  // end.
  if (flip) flip_record(at(2), at(total - 2), name);
  bkn_log("%s: insn veneer installed site=0x%lx veneer=0x%lx\n", name, site, va);
  return 0;
}

int patch_insn(uintptr_t site, uint32_t expected, uint32_t replacement, const char* name) {
  uint32_t found = code_word(site);
  // A repeated call succeeds without another write.
  if (found == replacement) return 0;
  if (found != expected) {
    bkn_log("%s: 0x%lx is 0x%08x, not 0x%08x -- not patched\n", name, site, found, expected);
    return -1;
  }
  if (patch_store_word(site, replacement) != 0) {
    bkn_log("%s: mprotect 0x%lx failed\n", name, site);
    return -1;
  }
  return 0;
}
