// The pad light of Chop mode: one colour call, then the paint through the target the light
// object holds (BLR x3). Stock 1.3.0 calls its paint plainly.
// stock_chop_pad_light(lights x0, pad w1)
    .text
    .balign 4
    .global stock_chop_pad_light
    .type stock_chop_pad_light, %function
stock_chop_pad_light:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov w20, w1
    bl sim_chop_pad_colour        // (lights, pad) -> the pad's colour word
    mov x2, x0
    mov w0, w0
    mov w1, w20
    fmov s0, #1.0
    bl stock_make_led_colour
    mov x2, x0
    mov x0, x19
    mov w1, w20
#ifdef VAZ_STOCK_130
    .global stock_chop_pad_paint_site
stock_chop_pad_paint_site:
    bl stock_chop_pad_paint
#else
    ldr x3, [x19, #16]            // the paint target
    .global stock_chop_pad_paint_site
stock_chop_pad_paint_site:
    blr x3
#endif
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_chop_pad_light, .-stock_chop_pad_light
    .section .note.GNU-stack, "", %progbits
