// The split job's names, files, digests and program lines, and the child it stops.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "sample/split/split_io.h"
#include "sample/split/split_proc.h"
#include "tests/shell_output.h"
#include "tests/temp_folder.h"

namespace {

// Returns what the command printed, so the tests can compare the written files with what
// independent tools read from them.
std::string run(const std::string& command) { return shell_output(command); }

// Characters a file name cannot carry become one underscore each, and a null or empty name becomes
// "Sample". The prefix is at most 24 bytes and never ends inside a UTF-8 character: thirteen
// two-byte characters make 26 bytes, of which twelve whole ones are kept.
TEST(SplitNames, PrefixAndPick) {
  struct row {
    const char* name;
    const char* prefix;
  } rows[] = {
      {"a/b:c", "a_b_c"},
      {"", "Sample"},
      {nullptr, "Sample"},
      {"x\"*<>?\\|\t", "x________"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
      // 23 bytes then a two-byte character: the cut moves back before it
      {"abcdefghijklmnopqrstuvw\xc3\xa9z", "abcdefghijklmnopqrstuvw"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
  };
  for (const row& r : rows) {
    char out[32];
    split_prefix(r.name, out);
    EXPECT_STREQ(out, r.prefix) << (r.name ? r.name : "(null)");
  }
  // The stems are bits 1, 2, 4 and 8 for V, D, B and O, so 9 gives "VO". The plus for merge
  // appears only when more than one stem is picked: 6 with merge gives "DB+", but 2 with merge
  // stays "D".
  struct pick {
    int stems, merge;
    const char* want;
  } picks[] = {{15, 0, "VDBO"}, {15, 1, "VDBO+"}, {2, 1, "D"}, {9, 0, "VO"}, {6, 1, "DB+"}};
  for (const pick& p : picks) {
    char out[8];
    split_pick(p.stems, p.merge, out);
    EXPECT_STREQ(out, p.want);
  }
}

class SplitFiles : public TempFolder {};

TEST_F(SplitFiles, InputFileReadBackBySox) {
  std::string in = path("in.wav");
  int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const uint32_t frames = 1000;
  std::vector<float> data(frames * 2);
  for (uint32_t i = 0; i < frames; i++) {
    // The left channel rises from -0.5 to just under 0.5 and the right is its negative, so swapped
    // channels or a shifted frame would show in the comparison.
    data[2 * i] = float(i) / frames - 0.5f;
    data[2 * i + 1] = -data[2 * i];
  }
  uint8_t head[44];
  split_wav_header(head, 2, 48000, frames);
  ASSERT_TRUE(split_write_all(fd, head, sizeof head));
  ASSERT_TRUE(split_write_all(fd, data.data(), data.size() * 4));
  close(fd);
  std::string info = run(std::string(SOX_PATH) + " --i '" + in + "'");
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
  EXPECT_NE(info.find("1000 samples"), std::string::npos) << info;
  EXPECT_NE(info.find("32-bit Floating Point PCM"), std::string::npos) << info;
  // With -D sox adds no dither, which would otherwise change the samples on their way back.
  std::string raw = run(std::string(SOX_PATH) + " -D '" + in + "' -t raw -e floating-point -b 32 -");
  // This has to stop the test on a mismatch, because the memcpy below copies as many bytes as sox
  // returned into a buffer sized for the data.
  ASSERT_EQ(raw.size(), data.size() * 4);
  std::vector<float> back(data.size());
  memcpy(back.data(), raw.data(), raw.size());
  for (size_t i = 0; i < data.size(); i++) ASSERT_NEAR(back[i], data[i], 1e-6) << i;  // sox keeps 32-bit integers
}

// The job's buffered writer, in chunks of uneven sizes past its buffer's end: every frame read
// back in place.
TEST_F(SplitFiles, BufferedInputFileReadBackBySox) {
  std::string in = path("in.wav");
  split_wav_out out{open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 0, false};
  ASSERT_GE(out.fd, 0);
  const uint32_t frames = 300000;  // 2.4 MB
  std::vector<float> data(frames * 2);
  // The values are multiples of 1/65536, which a float holds exactly. They repeat only after 65536
  // values, so a lost or doubled chunk would put the wrong values in place.
  for (uint32_t i = 0; i < data.size(); i++) data[i] = float(i % 65536) / 65536.0f - 0.5f;
  uint8_t head[44];
  split_wav_header(head, 2, 44100, frames);
  ASSERT_TRUE(split_wav_put(&out, head, sizeof head));
  // The chunks run 1, 8, 57, 400, 2801, 19608, 17191 frames and so on. The added 1 keeps a step
  // from ever being 0, which would stall the loop, and the min cuts the last chunk to the frames
  // left.
  for (uint32_t at = 0, step = 1; at < frames; step = step * 7 % 20011 + 1) {
    uint32_t n = std::min(step, frames - at);
    ASSERT_TRUE(split_wav_put(&out, data.data() + 2 * at, size_t(n) * 8));
    at += n;
  }
  // Closing the bare descriptor knows nothing of the writer's buffer, so the tail has to be
  // flushed first or it would be missing from the file.
  ASSERT_TRUE(split_wav_flush(&out));
  close(out.fd);
  std::string raw = run(std::string(SOX_PATH) + " -D '" + in + "' -t raw -e floating-point -b 32 -");
  ASSERT_EQ(raw.size(), data.size() * 4);
  std::vector<float> back(data.size());
  memcpy(back.data(), raw.data(), raw.size());
  for (size_t i = 0; i < data.size(); i++) ASSERT_NEAR(back[i], data[i], 1e-6) << i;
}

TEST_F(SplitFiles, CopyRule) {
  write("src", std::string(200000, 'a'));
  std::string src = path("src"), dst = path("dst");
  ASSERT_EQ(split_copy(src.c_str(), dst.c_str()), 0);
  struct stat a, b;
  ASSERT_EQ(stat(src.c_str(), &a), 0);
  ASSERT_EQ(stat(dst.c_str(), &b), 0);
  EXPECT_EQ(b.st_size, 200000);
  // The copy takes over the source's modification time, which together with the size is what later
  // decides whether it can be kept.
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
  EXPECT_EQ(access((dst + ".tmp").c_str(), F_OK), -1);
  // same size and time: kept as it is
  ASSERT_EQ(truncate(dst.c_str(), 0), 0);
  // Shrinking to 0 and growing again leaves a file of the right size filled with zero bytes. A
  // first byte of 00 after the next copy then proves that the file was left alone.
  ASSERT_EQ(truncate(dst.c_str(), 200000), 0);
  timespec t[2] = {a.st_atim, a.st_mtim};
  // The truncations changed the modification time, so it is set back to the source's; otherwise
  // the copy would be renewed for that reason.
  ASSERT_EQ(utimensat(AT_FDCWD, dst.c_str(), t, 0), 0);
  ASSERT_EQ(split_copy(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(run("head -c 1 '" + dst + "' | od -An -tx1"), " 00\n");
  // writable by others: replaced
  ASSERT_EQ(chmod(dst.c_str(), 0777), 0);
  // Size and time still match and the content is still zeros, so only the mode can cause the
  // renewal that brings back the "a".
  ASSERT_EQ(split_copy(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(run("head -c 1 '" + dst + "'"), "a");
  // a changed source: copied again
  write("src", std::string(1000, 'b'));
  ASSERT_EQ(split_copy(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(run("cat '" + dst + "'"), std::string(1000, 'b'));
  // a link planted as the target is replaced, never followed
  ASSERT_EQ(unlink(dst.c_str()), 0);
  write("victim", "keep");
  ASSERT_EQ(symlink(path("victim").c_str(), dst.c_str()), 0);
  ASSERT_EQ(split_copy(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(run("cat '" + path("victim") + "'"), "keep");
  EXPECT_EQ(split_copy(path("absent").c_str(), dst.c_str()), -1);
}

TEST(SplitSha256, Fips180Vectors) {
  struct row {
    std::string text;
    const char* hex;
  } rows[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A piece of 77 bytes is one 64-byte block and 13 bytes over, so the part carried to the next
  // call keeps changing. For the empty text the loop does not run and the digest is that of no
  // input.
  for (const row& r : rows) {
    sha256_state s;
    sha256_begin(&s);
    // in uneven pieces, so the block joins are crossed
    for (size_t at = 0; at < r.text.size(); at += 77) sha256_add(&s, r.text.data() + at, std::min<size_t>(77, r.text.size() - at));
    uint8_t d[32];
    char hex[65];
    sha256_end(&s, d);
    sha256_hex(d, hex);
    EXPECT_STREQ(hex, r.hex) << r.text.size();
  }
}

TEST(SplitSha256, BuiltFilesAsSha256sumSeesThem) {
  for (const char* file : {STEMCUT_FILE, RUNTIME_FILE}) {
    int fd = open(file, O_RDONLY);
    ASSERT_GE(fd, 0) << file;
    char hex[65];
    ASSERT_EQ(sha256_fd(fd, hex), 0);
    close(fd);
    // The tool prints the file name after the digest, so just the 64 hex digits are compared.
    EXPECT_EQ(run(std::string("sha256sum '") + file + "'").substr(0, 64), hex) << file;
    // A refusal by split_digest_ok is accepted for a file that the user running the test cannot
    // write, since the check looks at more than the content.
    EXPECT_TRUE(split_digest_ok(file, hex) || access(file, W_OK) != 0) << file;
  }
}

TEST_F(SplitFiles, DigestOnlyOnOurOwnFile) {
  write("f", "abc");
  std::string f = path("f");
  const char* abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ASSERT_EQ(chmod(f.c_str(), 0755), 0);
  EXPECT_EQ(split_digest_ok(f.c_str(), abc), 1);
  // "ba78" is how the right digest begins, so a match of the leading digits is not enough.
  EXPECT_EQ(split_digest_ok(f.c_str(), "ba78"), 0);
  // The content is unchanged; write permission for others is by itself a reason to refuse.
  ASSERT_EQ(chmod(f.c_str(), 0757), 0);
  EXPECT_EQ(split_digest_ok(f.c_str(), abc), 0);
  ASSERT_EQ(chmod(f.c_str(), 0755), 0);
  // The mode is good again and the file would pass under its own name, so the refusal below comes
  // from the link.
  ASSERT_EQ(symlink(f.c_str(), path("l").c_str()), 0);
  EXPECT_EQ(split_digest_ok(path("l").c_str(), abc), 0);
}

// The log callback is a plain function without a context argument, so the lines it receives are
// kept in a global.
std::vector<std::string> logged;
void keep_log(const char* line) { logged.push_back(line); }

// Gives a parser that expects the first `outputs` of Vox, Drms, Bass and Othr, in that order, in
// /m/.split with the prefix Loop. The log is emptied after the begin, so a test sees only what its
// own input logged.
split_lines lines_for(int outputs) {
  split_lines s{};
  s.log = keep_log;
  int32_t masks[4] = {1, 2, 4, 8};
  split_lines_begin(&s, "/m/.split", "Loop", outputs, masks);
  logged.clear();
  return s;
}

TEST(SplitLines, WhatEachLineMeans) {
  struct row {
    const char* input;
    int stems, stray, memory;
    const char* text;
  } rows[] = {
      {"progress 3/10\n", 0, 0, 0, ""},
      {"wrote /m/.split/Loop-Vox.wav\nwrote /m/.split/Loop-Drms.wav\n", 2, 0, 0, ""},
      {"wrote /m/.split/Loop-Drms.wav\n", 0, 1, 0, ""},  // not the next output
      {"wrote /etc/passwd\n", 0, 1, 0, ""},
      {"stemcut: cannot write /m/.split/Loop-Vox.wav.part: No space\n", 0, 0, 0, "Cannot write to the SD card"},
      {"stemcut: cannot rename x\n", 0, 0, 0, "Cannot write to the SD card"},
      {"stemcut: cannot write /m/.split/Metalloc-Vox.wav.part: No space\n", 0, 0, 0, "Cannot write to the SD card"},
      {"stemcut: cannot write /m/.split/Loop-Vox.wav.part: Cannot allocate memory\n", 0, 0, 1,
       "Cannot write to the SD card"},
      {"stemcut: SCHED_IDLE: Operation not permitted\nstemcut: ioprio idle: Operation not permitted\n", 0, 0, 0, ""},
      {"stemcut: Out Of Memory\n", 0, 0, 1, "Out Of Memory"},
      {"stemcut: cannot start a thread\n", 0, 0, 1, "cannot start a thread"},
      {"blas: memory regions exhausted\n", 0, 0, 0, ""},  // not the program's own line
      {"stemcut: a message that is much longer than forty-seven characters in all\n", 0, 0, 0,
       "a message that is much longer than forty-seven "},
  };
  // A "wrote" line counts as a stem only if it names the next expected output; other paths count
  // as stray. Messages lose their "stemcut: " and are cut at 47 characters. A write error always
  // shows the card text, yet "Cannot allocate memory" in it still sets memory_words, while the
  // "alloc" inside the file name Metalloc does not.
  for (const row& r : rows) {
    split_lines s = lines_for(2);
    split_lines_feed(&s, r.input, strlen(r.input));
    EXPECT_EQ(s.stem_count, r.stems) << r.input;
    EXPECT_EQ(s.stray_wrote, r.stray) << r.input;
    EXPECT_EQ(s.memory_words, r.memory) << r.input;
    EXPECT_STREQ(s.text, r.text) << r.input;
  }
  split_lines s = lines_for(4);
  const char* in = "progress 1/";
  // A line may arrive in pieces: "progress 1/" waits until the next feed brings the 7 and the
  // newline, and only then gives 1 of 7. The start of the following line stays pending.
  split_lines_feed(&s, in, strlen(in));
  split_lines_feed(&s, "7\nprogr", 6);
  EXPECT_EQ(s.done, 1);
  EXPECT_EQ(s.total, 7);
  EXPECT_TRUE(logged.empty());  // progress lines are not logged
}

TEST(SplitLines, FifthWroteAndAnOverlongLine) {
  split_lines s = lines_for(4);
  std::string all;
  for (const char* w : {"Vox", "Drms", "Bass", "Othr", "Vox"}) all += std::string("wrote /m/.split/Loop-") + w + ".wav\n";
  // All four expected outputs are in when the second Vox arrives, so it is neither a fifth stem
  // nor a stray one.
  split_lines_feed(&s, all.data(), all.size());
  EXPECT_EQ(s.stem_count, 4);
  EXPECT_EQ(s.stray_wrote, 0);
  EXPECT_STREQ(s.stems[3], "/m/.split/Loop-Othr.wav");

  s = lines_for(1);
  // The "wrote" text begins exactly 1,100 bytes in. A parser that took up reading in the middle of
  // an overlong line could mistake it for a finished stem.
  std::string huge = "stemcut: " + std::string(1091, 'x') + "wrote /m/.split/Loop-Vox.wav";  // 1,100+ bytes
  for (size_t at = 0; at < huge.size(); at += 300) split_lines_feed(&s, huge.data() + at, std::min<size_t>(300, huge.size() - at));
  // The newline ends the dropped line, and the progress line after it is read as usual, which
  // gives the total of 4.
  split_lines_feed(&s, "\nprogress 2/4\n", 14);
  EXPECT_EQ(s.stem_count, 0);  // the overlong line's tail is no line
  EXPECT_EQ(s.text_set, 0);
  EXPECT_EQ(s.total, 4);
}

TEST(SplitProcess, TermThenOneKillForAChildThatIgnoresTerm) {
  char sh[] = "/bin/sh", c[] = "-c";
  // An ignored signal stays ignored across exec, so sleep does not react to TERM either. Because
  // exec keeps the process id, the KILL hits sleep itself and no grandchild is left holding the
  // pipe open.
  char script[] = "trap '' TERM; echo progress 1/2; exec sleep 60";
  char* argv[] = {sh, c, script, nullptr};
  char path_var[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path_var, nullptr};
  pid_t pid;
  int fd;
  ASSERT_EQ(split_spawn(argv, envp, &pid, &fd), 0);
  split_lines s = lines_for(1);
  struct state {
    int asked;
    int64_t stop_at;
  } st{0, 0};
  // The first question lets the child run on; the second asks for a stop and notes the time. The
  // 2001 is the wait in milliseconds between TERM and KILL, which the measured time must reach.
  split_watch w{&st,
                [](void* ctx) {
                  auto* t = static_cast<state*>(ctx);
                  t->asked++;
                  if (t->asked < 2) return kSplitGoOn;
                  if (!t->stop_at) t->stop_at = split_now_ms();
                  return kSplitStopMemory;
                },
                nullptr, 2001};
  split_stop stop = split_follow(fd, pid, &s, w);
  int64_t took = split_now_ms() - st.stop_at;
  // split_follow leaves both the descriptor and the ended child to its caller, so the test closes
  // one and reaps the other.
  close(fd);
  int status;
  ASSERT_EQ(split_reap(pid, &status), 0);
  EXPECT_EQ(stop, kSplitStopMemory);
  // Death by KILL rather than TERM shows that the first signal was sent in vain and the second was
  // needed.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_GE(took, 2001);
  EXPECT_EQ(st.asked, 2);  // never asked again once a stop was sent
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(split_reap(pid, &status), -1);  // ECHILD
}

}  // namespace
