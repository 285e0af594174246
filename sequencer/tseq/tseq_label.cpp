// B2 on the Sample Record screen toggles To Seq; the label in region 4 shows it (or the Input FX
// page's state while that page owns the key).
#include <atomic>

#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"
#include "ui/text.h"

namespace {

constexpr int kB2 = 13;
// Both edges are inside the box, so 115 to 202 is 88 columns. kBoxWidth must change along with
// them.
constexpr int kBoxLeft = 115, kBoxRight = 202, kBoxTop = 15, kBoxBottom = 32, kBoxWidth = 88;
constexpr int kBaseline = 28, kTextSize = 768;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// release_owed is set by a consumed press, so that its release is consumed too.
std::atomic<int> installed{0}, release_owed{0};

int recfx() {
  const tseq_stock& st = tseq_calls();
  return st.recfx_label ? st.recfx_label() : -1;
}

}  // namespace

void tseq_label_installed() { installed.store(1); }

// Only a press on Sample Record toggles. The release is judged by release_owed and not by the
// screen, so it is still consumed when the screen changed while the key was down.
int tseq_note(int note, int velocity) {
  const tseq_stock& st = tseq_calls();
  if (note != kB2 || !installed.load()) return 0;
  if (velocity > 0 && st.sample_record && st.sample_record()) {
    if (st.set_toseq) st.set_toseq(!(st.toseq && st.toseq()));
    release_owed.store(1);
    return 1;
  }
  // The exchange clears the debt, so one press consumes one release.
  if (!velocity && release_owed.exchange(0)) return 1;
  return 0;
}

// The stride counts pixels: with a stride of 1280 the top left corner is 15 * 1280 + 115 = 19315.
// When off, only the border and the text are written, and the inside keeps what was there.
void tseq_paint(uint32_t* pixels, int stride, int height) {
  const tseq_stock& st = tseq_calls();
  int r = recfx();
  int on = r < 0 ? (st.toseq && st.toseq()) : r;
  uint32_t fill = on ? kWhite : kBlack;
  for (int y = kBoxTop; y <= kBoxBottom && y < height; y++)
    for (int x = kBoxLeft; x <= kBoxRight && x < stride; x++) {
      bool border = y == kBoxTop || y == kBoxBottom || x == kBoxLeft || x == kBoxRight;
      if (on || border) pixels[size_t(y) * size_t(stride) + size_t(x)] = on ? fill : kWhite;
    }
  const char* text = r < 0 ? "To Seq" : "Input FX";
  // Centres the text: a width of 40 starts at 115 + (88 - 40) / 2 = 139.
  int x = kBoxLeft + (kBoxWidth - text_width(text, kTextSize)) / 2;
  text_draw(pixels, stride, height, x, kBaseline, text, on ? kBlack : kWhite, kTextSize);
}

// The watch thread's step: shown on Sample Record while no take records.
void tseq_label_update() {
  const tseq_stock& st = tseq_calls();
  tseq_take_state& t = tseq_state();
  uintptr_t looper = t.take.load();
  bool show = st.sample_record && st.sample_record() && (!looper || tseq_rec_state(looper) == 0);
  // One number for what the label shows: 0 or 1 for To Seq off or on, 2 and up for the Input FX
  // states, so switching between the two always changes the key.
  int r = recfx(), key = r < 0 ? (st.toseq && st.toseq() ? 1 : 0) : r + 2;
  bool shown = t.label_shown.load();
  // Redraws only on appearing or on a changed key, not at every step.
  if (show && (!shown || t.label_key.load() != key)) {
    if (st.overlay_update) st.overlay_update(kTseqRegion, nullptr, 1);
  } else if (!show && shown) {
    if (st.overlay_update) st.overlay_update(kTseqRegion, nullptr, 0);
  }
  t.label_key.store(key);
  t.label_shown.store(show);
}
