// Sequence pads in the stock SEQ pad mode: the pad of the current sequence and those of sequences
// that hold events light in the module's colours; the stock's own mark of a used sequence (one
// that was current once) lights nothing.
#include <string>

#include "tests/device/panel.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";

// Pads 5 to 16 of bank 0 (sequences 5 to 16) as `seq-pads` lists them, up to the line's end.
std::string tail_pads(int lit) {
  std::string t;
  for (int pad = 4; pad < 16; pad++) t += pad == 5 || (lit > 1 && pad == 6) ? " 1f001f" : " 000000";
  return t + "\n";
}

}  // namespace

// Sequence 1 is current. Sequence 5 was current once and holds nothing; sequence 6 holds a note.
// A note added to sequence 7 while the mode is open lights its pad at a later refill.
TEST(SeqPads, SeqPadsLit) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kReady, "wait-log seqpads: init", "project-load /data/one.xpj", "sequence 5",
                             "sequence 1", "event-add 6 1 note 36 0", "mode 8364",
                             "until seq-pads ~" + tail_pads(1).substr(0, tail_pads(1).size() - 1), "seq-pads",
                             "event-add 7 1 note 36 0",
                             "until seq-pads ~" + tail_pads(2).substr(0, tail_pads(2).size() - 1), "seq-pads",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // sequences 2 to 4 get the stand-in's default notes only once something asks for their clips,
  // so their pads are not checked
  EXPECT_TRUE(contains(r.out, "seq-pads open bank 0: ff00ff ")) << r.out;
  EXPECT_TRUE(contains(r.out, tail_pads(2))) << r.out;
}
