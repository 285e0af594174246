// The stock Save Sample: the name entry's text becomes "<name>.wav", the current pad's sample
// file written into "Samples/User" of internal storage. The check for an existing file and the
// build of the file's path are calls of their own, each given the folder; a file already there
// is only overwritten after the stock's question, whose Cancel ends the save before the path.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/project/save_screen.h"
#include "sim/stock/tracks/names.h"
#include "sim/stock/tracks/pads.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kSampleFolder[] = "/data/UserContent/Samples/User";
bool confirmed;  // the question's Overwrite: the save runs again past the check

const char* text(const StockString* s) { return s && s->data ? s->data : ""; }

SaveSampleScreen* entry() { return static_cast<SaveSampleScreen*>(stock_object("SaveSampleScreen")); }

QuestionScreen* question_screen() { return static_cast<QuestionScreen*>(stock_object("QuestionScreen")); }

void ask(const StockString* name) {
  StockQuestion q{};
  stock_string_make(&q.title, "FILE EXISTS");
  q.count = 2, q.layout[0] = 2, q.layout[1] = 1, q.count_shown = 2;
  stock_string_make(&q.answers[0], "Cancel");
  stock_string_make(&q.answers[1], "Overwrite");
  stock_string_make(&q.answers[2], text(name));
  q.asker = 2;
  stock_question_show(question_screen(), &q);
  stock_string_free(&q.title);
  for (StockString& a : q.answers) stock_string_free(&a);
}

// The current pad's sample file, copied whole to path.
bool write_sample(const std::string& path) {
  StockProgram* program = pads_selection()->program;
  int pad = stock_app().project->current_pad;
  if (!program || !program->pads_begin || pad < 0 || pad >= int(program->pads_end - program->pads_begin)) return false;
  auto* sample = static_cast<const StockSample*>(program->pads_begin[pad]->layer_samples[0]);
  if (!sample || !sample->path.data) return false;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return fs::copy_file(sample->path.data, path, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

STOCK void stock_get_editor_text(StockString* out, const TextEditor* editor) {
  stock_string_make(out, editor && editor->text.data ? editor->text.data : "");
}

STOCK int stock_sample_file_exists(void*, const StockString* name, const char* ext, const StockString* folder) {
  struct stat st;
  return stat((std::string(text(folder)) + "/" + text(name) + ext).c_str(), &st) == 0;
}

STOCK void stock_sample_file_path(StockString* out, void*, const StockString* name, const char* ext,
                                  const StockString* folder) {
  stock_string_make(out, (std::string(text(folder)) + "/" + text(name) + ext).c_str());
}

// 1 written; 0 asked first or failed.
STOCK int stock_save_sample(SaveSampleScreen* s) {
  StockString name{}, folder{}, path{};
  stock_get_editor_text(&name, s->field);
  stock_string_make(&folder, kSampleFolder);
  int saved = 0;
  if (!confirmed && stock_sample_file_exists(nullptr, &name, ".wav", &folder)) {
    ask(&name);
    trace_line("save-sample asked\n");
  } else {
    confirmed = false;
    stock_sample_file_path(&path, nullptr, &name, ".wav", &folder);
    saved = write_sample(text(&path)) ? 1 : 0;
    char line[512];
    snprintf(line, sizeof line, "save-sample %s %s\n", text(&path), saved ? "ok" : "failed");
    trace_line(line);
    if (saved) names_entry_leave();
  }
  stock_string_free(&name);
  stock_string_free(&folder);
  stock_string_free(&path);
  return saved;
}

void save_sample_answered(int answer) {
  if (answer != 1 || !entry() || !(entry()->state & 2)) return;
  confirmed = true;
  stock_save_sample(entry());
}

namespace {

// "save-sample open": the user opens Save Sample on the current pad: the name entry with its
// title and the sample's name. "save-sample": the stock's Do It! on it. Both run on the UI
// thread and answer once done ("save-sample open shown=S", "save-sample R").
int save_sample_command(const char* args) {
  static int answer;
  static bool open;
  open = !strcmp(args, "open");
  if (!open && *args) return 0;
  answer = -1;
  ui_run([](void*) {
    SaveSampleScreen* s = entry();
    if (!s) return;
    if (open) {
      names_entry_open(mode_manager());
      names_entry_save_look(s);
      answer = (s->state & 2) ? 1 : 0;
    } else if (s->state & 2) {
      answer = stock_save_sample(s);
    }
  }, nullptr);
  if (open) printf("save-sample open shown=%d\n", answer);
  else printf("save-sample %d\n", answer);
  return 1;
}

}  // namespace

const sim_command save_sample_commands[] = {{"save-sample", save_sample_command}, {nullptr, nullptr}};
