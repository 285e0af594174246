// WAV files into pads and kits into drum tracks, each file first copied into the project's data
// folder, and the hooks that keep the stock's own kit load from emptying the other tracks.
// Everything but the two posts runs on the stock UI thread.
#include "tracks/newtrack/newtrack_load.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/sidecar.h"
#include "files/kitxpm.h"
#include "mixer/padmix/padmix.h"
#include "sample/defattack.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkname/trkname.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
// Copies sample files into the project's data folder, loads the copies into pads, and wraps stock
// commands that load kits and replace clips. A kit request is stored under a lock and taken by a
// flow posted to the UI thread; if the current track has samples, the flow ends with a question
// whose answer posts the flow again. Loads run inside a named undo group. Track lists are
// snapshots and must be read again after a track is inserted. The wrappers for the stock's own kit
// load share the kept pool and the last kit command through file-level variables.
constexpr int kPads = 128;
constexpr size_t kFolderMax = 600;
constexpr int kMuteGroupParam = 1097, kSliceParam = 1118, kPadFxSlot = 1105, kFxSlots = 8;

newtrack_load_stock stock;
// Dereferences the table unchecked, so the two posting functions test newtrack_stock_table before
// queueing work that uses it.
const newtrack_stock& S() { return *newtrack_stock_table(); }

// ---- the stock project ----

struct stock_string {
  alignas(8) unsigned char record[L::stock_string_size];
};

// A snapshot: the indexes go stale once a track is inserted, so callers read it again after
// newtrack_insert_after.
struct drum_tracks {
  uintptr_t track[kNewtrackMax];
  int count;
  int current;  // index of the current track among them, -1 none
};

drum_tracks read_drum_tracks() {
  drum_tracks d{};
  d.count = padroute_drum_tracks(d.track);
  d.current = newtrack_current_index();
  return d;
}

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
bool drum_program(uintptr_t program) { return program && peek_ptr(program) == S().drum_program_vtable; }

void track_name(uintptr_t track, char* out, size_t size) { peek_string(track + L::track_name, out, size); }

void write_string(uintptr_t cell, const char* text) {
  stock_string s{};
  S().string_make(s.record, text);
  S().set_string(cell, s.record);
  S().string_free(s.record);
}

// The controller and command manager of a load.
struct load_context {
  uintptr_t controller, manager;
};
bool context_ok(load_context* c) {
  *c = {};
  return padroute_ac50() && padroute_project() && newtrack_context_check(&c->controller, &c->manager);
}

// "<project without .xpj>_[ProjectData]", made when missing.
bool data_folder(char out[kFolderMax]) {
  const char* xpj = sidecar_live_xpj();
  size_t n = xpj ? strlen(xpj) : 0;
  // At least one character must stand before the extension; "/a/Beat.xpj" gives
  // "/a/Beat_[ProjectData]".
  if (n < 5 || strcmp(xpj + n - 4, ".xpj") != 0) return false;
  if (snprintf(out, kFolderMax, "%.*s_[ProjectData]", int(n - 4), xpj) >= int(kFolderMax)) return false;
  return mkdir(out, 0755) == 0 || errno == EEXIST;
}

const char* file_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// ---- loading files ----

bool load_copy(uintptr_t program, uint32_t pad, const char* copy) {
  stock_string s{};
  S().string_make(s.record, copy);
  bool loaded = stock.load_sample(program, int(pad), s.record) == 0;
  S().string_free(s.record);
  return loaded;
}

// Reads entry pad of the program's vector of 8-byte pointers, for example begin + 24 for pad 3,
// and gives 0 when the vector is null or too short.
uintptr_t pad_instr(uintptr_t program, uint32_t pad) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  return begin && begin + 8 * uintptr_t(pad) < end ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
}

// Bit k stands for a filled insert slot k, so slots 0 and 2 give 0x5. No instrument, no inserts or
// a missing stock function gives 0.
unsigned occupied_slots(uintptr_t instr) {
  uintptr_t chain = instr ? instr + L::instr_inserts : 0;
  if (!chain || !S().count_inserts || !S().get_insert || S().count_inserts(chain) <= 0) return 0;
  unsigned mask = 0;
  for (int k = 0; k < kFxSlots; k++)
    if (S().get_insert(chain, k)) mask |= 1u << k;
  return mask;
}

