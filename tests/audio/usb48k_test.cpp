// The 48 kHz gadget wrapper over a fake next layer: which offers it wraps, the limits it hands
// the stock, what it asks of the gadget, the silence it primes playback with, and positions.
#include "audio/usb48k.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/core/log_capture.h"

namespace {

// The gadget under the wrapper, and what reached it.
struct fake_gadget {
  // The defaults describe a gadget that gets wrapped; a test changes single fields to leave that
  // case.
  unsigned rate_min = 48000, rate_max = 48000;
  bool s32 = true;
  int any_error = 0;  // what snd_pcm_hw_params_any answers
  // Limits in frames at the gadget's 48000 Hz, not the stock's 44100.
  snd_pcm_uframes_t period_min = 16, period_max = 8192, buffer_min = 32, buffer_max = 65536;
  snd_pcm_uframes_t asked_period = 0, asked_buffer = 0;
  long write_error = 0;  // what snd_pcm_writei answers instead of taking frames
  long avail = -1;  // what snd_pcm_avail answers; -1: the free room (playback) or the frames held (capture)
  // The room is buffer minus queued. Nothing in the fake plays frames by itself: a test lowers
  // queued to let playback time pass, and raises held to let captured frames arrive.
  snd_pcm_uframes_t buffer = 0, queued = 0, held = 0;
  // Interleaved stereo samples, so two entries for each frame.
  std::vector<int32_t> written;
  int plain_opens = 0, slave_opens = 0, closes = 0, starts = 0;
  // The wrapper's plugin, set by f_ioplug_create. Null means no wrapper was created, and the tests
  // call its callbacks through this pointer in ALSA's place.
  snd_pcm_ioplug_t* io = nullptr;
  // The last range set for each SND_PCM_IOPLUG_HW_* parameter.
  std::map<int, std::pair<unsigned, unsigned>> minmax;
};
fake_gadget g;
// Only their addresses matter: they tell which of the three opens a returned handle came from.
char slave_handle, plain_handle, wrapper_handle;

snd_pcm_t* as_pcm(char* p) { return reinterpret_cast<snd_pcm_t*>(p); }

extern "C" {
int f_open(snd_pcm_t** out, const char*, snd_pcm_stream_t, int mode) {
  // The tests open with mode 0, so a nonblocking open can only be the wrapper's own open of the
  // gadget beneath it.
  if (mode & SND_PCM_NONBLOCK) {
    g.slave_opens++;
    *out = as_pcm(&slave_handle);
  } else {
    g.plain_opens++;
    *out = as_pcm(&plain_handle);
  }
  return 0;
}
int f_close(snd_pcm_t* pcm) {
  g.closes++;
  // Closing an ioplug pcm runs the plugin's close callback, as in ALSA; the wrapper releases its
  // gadget there.
  if (pcm == as_pcm(&wrapper_handle) && g.io) g.io->callback->close(g.io);
  return 0;
}
snd_pcm_sframes_t f_readi(snd_pcm_t*, void* buf, snd_pcm_uframes_t n) {
  if (n > g.held) n = g.held;
  // 8 bytes a frame: two channels of 32 bits.
  memset(buf, 0, n * 8);
  g.held -= n;
  return snd_pcm_sframes_t(n);
}
snd_pcm_sframes_t f_writei(snd_pcm_t*, const void* buf, snd_pcm_uframes_t n) {
  // The error comes first, so a failing gadget takes no frames at all, whatever room it has.
  if (g.write_error) return g.write_error;
  // Takes part of a write when room is short: with a buffer of 1920 and 1900 queued, 20 frames go
  // in. A full buffer gives -EAGAIN, as a nonblocking pcm does.
  if (n > g.buffer - g.queued) n = g.buffer - g.queued;
  if (n == 0) return -EAGAIN;
  auto* p = static_cast<const int32_t*>(buf);
  g.written.insert(g.written.end(), p, p + n * 2);
  g.queued += n;
  return snd_pcm_sframes_t(n);
}
snd_pcm_sframes_t f_avail(snd_pcm_t*) {
  if (g.avail != -1) return g.avail;
  // Needs the wrapper's io for the direction, so it works only once f_ioplug_create has run.
  return snd_pcm_sframes_t(g.io->stream == SND_PCM_STREAM_PLAYBACK ? g.buffer - g.queued : g.held);
}
int f_start(snd_pcm_t*) { return g.starts++, 0; }
int f_zero(snd_pcm_t*) { return 0; }
int f_hw(snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; }
int f_any(snd_pcm_t*, snd_pcm_hw_params_t*) { return g.any_error; }
// The parameter blocks are opaque to the caller, and these fakes neither read nor write them, so
// any nonzero size will do.
size_t f_sizeof() { return 64; }
int f_set_access(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_access_t) { return 0; }
int f_set_format(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t) { return 0; }
int f_test_format(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_format_t f) {
  return f == SND_PCM_FORMAT_S32_LE && g.s32 ? 0 : -EINVAL;
}
int f_set_uint(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned) { return 0; }
int f_set_rate(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned, int) { return 0; }
// Leaves *v as it was, so the gadget grants exactly the size asked for and the tests can check the
// request itself.
int f_period_near(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t* v, int*) { return g.asked_period = *v, 0; }
int f_buffer_near(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t* v) {
  g.asked_buffer = *v;
  // The granted size is also the room that f_writei and f_avail count against.
  g.buffer = *v;
  return 0;
}
int f_ch_min(const snd_pcm_hw_params_t*, unsigned* v) { return *v = 1, 0; }
// Channels 1 to 18 are where the factors 1 and 18 in the byte limits come from.
int f_ch_max(const snd_pcm_hw_params_t*, unsigned* v) { return *v = 18, 0; }
int f_rate_min(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = g.rate_min, 0; }
int f_rate_max(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = g.rate_max, 0; }
int f_periods_min(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = 2, 0; }
int f_periods_max(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = 64, 0; }
int f_psize_min(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v, int*) { return *v = g.period_min, 0; }
int f_psize_max(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v, int*) { return *v = g.period_max, 0; }
int f_bsize_min(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v) { return *v = g.buffer_min, 0; }
int f_bsize_max(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v) { return *v = g.buffer_max, 0; }
int f_sw_current(snd_pcm_t*, snd_pcm_sw_params_t*) { return 0; }
int f_boundary(const snd_pcm_sw_params_t*, snd_pcm_uframes_t* v) { return *v = 1u << 30, 0; }
int f_sw_set(snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t) { return 0; }
int f_sw(snd_pcm_t*, snd_pcm_sw_params_t*) { return 0; }
int f_poll_count(snd_pcm_t*) { return 1; }
int f_poll(snd_pcm_t*, struct pollfd*, unsigned) { return 1; }
int f_revents(snd_pcm_t*, struct pollfd*, unsigned, unsigned short* r) { return *r = 0, 0; }
// Fills in the fields ALSA would, and makes wrapper_handle the pcm that the open hands back.
int f_ioplug_create(snd_pcm_ioplug_t* io, const char*, snd_pcm_stream_t stream, int) {
  g.io = io;
  io->stream = stream;
  io->pcm = as_pcm(&wrapper_handle);
  return 0;
}
int f_param_list(snd_pcm_ioplug_t*, int, unsigned, const unsigned*) { return 0; }
int f_param_minmax(snd_pcm_ioplug_t*, int type, unsigned lo, unsigned hi) {
  g.minmax[type] = {lo, hi};
  return 0;
}
}

// Stands in for the symbol lookup; a name missing from the table gives null. The casts to void*
// drop type checking, so each fake's signature has to be kept equal to ALSA's by hand.
void* lookup(const char* name) {
  static const std::map<std::string, void*> table = {
      {"snd_pcm_open", (void*)f_open}, {"snd_pcm_close", (void*)f_close}, {"snd_pcm_readi", (void*)f_readi},
      {"snd_pcm_writei", (void*)f_writei}, {"snd_pcm_avail", (void*)f_avail}, {"snd_pcm_start", (void*)f_start},
      {"snd_pcm_drop", (void*)f_zero}, {"snd_pcm_prepare", (void*)f_zero}, {"snd_pcm_hw_free", (void*)f_zero},
      {"snd_pcm_hw_params", (void*)f_hw}, {"snd_pcm_hw_params_sizeof", (void*)f_sizeof},
      {"snd_pcm_hw_params_any", (void*)f_any}, {"snd_pcm_hw_params_set_access", (void*)f_set_access},
      {"snd_pcm_hw_params_set_format", (void*)f_set_format}, {"snd_pcm_hw_params_test_format", (void*)f_test_format},
      {"snd_pcm_hw_params_set_channels", (void*)f_set_uint}, {"snd_pcm_hw_params_set_rate", (void*)f_set_rate},
      {"snd_pcm_hw_params_set_period_size_near", (void*)f_period_near},
      {"snd_pcm_hw_params_set_buffer_size_near", (void*)f_buffer_near},
      {"snd_pcm_hw_params_get_channels_min", (void*)f_ch_min}, {"snd_pcm_hw_params_get_channels_max", (void*)f_ch_max},
      {"snd_pcm_hw_params_get_rate_min", (void*)f_rate_min}, {"snd_pcm_hw_params_get_rate_max", (void*)f_rate_max},
      {"snd_pcm_hw_params_get_periods_min", (void*)f_periods_min},
      {"snd_pcm_hw_params_get_periods_max", (void*)f_periods_max},
      {"snd_pcm_hw_params_get_period_size_min", (void*)f_psize_min},
      {"snd_pcm_hw_params_get_period_size_max", (void*)f_psize_max},
      {"snd_pcm_hw_params_get_buffer_size_min", (void*)f_bsize_min},
      {"snd_pcm_hw_params_get_buffer_size_max", (void*)f_bsize_max},
      {"snd_pcm_sw_params_sizeof", (void*)f_sizeof}, {"snd_pcm_sw_params_current", (void*)f_sw_current},
      {"snd_pcm_sw_params_get_boundary", (void*)f_boundary},
      {"snd_pcm_sw_params_set_start_threshold", (void*)f_sw_set},
      {"snd_pcm_sw_params_set_stop_threshold", (void*)f_sw_set},
      {"snd_pcm_sw_params_set_avail_min", (void*)f_sw_set}, {"snd_pcm_sw_params", (void*)f_sw},
      {"snd_pcm_poll_descriptors_count", (void*)f_poll_count}, {"snd_pcm_poll_descriptors", (void*)f_poll},
      {"snd_pcm_poll_descriptors_revents", (void*)f_revents}, {"snd_pcm_ioplug_create", (void*)f_ioplug_create},
      {"snd_pcm_ioplug_set_param_list", (void*)f_param_list},
      {"snd_pcm_ioplug_set_param_minmax", (void*)f_param_minmax},
  };
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

class Usb48kTest : public testing::Test {
 protected:
  void SetUp() override {
    g = fake_gadget{};
    usb48k_reset_for_tests();
    alsa_fake_lookup(lookup);
  }
  void TearDown() override {
    // Closes whatever wrapper the test left open, while the fake lookup is still in place.
    if (g.io) g.io->callback->close(g.io);
    alsa_fake_lookup(nullptr);
    usb48k_reset_for_tests();
  }
  // Opens the gadget and runs what ALSA runs for the stock's hw_params and prepare.
  snd_pcm_t* open(snd_pcm_stream_t stream, snd_pcm_uframes_t period, snd_pcm_uframes_t buffer) {
    snd_pcm_t* pcm = nullptr;
    EXPECT_EQ(usb48k_open(&pcm, "hw:UAC2Gadget", stream, 0), 0);
    // The plain handle has no plugin behind it, so there are no callbacks to run.
    if (pcm != as_pcm(&wrapper_handle)) return pcm;
    // ALSA sets these fields before it calls hw_params, so they must be filled first here too.
    g.io->channels = 2;
    g.io->period_size = period;
    g.io->buffer_size = buffer;
    EXPECT_EQ(g.io->callback->hw_params(g.io, nullptr), 0);
    EXPECT_EQ(g.io->callback->prepare(g.io), 0);
    return pcm;
  }
  snd_pcm_sframes_t transfer(std::vector<int32_t>& frames) {
    // The first sample is at bit 0 and a frame is 64 bits long, two interleaved 32-bit samples;
    // the vector's size divided by 2 is therefore the frame count.
    snd_pcm_channel_area_t area{frames.data(), 0, 64};
    return g.io->callback->transfer(g.io, &area, 0, frames.size() / 2);
  }
};

TEST_F(Usb48kTest, WrapsOnlyAGadgetWithout44100That48000S32Suits) {
  // A range that includes 44100 needs no wrapper and logs nothing. The last row has the first
  // one's rates but a lower-case name, which shows that the name is matched by case.
  struct row {
    const char* name;
    unsigned rate_min, rate_max;
    bool s32;
    bool wrapped;
    const char* log;
  } rows[] = {
      {"hw:UAC2Gadget", 48000, 48000, true, true, "usb48k: play: 44100 Hz app view on the 48000 Hz gadget\n"},
      {"hw:UAC2Gadget", 44100, 48000, true, false, nullptr},
      {"hw:UAC2Gadget", 48000, 48000, false, false, "usb48k: play gadget rate 48000-48000, no 48000 S32_LE -- plain hw pcm\n"},
      {"hw:UAC2Gadget", 96000, 96000, true, false, "usb48k: play gadget rate 96000-96000, no 48000 S32_LE -- plain hw pcm\n"},
      {"hw:uac2gadget", 48000, 48000, true, false, nullptr},
  };
  for (const row& r : rows) {
    // Run by hand for each row, so that open counts and plugin from the row before do not carry
    // over.
    SetUp();
    g.rate_min = r.rate_min;
    g.rate_max = r.rate_max;
    g.s32 = r.s32;
    snd_pcm_t* pcm = nullptr;
    EXPECT_EQ(usb48k_open(&pcm, r.name, SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_EQ(pcm == as_pcm(&wrapper_handle), r.wrapped) << r.rate_min;
    EXPECT_EQ(g.plain_opens, r.wrapped ? 0 : 1) << r.rate_min;
    if (r.log) {
      EXPECT_TRUE(log_text().find(r.log) != std::string::npos) << r.log;
    }
    TearDown();
    // The row's plugin is closed by now; a pointer left here would make the fixture's own TearDown
    // close it a second time.
    g.io = nullptr;
  }
}

TEST_F(Usb48kTest, AGadgetWhoseSpaceCannotBeReadOpensPlainAndSaysSo) {
  // The failure comes after the gadget has been opened for probing, so the wrapper must close that
  // handle before it opens the plain one.
  g.any_error = -EIO;
  snd_pcm_t* pcm = nullptr;
  EXPECT_EQ(usb48k_open(&pcm, "hw:UAC2Gadget", SND_PCM_STREAM_CAPTURE, 0), 0);
  EXPECT_EQ(pcm, as_pcm(&plain_handle));
  EXPECT_EQ(g.closes, 1) << "the slave is closed";
  EXPECT_TRUE(log_text().find("usb48k: capt configuration space not read -- plain hw pcm\n") != std::string::npos)
      << log_text();
}

TEST_F(Usb48kTest, TheStockSeesTheGadgetsLimitsAt44100) {
  // One gadget frame is 0.92 frames at 44100 and two are 1.84. Rounding down would give the 0 and
  // 1 that the check below excludes.
  g.period_min = 1;
  g.buffer_min = 2;
  open(SND_PCM_STREAM_PLAYBACK, 128, 384);
  // frames x 4 bytes x channels: minimums of 1 and 2 frames, not 0 and 1
  EXPECT_EQ(g.minmax[SND_PCM_IOPLUG_HW_PERIOD_BYTES], std::make_pair(1u * 4, 18u * 7526 * 4));
  EXPECT_EQ(g.minmax[SND_PCM_IOPLUG_HW_BUFFER_BYTES], std::make_pair(1u * 2 * 4, 18u * 60211 * 4));
  EXPECT_EQ(g.minmax[SND_PCM_IOPLUG_HW_RATE], std::make_pair(44100u, 44100u));
  EXPECT_TRUE(log_text().find("usb48k: play wrapper: ch 1-18, periods 2-64, app period 1-7526, buffer 2-60211 frames\n") !=
              std::string::npos);
}

TEST_F(Usb48kTest, AsksTheGadgetForTheSameTimeAt48000) {
  open(SND_PCM_STREAM_PLAYBACK, 441, 1764);
  // 441 x 48000 / 44100 is exactly 480, and 1764 gives exactly 1920.
  EXPECT_EQ(g.asked_period, 480u);
  EXPECT_EQ(g.asked_buffer, 1920u);
  // The next open replaces g.io, after which TearDown could no longer reach this wrapper.
  g.io->callback->close(g.io);
  open(SND_PCM_STREAM_CAPTURE, 128, 384);
  EXPECT_EQ(g.asked_period, 140u);  // 139.3 rounded up
  // 384 x 48000 / 44100 = 417.96, rounded up.
  EXPECT_EQ(g.asked_buffer, 418u);
  EXPECT_EQ(usb48k_capture_wrapped(), 1);
}

// Start primes the empty gadget with a period of silence; the position never counts it.
TEST_F(Usb48kTest, PrimingSilenceIsNotPlayedTime) {
  open(SND_PCM_STREAM_PLAYBACK, 128, 4096);
  EXPECT_EQ(g.io->callback->start(g.io), 0);
  EXPECT_EQ(g.starts, 1);
  // A period of 128 asks the gadget for 140 frames, so 280 samples of silence are written.
  ASSERT_EQ(g.written.size(), 2u * g.asked_period);
  EXPECT_EQ(g.io->callback->pointer(g.io), 0);
  std::vector<int32_t> block(2 * 128, 1 << 24);
  EXPECT_EQ(transfer(block), 128);
  snd_pcm_sframes_t before = g.io->callback->pointer(g.io);
  // Frames taken, less those still queued behind the silence, converted to 44100. With 120 such
  // frames queued, 120 x 44100 / 48000 gives 110 and the position is 18.
  EXPECT_EQ(before, 128 - snd_pcm_sframes_t(g.queued - g.asked_period) * 44100 / 48000);
  g.queued -= g.asked_period;  // the gadget played the silence
  EXPECT_EQ(g.io->callback->pointer(g.io), before);
  g.queued = 0;  // ... and the stock's frames
  EXPECT_EQ(g.io->callback->pointer(g.io), 128);
}

TEST_F(Usb48kTest, PositionNeverGoesBackwards) {
  // The 30 blocks add up to 3840 frames, below the 8192 buffer, so the position cannot wrap and a
  // plain comparison with the last one holds.
  open(SND_PCM_STREAM_PLAYBACK, 128, 8192);
  g.io->callback->start(g.io);
  std::vector<int32_t> block(2 * 128, 1 << 24);
  snd_pcm_sframes_t last = 0;
  // -1 is the fake's normal answer; 100000 is more room than the gadget's whole buffer.
  const long answers[] = {-1, -EIO, -1, 100000, -1, -1};
  for (int i = 0; i < 30; i++) {
    transfer(block);
    g.avail = answers[i % 6];  // a failing or nonsense avail reads as nothing queued
    snd_pcm_sframes_t p = g.io->callback->pointer(g.io);
    // Back to normal before the next transfer, so only the position call sees the odd answer.
    g.avail = -1;
    EXPECT_GE(p, last) << i;
    last = p;
    // Every third round the gadget plays 100 frames. The count is unsigned, so it stops at 0
    // instead of wrapping.
    if (i % 3 == 0) g.queued = g.queued > 100 ? g.queued - 100 : 0;
  }
}

// Frames the FIFO took are the stock's no longer: a gadget error after the push does not make
// the stock send them again; it is counted and reported at the next position.
TEST_F(Usb48kTest, AGadgetErrorAfterThePushKeepsTheFramesTaken) {
  open(SND_PCM_STREAM_PLAYBACK, 128, 4096);
  g.io->callback->start(g.io);
  // Set after start, because start itself writes the priming silence.
  g.write_error = -EIO;
  std::vector<int32_t> block(2 * 128, 1 << 24);
  EXPECT_EQ(transfer(block), 128);
  EXPECT_EQ(g.io->callback->pointer(g.io), -EIO);
  g.write_error = 0;
  EXPECT_GE(g.io->callback->pointer(g.io), 0);
  usb48k_stats_log();
  // The write error was in force for one transfer and one position call, and the count ends at 2
  // xruns. The frames were all taken, so nothing is counted as dropped or short.
  EXPECT_NE(log_text().find("1 starts, 1 prepares, 2 xruns, 0 dropped, 0 short (0 frames)"), std::string::npos)
      << log_text();
}

TEST_F(Usb48kTest, CaptureKeepsTheNewestFramesWithinTheStocksBuffer) {
  open(SND_PCM_STREAM_CAPTURE, 128, 256);
  g.io->callback->start(g.io);
  // 2000 gadget frames are about 1837 at 44100, far more than the stock's buffer of 256.
  g.held = 2000;
  EXPECT_EQ(g.io->callback->pointer(g.io), 0);  // 256 frames held: the buffer's worth, position 256 mod 256
  // The position call empties the gadget completely, although only the newest 256 converted frames
  // are kept.
  EXPECT_EQ(g.held, 0u);
  std::vector<int32_t> block(2 * 300);
  EXPECT_EQ(transfer(block), 256);  // short by 44
  usb48k_stats_log();
  std::string log = log_text();
  // The log line is checked in two pieces, which leaves the dropped count between them unchecked.
  EXPECT_TRUE(log.find("1 starts, 1 prepares, 0 xruns, ") != std::string::npos) << log;
  EXPECT_TRUE(log.find(" short (44 frames), fifo max 256\n") != std::string::npos) << log;
}

}  // namespace
