/*
 * Switches installed hooks between their handlers and stock behaviour while the program runs, by
 * rewriting the 64-bit literals their veneers load. During the constructor flip_record fills a
 * table, one entry per literal; flip_ctor_done then closes it and sets state to 1. From there
 * flip_poll compares the list file with what it saw last and stores the handler or the stock value
 * in the entries whose module changed side. An installation after that point moves state to -1,
 * and flip_poll then returns at once. The release and acquire on state hand the finished table to
 * the polling thread.
 */
#include "core/flip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/gate.h"
#include "core/safefile.h"

struct flip_entry {
  uintptr_t literal;   // a 64-bit hook literal
  uint64_t active;     // what it held when recorded: the handler
  uint64_t stock;      // what makes the hook behave as if absent
  const char* module;  // gate word of the installer
  int hollowed;        // 1 while the stock value is in place
};
static_assert(sizeof(flip_entry) == 40);

static constexpr int ENTRIES_MAX = 1024;
static constexpr int LIST_MAX = 1023;
static const char HOLLOW_FILE[] = "/tmp/brakmod.hollow";

static flip_entry* table;  // present only in flip mode
static int used;
static std::atomic<int> state;

// what the last poll saw
static char last_text[LIST_MAX];
static int last_len;
static bool last_present;
// Matches the other initial values: with no list file at the first poll nothing has changed, so
// '0' is returned without touching a literal.
static int last_status = '0';

int flip_enable() {
  if (!table) table = (flip_entry*)calloc(ENTRIES_MAX, sizeof(flip_entry));
  return table != nullptr;
}

int flip_on() { return table != nullptr; }
int flip_state() { return state.load(std::memory_order_acquire); }
// In flip mode module_enabled leaves hook_live at 0 for the modules that may be switched and at 1
// for the floor set and the kept ones, so the latter stay out of the table.
int flip_recording() { return table && flip_state() == 0 && !hook_live(); }

// Reads the handler back from the literal itself, so the veneer must already hold its final words.
// The literal must be 8-byte aligned because flip_poll replaces it with one atomic 64-bit store.
void flip_record(uintptr_t literal, uint64_t stock_value, const char* name) {
  if (!flip_recording()) return;
  if (literal % 8 != 0 || used == ENTRIES_MAX) {
    bkn_log("%s: flip not possible -- stays active\n", name);
    return;
  }
  table[used++] = {literal, *(const uint64_t*)literal, stock_value, current_module(), 0};
}

uint64_t flip_active_value(uintptr_t literal) {
  for (int i = 0; i < used; i++)
    if (table[i].literal == literal) return table[i].active;
  return 0;
}

void flip_ctor_done() {
  if (!table || flip_state() != 0) return;
  bkn_log("init: FLIP: %d literals recorded\n", used);
  for (int i = 0; i < used; i++) {
    // Only the first entry of a module prints its line: with modules a, a, b the loop logs at i =
    // 0 (n = 2) and at i = 2 (n = 1).
    int first = 0, n = 0;
    while (strcmp(table[first].module, table[i].module) != 0) first++;
    if (first != i) continue;
    for (int j = i; j < used; j++) n += strcmp(table[j].module, table[i].module) == 0;
    bkn_log("flip: mod %s %d\n", table[i].module, n);
  }
  state.store(1, std::memory_order_release);
}

void flip_late_install() {
  // Only state 1 is replaced, so allocations made while the constructor runs find 0 and change
  // nothing.
  int finished = 1;
  if (state.compare_exchange_strong(finished, -1, std::memory_order_acq_rel))
    bkn_log("flip: a hook installs after the ctor -- flip off\n");
}

// ---- the poll -----------------------------------------------------------------------------

