// The voice engine's reads of the mute flags: each function loads one flag where the mixer
// decides with it, and those loads are the words the library replaces, so they are written here
// and never left to the compiler. x16, x17 and the flags are free at every load.
#include "voices_layout.h"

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

    .text
// stock_voice_start_muted(pad x0) -> w0 1: the pad starts no voice
stock_fn stock_voice_start_muted
    .global stock_voice_site
stock_voice_site:
    ldrb w9, [x0, #MIX_MUTE]
    and w0, w9, #1
end_fn stock_voice_start_muted

// stock_voice_ramp_reset(pad x0) -> w0 1: a new voice of the pad starts silent
stock_fn stock_voice_ramp_reset
    .global stock_rampreset_site
stock_rampreset_site:
    ldrb w10, [x0, #MIX_MUTE]
    and w0, w10, #1
end_fn stock_voice_ramp_reset

// stock_voice_ramp_muted(pad x0) -> w0 1: the pad's voices ramp toward silence
stock_fn stock_voice_ramp_muted
    .global stock_ramp_site
stock_ramp_site:
    ldrb w11, [x0, #MIX_MUTE]
    and w0, w11, #1
end_fn stock_voice_ramp_muted

// stock_mix_object_muted(object x0) -> w0 1: the object (a pad or a program) adds nothing
stock_fn stock_mix_object_muted
    .global stock_mix_site
stock_mix_site:
    ldrb w12, [x0, #MIX_MUTE]
    and w0, w12, #1
end_fn stock_mix_object_muted

// stock_mix_reset(object x0) -> w0 1: the object's level meter is reset. A leaf without a frame
// of its own: x29 is still its caller's, the mix pass.
stock_fn stock_mix_reset
    .global stock_mixreset_site
stock_mixreset_site:
    ldrb w13, [x0, #MIX_MUTE]
    and w0, w13, #1
end_fn stock_mix_reset

// stock_mix_pass(object x0) -> w0: stock_mix_reset of the object, which the pass keeps in its
// frame while it runs
stock_fn stock_mix_pass
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x0, [x29, #PASS_OWNER]
    bl stock_mix_reset
    ldp x29, x30, [sp], #32
end_fn stock_mix_pass

// stock_voice_fade(voice x0) -> w0 1: the voice's mute fade runs on
stock_fn stock_voice_fade
    .global stock_mutefade_site
stock_mutefade_site:
    ldrb w14, [x0, #VOICE_FADE]
    and w0, w14, #1
end_fn stock_voice_fade

    .section .note.GNU-stack, "", %progbits
