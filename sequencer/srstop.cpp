// The Sample Record STOP handler: checked whole, jumped over once, then run in its place on the
// control thread that handles STOP.
#include "sequencer/srstop.h"

#include <sys/mman.h>
#include <unistd.h>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;

// The writable state keeps PROT_EXEC because the rest of the page is code that other threads may
// be running meanwhile.
constexpr int kRX = PROT_READ | PROT_EXEC, kRWX = PROT_READ | PROT_WRITE | PROT_EXEC;
// the handler's address: the two words directly after the no-op
constexpr int kLiteralWord = 3;
// the address lands before the load and the branch that use it, the load before the branch
constexpr int kWriteOrder[kSrstopJumpWords] = {kLiteralWord, kLiteralWord + 1, 2, 0, 1};

// A copy, filled before the jump is written, since the handler may run as soon as the jump is
// there.
srstop_stock kept;

// The mask works because page sizes are powers of two: with 4096, 0x12345 gives 0x12000.
uintptr_t page_of(uintptr_t addr) { return addr & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1); }

}  // namespace

void srstop_jump_words(uintptr_t handler, uint32_t out[kSrstopJumpWords]) {
  // The address sits 12 bytes past this load. x16 is the scratch register the calling convention
  // leaves for such jumps, so the arguments in x0 and x1 reach the handler untouched.
  out[0] = emit_ldr_literal(A64_X16, 4 * kLiteralWord);
  out[1] = emit_br(A64_X16);
  out[2] = A64_NOP;
  out[kLiteralWord] = uint32_t(uint64_t(handler));
  out[kLiteralWord + 1] = uint32_t(uint64_t(handler) >> 32);
}

int srstop_start(uintptr_t site, const uint32_t* stock_words, uintptr_t stop_function, uintptr_t handler,
                 const srstop_stock* stock, const srstop_io* io) {
  // All the words are compared before anything is written, so a mismatch leaves the code as it
  // was.
  for (int i = 0; i < kSrstopWords; i++) {
    uint32_t found = io->read(site + 4 * uintptr_t(i));
    if (found != stock_words[i]) {
      bkn_log("srstop: word %d is 0x%08x, not stock -- off\n", i, found);
      return -1;
    }
  }
  if (io->read(stop_function) != A64_PACIASP) {
    bkn_log("srstop: v11 not PACIASP -- off\n");
    return -1;
  }
  // The minus one keeps a block that ends exactly on a page border to one page. With 4096-byte
  // pages, the 48 bytes at 0xfd0 end at 0xfff, while at 0xfd4 they reach 0x1003 and need two.
  const uintptr_t first = page_of(site), last = page_of(site + 4 * kSrstopWords - 1);
  if (io->protect(first, kRWX) != 0 || (last != first && io->protect(last, kRWX) != 0)) {
    io->protect(first, kRX);
    bkn_log("srstop: mprotect failed -- off\n");
    return -1;
  }
  kept = *stock;
  uint32_t jump[kSrstopJumpWords];
  srstop_jump_words(handler, jump);
  uint32_t* code = reinterpret_cast<uint32_t*>(site) + kSrstopJumpWord;
  for (int i : kWriteOrder) __atomic_store_n(&code[i], jump[i], __ATOMIC_RELEASE);
  // Without the flush a core could go on running the old words from its instruction cache.
  io->flush(uintptr_t(code), sizeof jump);
  io->protect(first, kRX);
  if (last != first) io->protect(last, kRX);
  bkn_log("srstop: installed at 0x%lx (STOP stays on Sample Record)\n", site);
  return 0;
}

void srstop_stop(uintptr_t object, uint64_t button) {
  if (!(button & 1) || !object) return;
  uintptr_t screen = *reinterpret_cast<const uintptr_t*>(object + L::srstop_screen);
  if (!screen || *reinterpret_cast<const uint32_t*>(screen + L::modes_current) != L::srstop_mode_record) return;
  uintptr_t mode = *reinterpret_cast<const uintptr_t*>(object + L::srstop_padrec);
  // The vtable is compared before the call, so padrec_stop is given only an object of the class it
  // belongs to.
  if (mode && kept.padrec_stop && peek_ptr(mode) == kept.padrec_vtable) {
    kept.padrec_stop(mode);
    return;
  }
  bkn_log("srstop: no PadRecordMode (%p) -- recording not stopped\n", reinterpret_cast<void*>(mode));
}
