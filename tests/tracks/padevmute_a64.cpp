// The veneers run: over objects of every class, flag, count, route and owner, in both Mute Types,
// each leaves the value its reference gives.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/a64.h"
#include "tracks/padevmute.h"

namespace {

// The objects' layout in this test (not the stand-in's, so nothing depends on its numbers).
constexpr int kMute = 40, kCount = 8, kRoute = 12, kSecond = 16, kOwner = 24, kCounter = 32, kFade = 48, kFrame = 24;
// three class words at three addresses
void* class_a[2];
void* class_b[2];
void* class_other[2];
// The Mute Type, 1 for Event and 0 for Audio. The veneers get its address, so a case changes it
// without building the code again.
int32_t setting;

// Raw bytes written by offset. The highest offset in use is kFade at 48, which leaves room within
// the 64 bytes; put does not check this.
struct alignas(8) mem {
  uint8_t bytes[64];
  template <typename T>
  void put(int at, T v) { memcpy(bytes + at, &v, sizeof v); }
};

// A class is told by the address in the object's first word; the arrays' contents play no part.
const void* vtable_of(int cls) { return cls == PEM_CLASS_A ? class_a : cls == PEM_CLASS_B ? class_b : class_other; }

// An object as the veneers read it; its second object lives in `second`.
void build(mem& m, mem& second, const padevmute_object& o, int flag_byte, int second_byte, bool has_second) {
  // Both objects are reused from case to case, so they are cleared first; fields that build does
  // not set are then zero.
  memset(&m, 0, sizeof m);
  memset(&second, 0, sizeof second);
  m.put(0, vtable_of(o.cls));
  m.put(kMute, uint8_t(flag_byte));
  m.put(kCount, o.count);
  m.put(kRoute, int32_t(o.route));
  second.put(kMute, uint8_t(second_byte));
  m.put(kSecond, has_second ? &second : nullptr);
}

// The veneer's words as code that returns at its branch back; w9 is its value.
struct veneer {
  // The mapped page, owned by this object and unmapped in the destructor. It stays null when no
  // veneer was built, which the tests check before running.
  uint32_t* code = nullptr;
  explicit veneer(int site) {
    const padevmute_layout l{uintptr_t(&setting), uintptr_t(class_a), uintptr_t(class_b), kMute, kCount, kRoute,
                             kSecond, kOwner, kCounter, kFrame};
    uint32_t words[kPadevmuteBufferWords];
    // The load stands for the stock's own instruction, reading a byte at x0 plus the offset into
    // w9. The fade site reads its byte from kFade, the others from kMute.
    int back = 0, n = padevmute_veneer(site, emit_ldrb_imm(9, 0, site == PEM_FADE ? kFade : kMute), l, words, &back);
    EXPECT_GT(n, 0);
    if (n <= 0) return;
    // The word at back is the branch into the stock code, which does not exist here. A return in
    // its place brings control back to run, with the result still in w9.
    words[back] = A64_RET;
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    code = static_cast<uint32_t*>(p);
    memcpy(code, words, 4 * size_t(n));
    // The words were written as data; without this the processor could fetch stale instructions
    // from the page.
    __builtin___clear_cache(reinterpret_cast<char*>(code), reinterpret_cast<char*>(code + n));
  }
  ~veneer() {
    if (code) munmap(code, 4096);
  }
  // x0 the object, x29 a frame that holds the owner
  uint32_t run(const void* object, const void* owner) const {
    // The owner's address goes where the veneer looks for it, at x29 + 24, which is index 3 of
    // these 8-byte words.
    uint64_t frame[8] = {};
    frame[kFrame / 8] = uint64_t(owner);
    register const void* x0 asm("x0") = object;
    uint32_t out;
    // The call overwrites x30 and the veneer needs x29 to point at the test's frame, so both are
    // saved on the stack and restored afterwards. Restoring them leaves w9 alone, so it can be
    // copied out last. x16 and x17 are listed as clobbered because the veneer uses them.
    asm volatile(
        "stp x29, x30, [sp, #-16]!\n\t"
        "mov x29, %[frame]\n\t"
        "blr %[fn]\n\t"
        "ldp x29, x30, [sp], #16\n\t"
        "mov %w[out], w9\n\t"
        : [out] "=&r"(out), "+r"(x0)
        : [fn] "r"(code), [frame] "r"(frame)
        : "x9", "x16", "x17", "x30", "memory", "cc");
    return out;
  }
};

const int kClasses[] = {PEM_OTHER, PEM_CLASS_A, PEM_CLASS_B};
// Zero and one, each without and with bit 31, so that a veneer treating bit 31 as part of the
// count would differ from the reference.
const uint32_t kCounts[] = {0, 1, 0x80000000u, 0x80000001u};
const int kBytes[] = {0, 1, 2, 3};  // bit 0 is the flag

}  // namespace