// A pad copied from the model and given its file: no mute group (it would choke the model), and
// the model's pad effects only when they are to be kept.
void like_model_pad(const load_context& c, uintptr_t program, uint32_t pad, const newtrack_load_options& o) {
  int p = int(pad);
  uintptr_t writer = S().setter ? S().setter() : 0;
  float group = stock.param_value ? stock.param_value(program, p, kMuteGroupParam) : 0.0f;
  if (group != 0.0f && S().set_param) S().set_param(writer, program, p, kMuteGroupParam, 0.0f);
  uintptr_t instr = pad_instr(program, pad);
  unsigned removed = 0;
  if (!o.keep_fx) {
    unsigned slots = occupied_slots(instr);
    if (slots && padmix_qlink_ok(c.controller)) {
      // Slot k is parameter 1105 + k, so slot 2 is cleared by writing 0 to 1107.
      for (int k = 0; k < kFxSlots; k++)
        if (slots >> k & 1 && S().set_param) S().set_param(writer, program, p, kPadFxSlot + k, 0.0f);
      removed = slots;
    } else if (slots) {
      bkn_log("newtrack: pad %d: Q-Link check failed -- pad FX kept\n", p);
    }
  }
  // From here on the values are read for the log line and change nothing.
  uintptr_t region = instr && S().layer_region ? S().layer_region(instr + L::instr_layer1) : 0;
  long long start = region ? int32_t(peek_u32(region + L::region_start, 0)) : 0;
  long long end = region ? int32_t(peek_u32(region + L::region_end, 0)) : 0;
  uintptr_t sample = instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
  int frames = sample ? int(peek_ptr(sample + L::sample_frames)) : 0;
  int slice = stock.param_value ? int(stock.param_value(program, p, kSliceParam)) : 0;
  bkn_log("newtrack: pad %d = copy of pad %d (mute grp %.3f -> Off, FX %s, slots 0x%x removed; layer 1 [%lld..%lld] "
          "slice %d of %d frames)\n",
          p, int(o.pad), double(group), o.keep_fx ? "kept" : "removed", removed, start, end, slice, frames);
}

// Copies the file into the data folder and loads the copy into the pad. 1 loaded, else 0.
int load_file(const load_context& c, const char* folder, uintptr_t program, uint32_t pad, const char* path,
              const newtrack_load_options* options) {
  // Refused before the copy is made, so a bad pad number or a name of 256 bytes or more leaves no
  // file behind.
  if (pad >= kPads || strlen(file_name(path)) >= 256) return 0;
  char copy[1024];
  // The copy's path can differ from the given name, since a name already present gets a number: a
  // second kick.wav becomes kick001.wav. That is why the load below uses copy.
  if (newtrack_copy_file(path, folder, file_name(path), copy) != 0) {
    bkn_log("newtrack: copy of '%s' failed -- not loaded\n", path);
    return 0;
  }
  if (!options) return load_copy(program, pad, copy);
  // The model pad is copied first and the file loaded over it; the other way round the model's
  // sample would replace the new one. like_model_pad comes last because it changes what the copy
  // brought along.
  stock.copy_pad(c.controller, options->program, program, int(options->pad), int(pad));
  bool loaded = load_copy(program, pad, copy);
  like_model_pad(c, program, pad, *options);  // the copy stands even where the file did not load
  return loaded ? 1 : 0;
}

int load_all(const load_context& c, const char* folder, uintptr_t program, const char* const* paths,
             const uint32_t* pads, int count, const newtrack_load_options* options) {
  int loaded = 0;
  for (int i = 0; i < count; i++) loaded += load_file(c, folder, program, pads[i], paths[i], options);
  return loaded;
}

bool load_ready(const char* undo_name, load_context* c, char folder[kFolderMax]) {
  if (context_ok(c) && data_folder(folder)) return true;
  bkn_log("newtrack: %s: no project -- nothing loaded\n", undo_name);
  return false;
}

// ---- Load Kit ----

struct kit_request {
  newtrack_kit_request path;
  int mode;  // 0 not asked yet, 1 Replace, 2 New Track
};
// Guards posted, answer_mode and ldwav_posted, which are filled before a post and read by the flow
// it starts.
std::mutex request_lock;
kit_request posted;  // filled by the post, taken by the flow
int answer_mode;     // set by the question, read by the next flow
kit_info kit;        // UI thread only
newtrack_scan scan;

void kit_flow(void*);
void post_flow() { ui_post(S().post, kit_flow); }

