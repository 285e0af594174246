// The stock per-pad light paints: each asks for the pad's light and colour, then calls the
// per-pad LED colour function with the pad kept in x20 (the library's hooks read it there).
// name(object x0, pad w1)
.macro PAD_PAINT name, colour_of
    .text
    .balign 4
    .global \name
    .type \name, %function
\name:
    paciasp
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    mov w20, w1
    bl \colour_of              // (object, pad) -> colour word
    mov x21, x0
    mov x0, x19
    mov w1, w20
    bl sim_pad_light           // (object, pad) -> the pad's light
    mov x1, x21
    bl stock_pad_led_colour
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    autiasp
    ret
    .size \name, .-\name
.endm

PAD_PAINT stock_ppl_paint_pad, sim_sample_pad_colour
PAD_PAINT stock_ppl_paint_focus, sim_sample_focus_colour
PAD_PAINT stock_stepedit_pad_light, sim_stepedit_pad_colour
    .section .note.GNU-stack, "", %progbits
