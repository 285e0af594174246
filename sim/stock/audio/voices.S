// The voice engine's reads of the mute flags: each function loads one flag where the mixer
// decides with it, and those loads are the words the library replaces, so they are written here
// and never left to the compiler. x16, x17 and the flags are free at every load.
#include "sim/stock/audio/voices_layout.h"

.macro stock_fn name
    .balign 4
    .global \name
    .type \name, %function
\name:
    paciasp
.endm
.macro end_fn name
    autiasp
    ret
    .size \name, .-\name
.endm
// name(object x0) -> w0: bit 0 of the byte at x0 + offset, loaded at the label `site` into `reg`
.macro flag_fn name, site, reg, offset
stock_fn \name
    .global \site
\site:
    ldrb \reg, [x0, #\offset]
    and w0, \reg, #1
end_fn \name
.endm

    .text
// (pad) -> 1: the pad starts no voice
flag_fn stock_voice_start_muted, stock_voice_site, w9, MIX_MUTE
// (pad) -> 1: a new voice of the pad starts silent
flag_fn stock_voice_ramp_reset, stock_rampreset_site, w10, MIX_MUTE
// (pad) -> 1: the pad's voices ramp toward silence
flag_fn stock_voice_ramp_muted, stock_ramp_site, w11, MIX_MUTE
// (object: a pad or a program) -> 1: the object adds nothing
flag_fn stock_mix_object_muted, stock_mix_site, w12, MIX_MUTE
// (object) -> 1: the object's level meter is reset. A leaf without a frame of its own: x29 is
// still its caller's, the mix pass.
flag_fn stock_mix_reset, stock_mixreset_site, w13, MIX_MUTE
// (voice) -> 1: the voice's mute fade runs on
flag_fn stock_voice_fade, stock_mutefade_site, w14, VOICE_FADE

// stock_mix_pass(object x0) -> w0: stock_mix_reset of the object, which the pass keeps in its
// frame while it runs
stock_fn stock_mix_pass
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x0, [x29, #PASS_OWNER]
    bl stock_mix_reset
    ldp x29, x30, [sp], #32
end_fn stock_mix_pass

    .section .note.GNU-stack, "", %progbits