void notice(const char* line1, const char* line2) {
  dialog_spec d{};
  d.title = "LOAD KIT";
  d.lines[0] = line1;
  d.lines[1] = line2;
  d.b3_label = "OK";
  if (dialog_ask(&d) != 0) bkn_log("newtrack: Load Kit: notice not shown (another dialog is open)\n");
}

// The load is not done here: the flow is posted again and reads the tracks afresh, so a track
// change while the question was open is seen. Button 2 gives mode 2, button 3 mode 1.
void kit_answer(int answer) {
  if (answer != kAnswerB2 && answer != kAnswerB3) {
    bkn_log("newtrack: Load Kit: cancelled\n");
    return;
  }
  {
    std::lock_guard hold(request_lock);
    answer_mode = answer == kAnswerB2 ? 2 : 1;
  }
  post_flow();
}

// Asks Replace or New Track (only Replace with 16 drum tracks).
void ask(int track, int tracks) {
  // Static, because the dialog spec holds a pointer to it and the answer arrives after this
  // function has returned.
  static char line[40];
  snprintf(line, sizeof line, "Track %d has samples.", track + 1);
  dialog_spec d{};
  d.title = "LOAD KIT";
  d.lines[0] = line;
  d.lines[1] = tracks >= kNewtrackMax ? "16 tracks: no new track." : nullptr;
  d.b2_label = tracks >= kNewtrackMax ? nullptr : "New Track";
  d.b3_label = "Replace";
  d.answer = kit_answer;
  bkn_log("newtrack: Load Kit: track %d has samples -- question (%d tracks)\n", track + 1, tracks);
  if (dialog_ask(&d) != 0)
    bkn_log("newtrack: Load Kit: question not shown (another dialog is open) -- not loaded\n");
}

bool pads_in_use(uintptr_t program) {
  for (int p = 0; p < kPads; p++)
    if (S().pad_in_use(program, p)) return true;
  return false;
}

// The kit's name, or the first "%s-%d" no other drum track carries (the last tried when all do).
void choose_name(const char* base, const drum_tracks& d, int k, char* out, size_t size) {
  static char names[kNewtrackMax][128];
  bool taken = false;
  for (int i = 0; i < d.count; i++) {
    track_name(d.track[i], names[i], sizeof names[i]);
    // The target's own name does not count: loading "Kit" again onto the track named "Kit" keeps
    // the name.
    taken = taken || (i != k && strcmp(names[i], base) == 0);
  }
  snprintf(out, size, "%s", base);
  if (taken) newtrack_free_suffix(base, names, d.count, k, out, size);
}

// The scan passes a pointer into the file name, at the three characters before ".wav", so they are
// copied out and ended here: "KickA01.wav" looks up "A01".
int pad_by_name(const char name[3]) {
  char n[4] = {name[0], name[1], name[2], 0};
  return stock.pad_index(n);
}

// Returns 0 when the kit could not be loaded at all.
int load_kit(const load_context& c, const kit_request& r, bool program_kit, const drum_tracks& d, int k) {
  uintptr_t program = program_of(d.track[k]);
  if (!drum_program(program)) {
    bkn_log("newtrack: Load Kit: track %d has no drum program -- not loaded\n", k + 1);
    return 0;
  }
  char folder[kFolderMax];
  // Checked before the pads are erased, so a load without a project folder leaves the track as it
  // was.
  if (!data_folder(folder)) {
    bkn_log("newtrack: Load Kit: no project -- nothing loaded\n");
    return 0;
  }
  char name[128], object[16];
  choose_name(r.path.kit, d, k, name, sizeof name);
  snprintf(object, sizeof object, "T%02d", k + 1);
  newtrack_group g = newtrack_group_open(c.manager, "Load Kit", object);
  // The erase belongs to the same undo group as the loads and the rename.
  stock.erase_pads(program, -1, -1);
  // Both sources give parallel arrays of file names and pads; an entry with a negative pad is
  // skipped below.
  int count = program_kit ? kit.count : newtrack_scan_folder(r.path.folder, &scan, pad_by_name);
  int loaded = 0, failed = 0;
  for (int i = 0; i < count; i++) {
    int pad = program_kit ? kit.pad[i] : scan.pad[i];
    if (pad < 0) continue;
    const char* file = program_kit ? kit.sample[i] : scan.name[i];
    char path[1024], copy[1024];
    if (snprintf(path, sizeof path, "%s/%s", r.path.folder, file) >= int(sizeof path) ||
        newtrack_copy_file(path, folder, file, copy) != 0) {
      bkn_log("newtrack: Load Kit: copy of '%s' failed -- skipped\n", path);
      failed++;
      continue;
    }
    loaded += load_copy(program, uint32_t(pad), copy);
    if (defattack_on_load) defattack_on_load(pad);
  }
  newtrack_set_name(c.controller, d.track[k], name);
  newtrack_group_close(g);
  trkname_seen_update();
  bkn_log("newtrack: Load Kit: '%s' on track %d: %d WAV(s), name \"%s\"\n", r.path.kit, k + 1, loaded, name);
  int missing = program_kit ? kit.missing : 0;
  if (failed || missing) {
    static char line[48];
    // Missing files alone read "not found", failed copies alone "not copied". With both, 2 failed
    // and 1 missing give "3 sample(s) not loaded."
    snprintf(line, sizeof line, "%d sample(s) not %s.", failed + missing,
             !failed ? "found" : !missing ? "copied" : "loaded");
    notice(line, "Their pads stay empty.");
  }
  return 1;
}

