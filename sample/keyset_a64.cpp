// Sample keys in the stock: the pool listing, the two stock sample-key functions and the redirect
// of the stock's background key guess.
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "sample/eq/eq.h"
#include "sample/keyset.h"

namespace L = stock_layout;

namespace {

struct pool_entry {
  uintptr_t sample, control;
};
struct pool_list {
  pool_entry *begin, *end, *capacity;
};
// The word holds the pitch in its low half and the mode in its high half: pitch 3 with mode 2 is
// 0x0000000200000003.
struct sample_key {
  uint64_t word;
  int32_t has, reserved;
};

uintptr_t base_addr;
stock_post_fn post_fn;
void (*op_delete)(void*);
uintptr_t list_fn;
void (*release_ref)(uintptr_t control);
void (*ctl_key)(uintptr_t controller, const pool_entry* entry, sample_key key);
void (*direct_key)(uintptr_t sample, uint64_t word, int has);
float (*param_value)(uintptr_t program, int pad, int id);

// Guards ring, pending and pending_set. It is not recursive, so let go of it before calling
// keyset_set or keyset_set_auto, which lock it themselves.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
keyset_ring ring;
struct pending_key {
  uintptr_t sample;
  int pitch, mode, has;
} pending;
bool pending_set;

// keyset_init fills in the other pointers after it has found operator delete, so a failed lookup
// turns writing off as a whole.
bool writes_on() { return op_delete && post_fn && ctl_key && direct_key; }

// Gives the controller only if the setter has the expected vtable and both point to the same
// command manager; otherwise 0, which keyset_set reports as not ready.
uintptr_t controller_of(uintptr_t setter) {
  if (!setter || peek_ptr(setter) != stock_vtable(base_addr, VT_AutomationParameterSetter)) return 0;
  uintptr_t controller = peek_ptr(setter + L::setter_controller);
  uintptr_t manager = peek_ptr(setter + L::setter_commands);
  return controller && manager && peek_ptr(controller + L::controller_commands) == manager ? controller : 0;
}

// The pool's entries, each holding a reference; `release_list` drops them and frees the storage.
pool_list list_pool(uintptr_t project) {
  pool_list list{};
  if (project && list_fn) call_sret(list_fn, &list, project + L::project_pool);
  return list;
}
// Call this after list_pool once the entries are no longer used: it drops one reference per entry,
// then frees the array with operator delete. The list is emptied, so a second call finds nothing
// to do.
void release_list(pool_list* list) {
  for (pool_entry* e = list->begin; e && e != list->end; e++) release_ref(e->control);
  if (list->begin) op_delete(list->begin);
  *list = {};
}
bool in_pool(uintptr_t project, uintptr_t sample) {
  pool_list list = list_pool(project);
  bool found = false;
  for (pool_entry* e = list.begin; e && e != list.end; e++) found |= e->sample == sample;
  release_list(&list);
  return found;
}

void apply_pending(void*) {
  pthread_mutex_lock(&lock);
  // Copies the request and takes the flag down under the lock, so a request made after this posts
  // its own closure. The lock is dropped before keyset_set, which locks again when it clears a
  // key.
  pending_key k = pending;
  pending_set = false;
  pthread_mutex_unlock(&lock);
  keyset_set(k.sample, k.pitch, k.mode, k.has);
}

void auto_back(void* captured) {
  uintptr_t sample;
  int32_t key[2];
  memcpy(&sample, captured, 8);
  memcpy(key, static_cast<char*>(captured) + 8, 8);
  // The sample may have gone between the post and now, so its address is just compared with the
  // pool's entries before anything is read from it.
  if (!in_pool(padroute_project(), sample)) {
    bkn_log("keyset: Auto Key back: sample not in the pool, skipped\n");
    return;
  }
  int p, m;
  // A valid key that the sample has gained in the meantime stays.
  if (keyset_get(sample, &p, &m)) return;
  keyset_info info;
  keyset_read_info(sample, &info);
  pthread_mutex_lock(&lock);
  const keyset_entry* e = keyset_ring_find(&ring, sample, info.frames, info.name);
  // The key comes back only if the ring still holds the same one: it may have been removed or
  // replaced since the closure was posted.
  bool same = e && e->pitch == key[0] && e->mode == key[1];
  pthread_mutex_unlock(&lock);
  if (same) keyset_set_auto(sample, key[0], key[1]);
}

// Where the stock would start its background guess of a new sample's key.
void guess_replaced(uintptr_t sample) {
  keyset_info info;
  if (!keyset_read_info(sample, &info)) snprintf(info.name, sizeof info.name, "?");
  pthread_mutex_lock(&lock);
  const keyset_entry* e = keyset_ring_find(&ring, sample, info.frames, info.name);
  // Copied while the lock is held, since the entry lies in the ring and can change once the lock
  // is released. After that e just tells whether an entry was found.
  int32_t key[2] = {e ? e->pitch : 0, e ? e->mode : 0};
  pthread_mutex_unlock(&lock);
  bkn_log("keyset: no stock key guess for '%s'%s\n", info.name, e ? ", Auto Key back" : "");
  if (!e || !post_fn) return;
  uint64_t packed;
  memcpy(&packed, key, 8);
  ui_post(post_fn, auto_back, sample, packed);
}

}  // namespace