// The list file's text with separators turned into spaces and trailing spaces cut;
// -1 when there is no file. `raw` is the number of bytes read.
static int read_list(char* text, int* raw) {
  *raw = 0;
  // a switch anyone could plant in /tmp: only a regular file of this user, written by no other
  int fd = safefile_open(HOLLOW_FILE, O_RDONLY, 0, kSafefileControl);
  static int refused;  // logged once while it stays so
  int was = refused;
  refused = fd < 0 && errno != ENOENT ? errno : 0;
  if (refused && refused != was) bkn_log("flip: %s refused (errno %d) -- ignored\n", HOLLOW_FILE, refused);
  if (fd < 0) return -1;
  while (*raw < LIST_MAX) {
    ssize_t n = read(fd, text + *raw, size_t(LIST_MAX - *raw));
    if (n <= 0) break;
    *raw += int(n);
  }
  close(fd);
  int len = *raw;
  // For a file holding mute,seqpads and a newline, 13 bytes are read and the text becomes "mute
  // seqpads" with length 12. A file of separators alone ends at length 0, which flip_poll takes as
  // every recorded module.
  for (int i = 0; i < len; i++) {
    char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == ',') text[i] = ' ';
  }
  while (len > 0 && text[len - 1] == ' ') len--;
  return len;
}

static bool names(const char* word, int len, const char* module) {
  return strlen(module) == size_t(len) && memcmp(word, module, size_t(len)) == 0;
}

// Calls fn(word, length) for each space-separated word of the list.
template <typename Fn>
static void each_word(const char* text, int len, Fn fn) {
  for (int i = 0; i < len;) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    int start = i;
    while (i < len && text[i] != ' ') i++;
    fn(text + start, i - start);
  }
}

static bool listed(const char* text, int len, const char* module) {
  bool found = false;
  each_word(text, len, [&](const char* w, int n) { found = found || names(w, n, module); });
  return found;
}

static void warn_unknown_modules(const char* text, int len) {
  each_word(text, len, [&](const char* w, int n) {
    for (int i = 0; i < used; i++)
      if (names(w, n, table[i].module)) return;
    bkn_log("flip: no flip literal for module '%.*s' -- ignored\n", n, w);
  });
}

static uintptr_t page_of(uintptr_t addr) { return addr & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1); }

static int page_protect(uintptr_t page, int prot) { return mprotect((void*)page, size_t(sysconf(_SC_PAGESIZE)), prot); }

int flip_poll() {
  if (!table) return 0;
  if (flip_state() != 1) return 'x';
  char text[LIST_MAX];
  int raw;
  int len = read_list(text, &raw);
  bool present = len >= 0;
  if (!present) len = 0;
  if (present == last_present && len == last_len && memcmp(text, last_text, size_t(len)) == 0) return last_status;

  int status = !present ? '0' : len == 0 ? '1' : 'm';
  if (status == 'm') {
    if (raw == LIST_MAX) bkn_log("flip: list cut at %d bytes\n", LIST_MAX);
    warn_unknown_modules(text, len);
  }
  int changed = 0, not_written = 0, hollow = 0;
  uintptr_t open_page = 0;
  bool writable = false;
  for (int i = 0; i < used; i++) {
    flip_entry& e = table[i];
    int want = status == '1' || (status == 'm' && listed(text, len, e.module));
    if (e.hollowed != want) {
      // one mprotect per run of entries on the same page
      if (page_of(e.literal) != open_page) {
        if (writable) page_protect(open_page, PROT_READ | PROT_EXEC);
        open_page = page_of(e.literal);
        // The page stays executable while it is writable, since other threads may be running
        // veneers on it.
        writable = page_protect(open_page, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
      }
      if (writable) {
        // One aligned 64-bit store, so a thread loading the literal gets the old address or the
        // new one, not half of each.
        __atomic_store_n((uint64_t*)e.literal, want ? e.stock : e.active, __ATOMIC_RELEASE);
        e.hollowed = want;
        changed++;
      } else {
        not_written++;
      }
    }
    hollow += e.hollowed;
  }
  if (writable) page_protect(open_page, PROT_READ | PROT_EXEC);

  memcpy(last_text, text, size_t(len));
  last_len = len;
  last_present = present;
  last_status = status;
  if (status == 'm')
    bkn_log("flip: hollow=%.*s (%d literals, %d changed, %d not written)\n", len, text, hollow, changed, not_written);
  else
    bkn_log("flip: hollow=%s (%d literals, %d changed, %d not written)\n", status == '1' ? "all" : "none", hollow,
            changed, not_written);
  // 'x' marks the poll that handled a change; the next poll with the same list returns the status
  // saved above.
  return 'x';
}