// A kit program read; false (after its notice) when it cannot load.
bool read_program(kit_request* r) {
  int result = kitxpm_parse(r->path.program, &kit);
  bkn_log("newtrack: Load Kit program '%s': result %d, name \"%s\", %d sample(s), %d missing, dir '%s'\n",
          r->path.program, result, kit.name, kit.count, kit.missing, kit.folder);
  if (result == kKitNotDrum) return notice("Only a drum program", "can load as a kit."), false;
  if (result != kKitRead) return notice("Cannot read the file.", nullptr), false;
  if (kit.count == 0) {
    size_t n = strlen(r->path.program), f = strlen(kit.folder);
    bool track_file = n > 4 && strcasecmp(r->path.program + n - 4, ".xtd") == 0;
    bool program_data = f >= 14 && strcmp(kit.folder + f - 14, "_[ProgramData]") == 0;
    if (track_file || program_data)
      notice("No samples found in", track_file ? "its [TrackData] folder." : "its [ProgramData] folder.");
    else
      notice("No samples found next", "to the .xpm file.");
    return false;
  }
  // Refused rather than cut, since a shortened folder would point at other files or none.
  if (strlen(kit.folder) >= sizeof r->path.folder) return notice("Cannot read the file.", nullptr), false;
  snprintf(r->path.folder, sizeof r->path.folder, "%s", kit.folder);
  if (kit.name[0]) snprintf(r->path.kit, sizeof r->path.kit, "%s", kit.name);
  return true;
}

void kit_flow(void*) {
  kit_request r;
  {
    std::lock_guard hold(request_lock);
    r = posted;
    r.mode = answer_mode;
    // The answer is used up here: with the mode back at 0, the next posted kit can ask again.
    answer_mode = 0;
  }
  drum_tracks d = read_drum_tracks();
  load_context c;
  uintptr_t program = d.current >= 0 ? program_of(d.track[d.current]) : 0;
  if (d.current < 0 || !drum_program(program) || !context_ok(&c)) {
    bkn_log("newtrack: Load Kit: no current drum track (ac50 %p, track %d) -- not loaded\n",
            reinterpret_cast<void*>(padroute_ac50()), d.current);
    notice("Select a drum track,", "then load the kit again.");
    return;
  }
  int t = d.current;
  // Asked only when no answer has come yet and a pad is in use; an empty track loads at once. The
  // posted path stays stored, so the flow run after the answer finds it.
  if (r.mode == 0 && pads_in_use(program)) return ask(t, d.count);
  bool program_kit = r.path.program[0] != 0;
  // Reading comes before the group is opened or a pad erased, so an unreadable kit changes no
  // track.
  if (program_kit && !read_program(&r)) return;
  if (r.mode != 2) {
    load_kit(c, r, program_kit, d, t);
    return;
  }
  char object[16];
  // The new track has index t + 1 and is shown counting from 1: after index 3 the object is "T05".
  snprintf(object, sizeof object, "T%02d", t + 2);
  newtrack_group g = newtrack_group_open(c.manager, "Load Kit", object);
  int made = newtrack_insert_after(t);
  // The insertion changes the list, so it is read again before made is used as an index. load_kit
  // opens its own group inside this one, and the redo record is filed when the outer group closes.
  drum_tracks now = read_drum_tracks();
  bool ok = made >= 0 && made < now.count && load_kit(c, r, program_kit, now, made);
  if (!ok) bkn_log("newtrack: Load Kit: new track failed -- not loaded\n");
  newtrack_group_close(g);
  newtrack_redo_done(c.manager);
  if (!ok) notice("No new track made.", "The kit is not loaded.");
}