TEST(PadEventMuteVeneers, ObjectSitesMatchTheReference) {
  // PEM_FADE is absent because it has another reference function and finds its owner in the voice,
  // not in the frame.
  for (int site : {PEM_VOICE, PEM_RAMP, PEM_RAMPRESET, PEM_MIX, PEM_MIXRESET}) {
    veneer v(site);
    ASSERT_TRUE(v.code) << site;
    mem m, second, owner, unused;
    // For the second byte and the owner's class, -1 means a null pointer. The loops make 2304
    // combinations for each site.
    for (int event : {0, 1})
      for (int cls : kClasses)
        for (int flag : kBytes)
          for (uint32_t count : kCounts)
            for (int route : {1, 2})
              for (int second_byte : {-1, 0, 1})
                for (int owner_cls : {-1, int(PEM_OTHER), int(PEM_CLASS_A), int(PEM_CLASS_B)}) {
                  setting = event;
                  // The reference gets only bit 0 of the flag while memory gets the whole byte, so
                  // the veneer has to mask it itself. A missing second object and an open one both
                  // count as 0.
                  padevmute_object o{cls, flag & 1, count, route, second_byte > 0};
                  build(m, second, o, flag, second_byte < 0 ? 0 : second_byte, second_byte >= 0);
                  padevmute_object ow{owner_cls, 0, 0, 0, 0};
                  build(owner, unused, ow, 0, 0, false);
                  int want = padevmute_value(site, event, o, owner_cls < 0 ? nullptr : &ow);
                  ASSERT_EQ(v.run(&m, owner_cls < 0 ? nullptr : &owner), uint32_t(want))
                      << "site " << site << " event " << event << " class " << cls << " flag " << flag << " count "
                      << count << " route " << route << " second " << second_byte << " owner " << owner_cls;
                }
  }
}

// Here the owner's address is stored in the voice itself, so run gets a null frame owner. The
// counters lie on both sides of 0x80000000, where the expected value changes.
TEST(PadEventMuteVeneers, MuteFadeMatchesTheReference) {
  veneer v(PEM_FADE);
  ASSERT_TRUE(v.code);
  mem voice, owner, unused;
  for (int event : {0, 1})
    for (int fade : kBytes)
      for (uint32_t counter : {0u, 5u, 0x80000000u, 0x80000001u, 0xffffffffu})
        for (int owner_cls : {-1, int(PEM_OTHER), int(PEM_CLASS_A), int(PEM_CLASS_B)})
          for (uint32_t count : kCounts)
            for (int route : {1, 2}) {
              setting = event;
              padevmute_object ow{owner_cls, 0, count, route, 0};
              build(owner, unused, ow, 0, 0, false);
              memset(&voice, 0, sizeof voice);
              voice.put(kOwner, owner_cls < 0 ? nullptr : &owner);
              voice.put(kFade, uint8_t(fade));
              voice.put(kCounter, counter);
              // Unlike the flag in the other test, the fade byte goes to the reference unmasked,
              // so both sides have to look at bit 0 alone.
              int want = mutefade_value(event, fade, counter, owner_cls < 0 ? nullptr : &ow);
              ASSERT_EQ(v.run(&voice, nullptr), uint32_t(want))
                  << "event " << event << " fade " << fade << " counter " << counter << " owner " << owner_cls
                  << " count " << count << " route " << route;
            }
}