void keyset_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  base_addr = base;
  param_value = stock_fn<decltype(param_value)>(base, SYM_stock_param_normalized);
  op_delete = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "_ZdlPv"));
  if (!op_delete) {
    bkn_log("keyset: dlsym _ZdlPv failed, key set off\n");
  } else {
    post_fn = uipost_fn();
    list_fn = stock_addr(base, SYM_stock_list_pool_samples);
    release_ref = stock_fn<decltype(release_ref)>(base, SYM_stock_release_ref);
    ctl_key = stock_fn<decltype(ctl_key)>(base, SYM_stock_ctl_sample_key);
    direct_key = stock_fn<decltype(direct_key)>(base, SYM_stock_sample_set_key);
  }
  // This goes in even when operator delete was not found; guess_replaced then has no post_fn and
  // returns after its log line.
  if (install_call_redirect(base + this_build.call[CALL_keyset_guess].site, stock_addr(base, SYM_stock_key_guess_start),
                            reinterpret_cast<const void*>(guess_replaced), "keyset") == 0)
    bkn_log("keyset: stock background key guess off\n");
}

uintptr_t keyset_pad_sample(int pad) {
  uintptr_t instr = eq_pad_instr(pad);
  return instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
}

int keyset_pad_shift(int pad) {
  uintptr_t program = eq_current_program();
  if (pad < 0) pad = eq_selected_pad();
  if (!program || pad < 0 || pad > 127 || !param_value) return 0;
  return keyset_shift_of(param_value(program, pad, 1043), param_value(program, pad, 1044));
}

void keyset_set(uintptr_t sample, int pitch, int mode, int has) {
  if (!writes_on()) return;
  uintptr_t controller = controller_of(context_setter_object()), project = padroute_project();
  if (!sample || !controller || !project) {
    bkn_log("keyset: not ready (cf %p project %p sample %p)\n", reinterpret_cast<void*>(controller),
            reinterpret_cast<void*>(project), reinterpret_cast<void*>(sample));
    return;
  }
  // Clearing a key also forgets the remembered automatic one; otherwise guess_replaced could bring
  // it back.
  if (!has) {
    pthread_mutex_lock(&lock);
    keyset_ring_remove(&ring, sample);
    pthread_mutex_unlock(&lock);
  }
  sample_key key{has ? uint64_t(uint32_t(mode)) << 32 | uint32_t(pitch) : 0, has ? 1 : 0, 0};
  pool_list list = list_pool(project);
  pool_entry* found = nullptr;
  for (pool_entry* e = list.begin; e && e != list.end && !found; e++)
    if (e->sample == sample) found = e;
  // found points into the list's storage, so the list is released after ctl_key has used it.
  if (found) {
    keyset_log(sample, "before");
    ctl_key(controller, found, key);
    keyset_log(sample, "after");
  } else {
    bkn_log("keyset: sample %p not in the pool, skipped\n", reinterpret_cast<void*>(sample));
  }
  release_list(&list);
}

void keyset_set_auto(uintptr_t sample, int pitch, int mode) {
  if (!writes_on() || !sample || (mode != 1 && mode != 2) || pitch < 0 || pitch > 11) return;
  // Writes to the sample without looking it up in the pool, so the caller has to know that it
  // still exists; auto_back checks with in_pool first.
  direct_key(sample, uint64_t(uint32_t(mode)) << 32 | uint32_t(pitch), 1);
  uintptr_t fm = context_filemgmt_object();
  bool marked = fm && peek_ptr(fm) == stock_vtable(base_addr, VT_AC50FileManagement);
  // The vtable check comes before this write into a stock object. Without a match the flag is left
  // alone and the log line says so.
  if (marked) *reinterpret_cast<volatile uint8_t*>(fm + L::filemgmt_modified) = 1;
  keyset_log(sample, marked ? "auto" : "auto (not saved: no FileManagement)");
  keyset_info info;
  keyset_read_info(sample, &info);
  pthread_mutex_lock(&lock);
  keyset_ring_put(&ring, sample, info.frames, pitch, mode, info.name);
  pthread_mutex_unlock(&lock);
}

void keyset_post(uintptr_t sample, int pitch, int mode, int has) {
  if (!writes_on()) return;
  // The range check applies to setting a key; a request to clear one passes with whatever pitch
  // and mode it carries.
  if (has && !(pitch >= 0 && pitch <= 11 && (mode == 1 || mode == 2))) {
    bkn_log("keyset: bad key pitch %d mode %d\n", pitch, mode);
    return;
  }
  pthread_mutex_lock(&lock);
  bool was = pending_set;
  pending = {sample, pitch, mode, has};
  pending_set = true;
  pthread_mutex_unlock(&lock);
  // One closure is enough while a request waits: if pitch 3 and then pitch 5 are posted before the
  // UI thread runs, apply_pending takes 5.
  if (!was) ui_post(post_fn, apply_pending);
}