// ---- the Split's one file ----

struct ldwav_request {
  int pad;
  char path[512];
};
ldwav_request ldwav_posted;

void ldwav_flow(void*) {
  ldwav_request r;
  {
    std::lock_guard hold(request_lock);
    r = ldwav_posted;
  }
  const char* paths[] = {r.path};
  uint32_t pads[] = {uint32_t(r.pad)};
  int loaded = newtrack_load_wavs(paths, pads, 1, "Split", nullptr);
  bkn_log("newtrack: ldwav '%s' pad %d: %s\n", r.path, r.pad, loaded == 1 ? "loaded" : "FAILED");
}

// ---- the stock's own kit load ----

uintptr_t kept_pool;
uintptr_t last_kit_command;

int pool_count(uintptr_t project) {
  uintptr_t begin = peek_ptr(project + L::project_pool), end = peek_ptr(project + L::project_pool + 8);
  return begin && end >= begin ? int((end - begin) / L::pool_entry_size) : 0;
}

// A kit loaded by the stock into a project with several drum tracks takes a name no other
// drum track carries.
void kit_name_fix(void*) {
  drum_tracks d = read_drum_tracks();
  if (d.current < 0) return;
  static char names[kNewtrackMax][128];
  for (int i = 0; i < d.count; i++) track_name(d.track[i], names[i], sizeof names[i]);
  // Points into the copied names, so it still holds the old name after the track is renamed; the
  // check on the command below relies on this.
  const char* old_name = names[d.current];
  bool repeated = false;
  for (int i = 0; i < d.count; i++) repeated = repeated || (i != d.current && strcmp(names[i], old_name) == 0);
  char fresh[128];
  if (!repeated || !newtrack_free_suffix(old_name, names, d.count, d.current, fresh, sizeof fresh)) return;
  uintptr_t track = d.track[d.current];
  write_string(track + L::track_name, fresh);
  uintptr_t command = last_kit_command;
  char command_name[128] = "";
  if (command) peek_string(command + L::kitcmd_name, command_name, sizeof command_name);
  // Written only if the object is still a kit command carrying the old name; otherwise the command
  // is left alone.
  if (command && peek_ptr(command) == stock.kit_vtable && strcmp(command_name, old_name) == 0)
    write_string(command + L::kitcmd_name, fresh);
  else
    bkn_log("newtrack: Load Kit: command %p not found -- undo name stays\n", reinterpret_cast<void*>(command));
  trkname_seen_update();
  bkn_log("newtrack: Load Kit: track %d \"%s\" -> \"%s\"\n", d.current + 1, old_name, fresh);
}

// A pointer and its control block, as two adjacent words; a lookup fills it with a reference that
// release_ref gives back.
struct clip_pair {
  uintptr_t clip, control;
};

}  // namespace

// Copies the table, so the caller's need not outlive the call, unlike the one given to
// newtrack_use_stock.
void newtrack_load_use(const newtrack_load_stock& s) { stock = s; }

// Returns how many files loaded; 0 also covers no project and no drum program.
int newtrack_load_wavs(const char* const* paths, const uint32_t* pads, int count, const char* undo_name,
                       const newtrack_load_options* options) {
  load_context c;
  char folder[kFolderMax];
  if (!load_ready(undo_name, &c, folder)) return 0;
  drum_tracks d = read_drum_tracks();
  // with a model the pads go into the model's program, wherever the user has moved since
  uintptr_t program = options && options->program ? options->program : d.current >= 0 ? program_of(d.track[d.current]) : 0;
  newtrack_group g = newtrack_group_open(c.manager, undo_name, "");
  int loaded = drum_program(program) ? load_all(c, folder, program, paths, pads, count, options) : 0;
  newtrack_group_close(g);
  return loaded;
}

