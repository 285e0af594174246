// Mute Type Audio: a note the sequencer dispatches for a muted pad that still sounds (its mute
// fades it over 16 periods) releases the pad's voice first; a dispatch from elsewhere, or Mute
// Type Event, leaves it sounding.
#include "tests/device/device.h"

namespace {

const std::string kNote = std::string(NOTES_DIR) + "/0_45.wav";

device_options audio_mutes(int mute_type) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj",
             std::string("echo mutetype=") + std::to_string(mute_type) + " > /media/VAZSD/brakmod.conf"};
  return opt;
}

device_run retrigger(int mute_type, const char* path) {
  device_options opt = audio_mutes(mute_type);
  // pad A01 plays note 36
  return run_device({"wait-log export_dispatch: wrap installed", "project-load /data/p.xpj", "pad-load 1 1 " + kNote,
                     "pad 0 100", "idle", "audio 2", "pad-mute 1 1 1", std::string("seq-event ") + path + " 1 36",
                     "audio 1", "voices", "dispatch", "quit"},
                    opt);
}

}  // namespace

TEST(AudioNoteMute, ARetriggeredMutedPadsVoiceIsReleased) {
  struct {
    int mute_type;
    const char* path;
    bool released;
  } cases[] = {{0, "play", true}, {0, "loop", true}, {0, "chase", true}, {0, "other", false}, {1, "play", false}};
  for (const auto& c : cases) {
    device_run r = retrigger(c.mute_type, c.path);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "dispatch notes=1 ")) << c.path << "\n" << r.out;
    // released, the voice falls silent within the period; else the mute's fade goes on
    EXPECT_EQ(contains(r.out, "voices active=0 "), c.released) << c.mute_type << " " << c.path << "\n" << r.out;
    EXPECT_EQ(contains(r.out, "releases=1 preps=1 posts=1"), c.released) << r.out;
  }
}

// The same through the running transport: the sequence's own notes of A01 as the playhead passes
// them, the first releasing the voice, the next finding none.
TEST(AudioNoteMute, TheRunningSequenceReleasesTheVoice) {
  device_run r = run_device({"wait-log export_dispatch: wrap installed", "project-load /data/p.xpj", "clips 1",
                             "event-add 1 1 note 36 100", "idle", "pad-load 1 1 " + kNote, "seq-notes on", "pad 0 100",
                             "idle", "audio 2", "pad-mute 1 1 1", "transport 0 1 0 0", "audio 30", "voices", "dispatch",
                             "quit"},
                            audio_mutes(0));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "voices active=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "releases=1 preps=1 posts=1")) << r.out;
}
