// Pad Mix's effect-page readers on the simulated device: the stock's DSP objects of the Mother
// Ducker, the Bus Compressor and the Limiter are found through the build's table, and the
// Mother Ducker's partner is named across the track and the submix.
#include "tests/device/device.h"

// What each DSP is made to report comes back as the page's meters; an effect without a DSP
// reads none.
TEST(PadmixDsp, TheStockDspObjectsGiveThePageMeters) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "wait-log padmix: PAD FX wrap installed",
                             "project-load /data/p.xpj",
                             // Mother Ducker, Bus Compressor, Limiter and Delay on the track, the
                             // ducker's input on Submix 1 (all on bus 1)
                             "insert 1 0 7", "insert 1 1 23", "insert 1 2 24", "insert 1 3 12", "insert -1 0 8",
                             "fx-dsp track 1 0 -12 0 0", "fx-dsp track 1 1 1 -0.5 0.25", "fx-dsp track 1 2 -3 -1 -4",
                             "fx-dsp track 1 3 0 0 0", "mod-dsp track 1 0", "mod-dsp track 1 1", "mod-dsp track 1 2",
                             "mod-dsp track 1 3", "mod-dsp submix 1 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "fx-dsp track 1 0 ducker -12.000000 0.000000 0.000000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "error: fx-dsp: no DSP in track 1 slot 3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-dsp track 1 0 levels=0.000,0.000 gr=-12.000 text=\"Input: Submix 1\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-dsp track 1 1 levels=0.000,0.000 gr=-7.500 text=\"\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-dsp track 1 2 levels=-3.000,-1.000 gr=-4.000 text=\"\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-dsp track 1 3 levels=0.000,0.000 gr=0.000 text=\"\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-dsp submix 1 0 levels=0.000,0.000 gr=0.000 text=\"Ducker: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Kit\"\n")) << r.out;
}
