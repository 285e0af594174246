// The export's plan: its jobs, folders, space, the card's mount and probe, and removing files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/export/export_jobs.h"

namespace {

// Checks the export's job list, folders, card state and refusals with literal inputs and with real
// files in a fresh folder under /tmp. A test that touches the disk owns a TempDir, which makes its
// folder when built and deletes it with its contents at the end of the scope. The request checks
// start from a request that passes, let one small function spoil it, and compare step and text.
// Cases with two faults at once fix which refusal comes first.
struct TempDir {
  char path[32] = "/tmp/xpplanXXXXXX";
  TempDir() { EXPECT_TRUE(mkdtemp(path)); }
  ~TempDir() { EXPECT_EQ(system(("rm -rf " + std::string(path)).c_str()), 0); }
  std::string operator/(const char* sub) const { return std::string(path) + "/" + sub; }
};

TEST(ExportPlan, Jobs) {
  // The second and fourth tracks drop out, while the third stays because its last flag outweighs
  // the first. With the mixdown in front that makes four jobs: the mix and tracks 1, 3 and 5.
  export_track_info tracks[] = {
      {0x10, false, true, false, "Kick"},  {0x20, true, true, false, "Muted"},
      {0x30, true, true, true, "Unmuted"}, {0x40, false, false, false, "Empty"},
      {0x50, false, true, false, "A/B"},
  };
  export_plan_in in{"/m/X/Song", "/Stems", "Song - S01", "", " - ", true, true, tracks, 5};
  export_job jobs[kExportMaxJobs];
  int n = 0;
  ASSERT_EQ(export_plan(&in, jobs, &n), 0);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(jobs[0].path, "/m/X/Song/Song - S01.wav");
  EXPECT_EQ(jobs[0].track, 0u);
  EXPECT_EQ(jobs[1].number, 1);
  // A stem's number is its place in the list counted from 1, skipped tracks included, so the
  // second stem here is number 3.
  EXPECT_EQ(jobs[2].number, 3);
  EXPECT_STREQ(jobs[2].path, "/m/X/Song/Stems/Song - S01 - Tr03 - Unmuted.wav");
  EXPECT_STREQ(jobs[3].path, "/m/X/Song/Stems/Song - S01 - Tr05 - A_B.wav");
  // The same input is changed step by step. An empty plan still returns 0, so a caller has to look
  // at n.
  in.mix = false;
  ASSERT_EQ(export_plan(&in, jobs, &n), 0);
  EXPECT_EQ(n, 3);
  in.stems_on = false;
  ASSERT_EQ(export_plan(&in, jobs, &n), 0);
  EXPECT_EQ(n, 0) << "nothing to do: the caller refuses";
  // 16 tracks and the mixdown make 17 jobs.
  export_track_info many[20];
  for (int i = 0; i < 20; i++) many[i] = {uintptr_t(i + 1), false, true, false, "T"};
  in = {"/m", "", "b", "", "_", true, true, many, 20};
  ASSERT_EQ(export_plan(&in, jobs, &n), 0);
  EXPECT_EQ(n, kExportMaxJobs);
  // The stem path is 360 for the folder, 6 for /Stems and 13 for /b_Tr01_T.wav, which makes 379.
  // One more f gives 380 and the plan fails.
  std::string folder(360, 'f');
  in = {folder.c_str(), "/Stems", "b", "", "_", true, true, many, 1};
  EXPECT_EQ(export_plan(&in, jobs, &n), 0) << "a stem path of 379";
  folder += 'f';
  // Appending may move the string's buffer, so the pointer is taken again.
  in.folder = folder.c_str();
  EXPECT_EQ(export_plan(&in, jobs, &n), -1) << "a stem path over 379";
}

TEST(ExportPlan, FoldersAndSpace) {
  TempDir d;
  std::string deep = d / "a/b/c";
  EXPECT_GT(export_free_bytes(deep.c_str()), 0) << "measured where it would be made";
  EXPECT_EQ(access((d / "a").c_str(), F_OK), -1) << "measuring makes nothing";
  ASSERT_EQ(export_mkdirs(deep.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(export_mkdirs(deep.c_str()), 0) << "an existing folder is no error";
  close(open((d / "file").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(export_mkdirs((d / "file/x").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(ExportPlan, Card) {
  // The layout is that of /proc/mounts, where a space inside a path is written as \040.
  const char* mounts =
      "proc /proc proc rw,nosuid 0 0\n"
      "tmpfs /media/VAZSD tmpfs ro,relatime,size=100k 0 0\n"
      "tmpfs /media/OTHER tmpfs rw,relatime 0 0\n"
      "/dev/sda1 /media/MY\\040CARD vfat rw 0 0\n"
      "/dev/sdb1 /media/TWICE vfat rw 0 0\n"
      "/dev/sdb1 /media/TWICE vfat ro 0 0\n";
  bool ro = false;
  // a card name with a space, and the later of two mounts over one folder
  EXPECT_EQ(export_mount_state(mounts, "/media/MY CARD", &ro), 1);
  EXPECT_FALSE(ro);
  EXPECT_EQ(export_mount_state(mounts, "/media/TWICE", &ro), 1);
  EXPECT_TRUE(ro);
  EXPECT_EQ(export_mount_state(mounts, "/media/VAZSD", &ro), 1);
  EXPECT_TRUE(ro);
  EXPECT_EQ(export_mount_state(mounts, "/media/OTHER", &ro), 1);
  EXPECT_FALSE(ro);
  EXPECT_EQ(export_mount_state(mounts, "/media/GONE", &ro), 0);
  // The start of a mount point's path is not a mount itself, so the whole path has to match.
  EXPECT_EQ(export_mount_state(mounts, "/media", &ro), 0);
  // A full card (ENOSPC) is no card problem here, whereas EIO and EROFS are faults, and a
  // read-only mount is one even with err 0.
  struct {
    int mounted;
    bool ro;
    int err;
    export_card want;
  } states[] = {{0, false, 0, kCardRemoved}, {1, true, 0, kCardFault}, {1, false, EIO, kCardFault},
                {1, false, EROFS, kCardFault}, {1, false, ENOSPC, kCardNone}, {1, false, 0, kCardNone}};
  for (const auto& c : states) EXPECT_EQ(export_card_state(c.mounted, c.ro, c.err), c.want) << c.mounted << c.ro << c.err;
  TempDir d;
  EXPECT_EQ(export_probe(d.path), 0);
  EXPECT_EQ(access((d / "brakken-probe.tmp").c_str(), F_OK), -1) << "the probe never stays";
  EXPECT_EQ(export_probe((d / "missing").c_str()), ENOENT);
}

TEST(ExportPlan, RemoveOnlyRegularFiles) {
  TempDir d;
  std::string file = d / "a.wav", link = d / "l.wav", dir = d / "d.wav";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // The link itself is looked at, not the file it points to, so it is refused with 0. The file
  // goes last because the check after this one still needs it, and removing it twice gives 1 and
  // then 0.
  EXPECT_EQ(export_remove_file(link.c_str()), 0);
  EXPECT_EQ(access(file.c_str(), F_OK), 0) << "a link's target stays";
  EXPECT_EQ(export_remove_file(dir.c_str()), 0);
  EXPECT_EQ(export_remove_file(file.c_str()), 1);
  EXPECT_EQ(export_remove_file(file.c_str()), 0);
}

}  // namespace

namespace {

// A request that passes every check: sequence 2 of 32 is current, bars 1..8 of 8.
export_request good() {
  // The values go by the order of the fields. Sequence numbers count from 0, so 2 is the third one
  // and 32 of 32 is already out of range.
  return {true, true, 1, 3, 2, 32, true, 0, true, 2, false, true, 1, 8, 8, true, 40};
}

TEST(ExportChecks, InOrder) {
  // A request for a sequence that is not current leads to a switch as long as back_recorded is
  // false and sequencer_ok is true. An unknown current of -1 refuses instead.
  struct {
    const char* what;
    void (*change)(export_request&);
    int step;
    const char* text;
  } cases[] = {
      {"no project", [](export_request& r) { r.project = false; }, kStepRefuse, "No sequence to export"},
      {"list loading", [](export_request& r) { r.loaded = false; }, kStepRefuse, "No sequence to export"},
      {"row past the list", [](export_request& r) { r.selected = 3; }, kStepRefuse, "No sequence to export"},
      {"number past the count", [](export_request& r) { r.seq_number = 32; }, kStepRefuse, "No sequence to export"},
      {"empty slot", [](export_request& r) { r.slot_present = false; }, kStepRefuse, "No sequence to export"},
      {"playing", [](export_request& r) { r.transport = 1; }, kStepRefuse, "Stop the sequence first"},
      {"unreadable transport", [](export_request& r) { r.transport = -1; }, kStepRefuse, "Stop the sequence first"},
      {"playing and unsaved", [](export_request& r) { r.transport = 1, r.named = false; }, kStepRefuse,
       "Stop the sequence first"},
      {"unsaved", [](export_request& r) { r.named = false; }, kStepRefuse,
       "Please save your project before exporting."},
      {"not current", [](export_request& r) { r.current = 0; }, kStepSwitch, ""},
      {"not current, back set", [](export_request& r) { r.current = 0, r.back_recorded = true; }, kStepRefuse,
       "Cannot select the sequence"},
      {"current unknown", [](export_request& r) { r.current = -1; }, kStepRefuse, "Cannot select the sequence"},
      {"no Sequencer", [](export_request& r) { r.current = 0, r.sequencer_ok = false; }, kStepRefuse,
       "Cannot select the sequence"},
      {"start after end", [](export_request& r) { r.start = 9, r.end = 8; }, kStepRefuse, "Start is after End"},
      {"end past the bars", [](export_request& r) { r.start = 5, r.end = 8, r.bars = 4; }, kStepRefuse,
       "Start is after End"},
      {"no folder", [](export_request& r) { r.folder_exists = false; }, kStepRefuse, "Export folder not found"},
      {"folder of 376", [](export_request& r) { r.project_folder_len = 376; }, kStepRefuse, "Folder path too long"},
      {"folder of 375", [](export_request& r) { r.project_folder_len = 375; }, kStepGo, ""},
      {"good", [](export_request&) {}, kStepGo, ""},
  };
  for (const auto& c : cases) {
    export_request r = good();
    c.change(r);
    export_verdict v = export_check(&r);
    EXPECT_EQ(v.step, c.step) << c.what;
    EXPECT_STREQ(v.text, c.text) << c.what;
  }
  export_request r = good();
  // Bars 2 to 3, counted from 1 with both ends included, come out as 1 and 3: counted from 0 with
  // the end left out, so the length is 3 - 1 = 2.
  r.start = 2, r.end = 3;
  export_verdict v = export_check(&r);
  EXPECT_EQ(v.start_bar, 1);
  EXPECT_EQ(v.end_bar, 3);
  EXPECT_STREQ(export_check_plan(-1, 0, 1, 0).text, "File name too long");
  EXPECT_STREQ(export_check_plan(0, 0, 1, 0).text, "All tracks are muted");
  EXPECT_STREQ(export_check_plan(0, 2, 2e6, 1e6).text, "Not enough space");
  // Space that is exactly enough passes; the refusal needs more bytes wanted than free.
  EXPECT_EQ(export_check_plan(0, 2, 1e6, 1e6).step, kStepGo);
}

}  // namespace
