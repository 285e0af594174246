/*
 * Follows pointers from a command factory with peek_ptr and compares what they reach with the
 * identities held in `used`. padmix_qlink_use must run first, as a zero factory class fails the
 * check. padmix_qlink_ok adds logging and the optional repair to that check.
 */
#include "mixer/padmix/padmix_qlink.h"

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "mixer/padmix/padmix.h"

namespace {

namespace L = stock_layout;

constexpr size_t kZeroBlockSize = 256;  // more than any read through X's reference
alignas(16) const unsigned char zero_block[kZeroBlockSize] = {};

padmix_qlink_stock used{};

void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Points X's reference at the zero block once; the stock's insert commands read through it.
void repair(uintptr_t x) {
  uintptr_t zero = padmix_qlink_zero();
  uintptr_t was = peek_ptr(x + L::qlink_ref);
  if (was == zero) return;
  if (was) bkn_log("padmix: Q-Link X+0x90 was %p (never set on the AC50) -- replaced\n", ptr(was));
  *reinterpret_cast<uintptr_t*>(x + L::qlink_ref) = zero;
  bkn_log("padmix: Q-Link fix: X %p +0x90 -> zero block\n", ptr(x));
}

}  // namespace

void padmix_qlink_use(const padmix_qlink_stock* stock) { used = stock ? *stock : padmix_qlink_stock{}; }

int padmix_qlink_check(uintptr_t cf, uintptr_t* x_out) {
  uintptr_t x = cf ? peek_ptr(cf + L::controller_services) : 0;
  // Set before the tests, so padmix_qlink_ok can log X even for a refused factory.
  if (x_out) *x_out = x;
  if (!cf || !used.factory_class || peek_ptr(cf + L::controller_class) != used.factory_class) return 0;
  uintptr_t project = peek_ptr(cf + L::controller_project);
  // Without the test of project, two null project pointers would count as a match.
  return x && project && peek_ptr(x + L::qlink_project) == project;
}

int padmix_qlink_ok(uintptr_t cf) {
  if (!cf) return 0;
  uintptr_t x = 0;
  if (!padmix_qlink_check(cf, &x)) {
    bkn_log("padmix: Q-Link X check failed (X %p) -- insert command refused\n", ptr(x));
    return 0;
  }
  // Only after the check has passed, since repair writes straight into X.
  if (used.repair) repair(x);
  return 1;
}

uintptr_t padmix_qlink_zero() { return used.repair ? uintptr_t(zero_block) : 0; }