// Returns the number loaded, which may be 0, or -1 when there is no project, no new track or no
// program on it.
int newtrack_load_wavs_new_track(const char* const* paths, const uint32_t* pads, int count, const char* undo_name,
                                 int after, const newtrack_load_options* options) {
  load_context c;
  char folder[kFolderMax];
  if (!load_ready(undo_name, &c, folder)) return -1;
  newtrack_group g = newtrack_group_open(c.manager, undo_name, "");
  int made = newtrack_insert_after(after);
  drum_tracks d = read_drum_tracks();
  uintptr_t program = made >= 0 && made < d.count ? program_of(d.track[made]) : 0;
  int loaded = drum_program(program) ? load_all(c, folder, program, paths, pads, count, options) : 0;
  newtrack_group_close(g);
  newtrack_redo_done(c.manager);
  bkn_log("newtrack: %s: new track %d after %d, %d of %d loaded\n", undo_name, made + 1, after + 1, loaded, count);
  return program ? loaded : -1;
}

void newtrack_ldwav_post(int pad, const char* path) {
  // a path cut to fit would load another file, or none
  if (!newtrack_stock_table()) return;
  if (!path || strlen(path) >= sizeof ldwav_posted.path) {
    bkn_log("newtrack: ldwav '%.40s...' pad %d: FAILED (path longer than %zu)\n", path ? path : "", pad,
            sizeof ldwav_posted.path - 1);
    return;
  }
  {
    std::lock_guard hold(request_lock);
    ldwav_posted.pad = pad;
    snprintf(ldwav_posted.path, sizeof ldwav_posted.path, "%s", path);
  }
  ui_post(S().post, ldwav_flow);
}

// Returns 1 once the request is queued, not once it is loaded; 0 means the path is no kit request
// or the stock table is not set.
int newtrack_kit_post(const char* path, int allow_vazsample) {
  newtrack_kit_request req;
  if (!path || !newtrack_stock_table() || !newtrack_kit_request_of(path, allow_vazsample, &req)) return 0;
  {
    std::lock_guard hold(request_lock);
    posted.path = req;
  }
  bkn_log("newtrack: Load Kit: dir '%s' kit '%s'%s posted\n", req.folder, req.kit, req.program[0] ? " (program)" : "");
  post_flow();
  return 1;
}

void newtrack_csp(uintptr_t project) {
  uintptr_t drums[kNewtrackMax];
  int tracks = padroute_drum_tracks(drums);
  // With one drum track or none the stock may clear the pool. With more, the call is dropped,
  // because the other tracks' programs still use samples from it.
  if (tracks <= 1) return stock.clear_pool(project);
  kept_pool = project;
  bkn_log("newtrack: Load Kit: %d drum tracks -- sample pool kept\n", tracks);
  bkn_log("newtrack: Load Kit: pool %s: %d samples\n", "before kit", pool_count(project));
}

uint64_t newtrack_ltc(uintptr_t command) {
  uint64_t r = stock.kit_perform(command);
  if (kept_pool) {
    bkn_log("newtrack: Load Kit: pool %s: %d samples\n", "after kit", pool_count(kept_pool));
    kept_pool = 0;
  }
  // A result of 0 is success. The rename is posted instead of called, so it runs after this
  // command has returned.
  if (r == 0) {
    last_kit_command = command;
    ui_post(S().post, kit_name_fix);
  }
  return r;
}

void newtrack_cpc(uintptr_t command) {
  uintptr_t slot = command + L::cliprep_slot;
  uintptr_t project = peek_ptr(command + L::cliprep_project), key = command + L::cliprep_key;
  clip_pair old{};
  // Taken before the stock replaces the clip, so the old clip is held across the call. A slot
  // already filled, or a missing project or key, skips this and leaves only the stock call.
  if (!peek_ptr(slot) && project && peek_ptr(key)) stock.clip_lookup(&old, project, key);
  stock.clip_replace(command);
  if (!old.clip) return;
  clip_pair now{};
  stock.clip_lookup(&now, project, key);
  // Copying the pair into the slot hands over the reference, so it is not released on that path.
  // If the clip did not change or the stock filled the slot itself, the reference is dropped
  // below.
  if (now.clip != old.clip && !peek_ptr(slot)) {
    // the command keeps the replaced clip alive, so its undo can put it back
    memcpy(reinterpret_cast<void*>(slot), &old, sizeof old);
  } else {
    stock.release_ref(old.control);
  }
  // The second lookup served the comparison, so its reference is given back.
  if (now.control) stock.release_ref(now.control);
}
