// The selected-pad writes' stock functions.
#include <string.h>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "sample/eq/eq.h"

namespace L = stock_layout;

namespace {

// Returned by value from the stock function. On 64-bit Arm a struct above 16 bytes comes back
// through memory the caller provides, so the size and the struct return type are part of the
// call's contract.
struct group_record {
  unsigned char bytes[24];
};

uintptr_t base_addr;
stock_post_fn post_fn;
group_record (*group_begin_fn)(uintptr_t manager, const void* name, const void* second);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);

void post(void (*invoker)(void*)) { ui_post(post_fn, invoker); }

// The vtable is compared, never kept: a kept copy in our own memory would look like a setter to
// the locator's walk.
int is_setter(uintptr_t setter) { return peek_ptr(setter) == stock_vtable(base_addr, VT_AutomationParameterSetter); }

uintptr_t manager_of(uintptr_t setter) { return peek_ptr(setter + L::setter_commands); }

// Wraps the names in temporary stock strings, which are freed once the group is open. The record
// is copied to the caller's buffer of at least 24 bytes, which write_one keeps until it passes it
// to group_end.
void group_begin(void* record, uintptr_t manager, const char* name) {
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  string_make(text, name);
  string_make(second, "");
  group_record r = group_begin_fn(manager, text, second);
  string_free(text);
  string_free(second);
  memcpy(record, &r, sizeof r);
}

void post_id(void (*invoker)(void*), uint64_t captured) { ui_post(post_fn, invoker, captured); }

uintptr_t (*registry_fn)(uintptr_t eraser);
uintptr_t (*descriptor_fn)(uintptr_t registry, int id);
void (*assign_fn)(void* to, const void* from);

void rename(uintptr_t descriptor, const char* name) {
  alignas(8) unsigned char text[L::stock_string_size];
  string_make(text, name);
  // The target is the string object embedded in the descriptor, so it is assigned to rather than
  // constructed again.
  assign_fn(reinterpret_cast<void*>(descriptor + L::descriptor_name), text);
  string_free(text);
}

// The stock's name of a parameter it does not know, in its erase path: ours while our erase runs.
void unknown_name(void* out, const char* text) {
  const char* name = eq_name_override();
  string_make(out, name ? name : text);
}

using render_fn = void (*)(uintptr_t voice, float* buf, int frames, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
render_fn render;

// The voice is live for the whole stock render, so its words and its pad's are read directly:
// a safe read is a system call, too dear per block on the audio thread.
void after_render(uintptr_t voice, float* buf, int frames, int channels) {
  uintptr_t instr = *reinterpret_cast<const uintptr_t*>(voice + L::pvoice_owner);
  // A voice without an owner, or an owner without a parameter block, still reaches eq_voice_block,
  // with null params.
  uintptr_t params = instr ? *reinterpret_cast<const uintptr_t*>(instr + L::instr_params) : 0;
  int fresh = int(*reinterpret_cast<const uint32_t*>(voice + L::pvoice_fresh));
  eq_voice_block(voice, instr, params ? reinterpret_cast<const float*>(params + L::params_values) : nullptr, fresh, buf,
                 frames, channels);
}

// The stock renders first, because the EQ works on the samples it leaves in buf. The channel count
// is fixed by the hook, as none of the arguments is read for it; that is why there is one hook per
// count.
void stereo_hook(uintptr_t voice, float* buf, int frames, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                 uint64_t a7) {
  render(voice, buf, frames, a3, a4, a5, a6, a7);
  after_render(voice, buf, frames, 2);
}

// Same order as the stereo hook, but for call sites whose buffer holds one channel.
void mono_hook(uintptr_t voice, float* buf, int frames, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
               uint64_t a7) {
  render(voice, buf, frames, a3, a4, a5, a6, a7);
  after_render(voice, buf, frames, 1);
}

}  // namespace

// The table is static because eq_use keeps the pointer, not a copy.
void eq_init(uintptr_t base) {
  static eq_stock s;
  base_addr = base;
  post_fn = uipost_fn();
  group_begin_fn = stock_fn<decltype(group_begin_fn)>(base, SYM_stock_undo_group_begin);
  string_make = stock_fn<decltype(string_make)>(base, SYM_stock_string_make);
  string_free = stock_fn<decltype(string_free)>(base, SYM_stock_string_free);
  s.post = post;
  s.setter = context_setter_object;
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_setter_set_param);
  s.is_setter = is_setter;
  s.manager = manager_of;
  s.selected_pad = eq_selected_pad;
  s.group_begin = group_begin;
  s.group_end = stock_fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  s.post_id = post_id;
  s.eraser = context_eraser_object;
  s.registry = registry_fn = stock_fn<decltype(registry_fn)>(base, SYM_stock_param_registry);
  s.descriptor = descriptor_fn = stock_fn<decltype(descriptor_fn)>(base, SYM_stock_param_descriptor);
  assign_fn = stock_fn<decltype(assign_fn)>(base, SYM_stock_string_assign);
  s.rename = rename;
  s.erase_emit = context_erase_emit;
  // Publishes the table, so the entries and the function pointers that its wrappers call, such as
  // string_make and assign_fn, have to be set by now: eq_set_post can use them from here on.
  eq_use(&s);
  // Just this call site is redirected, so unknown_name can itself call string_make without coming
  // back to itself.
  install_call_redirect(base + this_build.call[CALL_eq_eunknown].site, stock_addr(base, SYM_stock_string_make),
                        reinterpret_cast<const void*>(unknown_name), "eq_eunknown");
  eq_knobs_use_mode(context_param_takeover);
  // Set before the redirects below, since a hook may run on the audio thread as soon as its site
  // is changed and calls through this pointer.
  render = stock_fn<render_fn>(base, SYM_stock_voice_render);
  // Pairs each render call site with the hook for its channel count; a site given the wrong hook
  // would have its buffer processed with the wrong layout.
  const struct {
    stock_call site;
    const void* hook;
  } renders[] = {{CALL_eq_stereo1, reinterpret_cast<const void*>(stereo_hook)},
                 {CALL_eq_stereo2, reinterpret_cast<const void*>(stereo_hook)},
                 {CALL_eq_mono1, reinterpret_cast<const void*>(mono_hook)},
                 {CALL_eq_mono2, reinterpret_cast<const void*>(mono_hook)}};
  for (const auto& r : renders)
    install_call_redirect(base + this_build.call[r.site].site, stock_addr(base, SYM_stock_voice_render), r.hook, "eq");
}
