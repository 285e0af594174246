// New Project with a default template: the stock question offers "Empty" and "Template", and the
// template loads detached from its file.
#include <sys/stat.h>

#include "tests/device/device.h"

namespace {

// where Save Project writes on the internal drive: a Save under the template's name overwrites it
const char kTemplate[] = "/data/UserContent/Projects/Tpl.xpj";
// Must stay byte for byte what the printf in with_template() writes, since the first test compares
// the template's file with it after the save.
const char kTemplateText[] = "vaz-project 1\ntrack drum FromTemplate\n";
const char kPathFile[] = "data/TempProjects/original_project_data.txt";

// The three track names tell the outcomes apart: FromTemplate means the template was loaded, Mine
// the project before it. The touch has to follow the printf, as writing the file would set its
// time to now again.
std::vector<std::string> with_template() {
  return {std::string("mkdir -p /data/UserContent/Projects && printf 'vaz-project 1\\ntrack drum FromTemplate\\n' > ") +
              kTemplate + " && touch -d 2020-01-01 " + kTemplate,
          std::string("printf 'template=") + kTemplate + "\\nprojstorage=0\\n' > /media/VAZSD/brakmod.conf",
          "printf 'vaz-project 1\\ntrack drum Mine\\n' > /data/Mine.xpj"};
}

// "Template" loads it detached from its file: the first Save asks for a name (the Save Project
// screen proposes none of the template's), and saving leaves the template's file as it was.
TEST(Template, TemplateLoadsDetachedFromItsFileAndStaysUnchanged) {
  device_options opt;
  opt.pre = with_template();
  // Mine.xpj is loaded first, so a project with a file of its own is open when the template
  // replaces it.
  device_run r = run_device({kScreensFound, "wait-log tplquestion: call hook installed", "project-load /data/Mine.xpj",
                             "new-project-question", "question", "question-answer B3", "wait-log tpl: load template",
                             "until tracks ~ FromTemplate", "save-screen", "idle", "save-screen-state", "save-project",
                             "idle", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "question \"New Project\" count=3 answers=Cancel|Empty|Template\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "question-answer 3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "save-screen-state shown=1 name=\"Untitled\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "save-project 1\n")) << r.out;
  // The saved track name shows that the template's content went into the new file, not Mine's.
  EXPECT_TRUE(contains(r.file("data/UserContent/Projects/Untitled.xpj"), "FromTemplate")) << r.out;
  // Skips the 5 characters of "/data", so the path becomes data/UserContent/Projects/Tpl.xpj,
  // relative to the run's kept directory.
  std::string tpl = std::string("data") + (kTemplate + 5);
  EXPECT_EQ(r.file(tpl), kTemplateText);
  struct stat st = {};
  ASSERT_EQ(stat((r.keep + "/" + tpl).c_str(), &st), 0);
  // 1609459200 is the start of 2021 in UTC. The file was dated 2020-01-01, so a write during the
  // run fails here even if it put back the same bytes, which the text comparison would miss.
  EXPECT_LT(st.st_mtime, 1609459200) << "the template's file was written after 2020";
}

// One run asks twice: first with the template present, answered by B2 for Empty, then after its
// file is removed while the settings still name it. The second question falls back to two answers.
TEST(Template, EmptyGivesTheStocksNewProjectAndNoTemplateLeavesTheQuestion) {
  device_options opt;
  opt.pre = with_template();
  device_run r = run_device({kScreensFound, "wait-log tplquestion: call hook installed", "new-project-question",
                             "question-answer B2", "idle", "tracks", "remove " + std::string(kTemplate),
                             "new-project-question", "question", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "question-answer 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 1 current 1: \"Drum Track\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "question \"New Project\" count=2 answers=Cancel|OK\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "tpl: load template")) << r.log();
}

TEST(Template, ATemplateTheLoadGuardRefusesKeepsTheCurrentProjectAndItsFile) {
  device_options opt;
  opt.pre = with_template();
  // The low memory figure is set only after Mine.xpj has loaded, so the guard's refusal falls on
  // the template and there is a current project to keep.
  device_run r = run_device({kScreensFound, kPopupsReady, "wait-log tplquestion: call hook installed",
                             "project-load /data/Mine.xpj", "meminfo 100", "new-project-question",
                             "question-answer B3", "mod-page-text NOT ENOUGH MEMORY", "tracks", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), std::string("loadguard: refused project '") + kTemplate)) << r.log();
  EXPECT_FALSE(contains(r.out, "FromTemplate")) << r.out;
  // The path record still names Mine.xpj, so the refused load did not detach the open project.
  EXPECT_TRUE(contains(r.file(kPathFile), "/data/Mine.xpj")) << r.file(kPathFile);
}

}  // namespace
