// The pick lights' pure parts: which pad banks hold something, the bank view and the SEQ view.
#include "tracks/trksel.h"

namespace {
constexpr int kPads = 16, kBanks = 8;
constexpr uint32_t kWhite = 0xffffff, kUsed = 0xff0000, kEmpty = 0x1a0000, kQueued = 0xff0000;
}  // namespace

// A bank is used when at least one slice reaches it: 33 slices fill banks 0 and 1 and start bank
// 2, giving bits 0x07.
uint8_t trksel_chop_banks(int slices) {
  uint8_t bits = slices > 0 ? 1 : 0;
  for (int k = 1; k < kBanks; k++)
    if (slices > kPads * k) bits |= uint8_t(1u << k);
  return bits;
}

// Once a bank's bit is set its other pads are skipped, so `used` is not called for every index.
uint8_t trksel_group_banks(int count, int (*used)(int index, void* user), void* user) {
  uint8_t bits = 0;
  if (count > kBanks * kPads) count = kBanks * kPads;
  for (int i = 0; i < count; i++)
    if (!(bits & (1u << (i / kPads))) && used(i, user)) bits |= uint8_t(1u << (i / kPads));
  return bits;
}

// Bank 2 with used bits 0x05 packs to 0x205. Valid words are not negative, which leaves -1 free
// for no view.
int32_t trksel_banks_word(int bank, uint8_t used) {
  return bank < 0 || bank >= kBanks ? -1 : int32_t(uint32_t(bank) << 8 | used);
}

int trksel_bank_view(int32_t word, uint32_t* colours) {
  if (word < 0) return 0;
  int current = (word >> 8) & 7;
  for (int pad = 0; pad < kPads; pad++)
    colours[pad] = pad >= kBanks ? 0 : pad == current ? kWhite : (word >> pad) & 1 ? kUsed : kEmpty;
  return 1;
}

void trksel_seq_colours(const trksel_seq_view& v, uint32_t* colours) {
  for (int pad = 0; pad < kPads; pad++) {
    int s = v.bank * kPads + pad;
    colours[pad] = 0;
    if (s >= v.count) continue;
    // The queued test comes first, so a sequence both queued and current shows the queued colour.
    if (s == v.queued)
      colours[pad] = kQueued;
    else if (s == v.current)
      colours[pad] = v.current_rgb;
    else if (v.used && v.used(s, v.user))
      colours[pad] = v.used_rgb;
  }
}
