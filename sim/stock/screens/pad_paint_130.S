// Stock 1.3.0's per-pad light paints: each asks for the pad's light and colour, the light notes
// the pad it shows, and the per-pad LED colour function gets (light, colour) by a plain call.
// The SAMPLE-mode paints light the lower and the upper row of a bank on two paths of their own,
// so each holds two such calls; the Step Edit one holds one. The pad is in x19 there, x20 holds
// the object.
// name(object x0, pad w1)
.macro PAD_PAINT name, colour_of, rows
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
    mov w19, w1
    mov x20, x0
    bl \colour_of              // (object, pad) -> colour word
    mov x21, x0
    mov x0, x20
    mov w1, w19
    bl sim_pad_light           // (object, pad) -> the pad's light
    str w19, [x0, #12]         // the light's pad
    mov x1, x21
.if \rows
    and w2, w19, #15
    cmp w2, #8
    b.hs 1f
    .global \name\()_lower
\name\()_lower:
    bl stock_pad_led_colour
    b 2f
1:
    .global \name\()_upper
\name\()_upper:
    bl stock_pad_led_colour
2:
.else
    bl stock_pad_led_colour
.endif
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    autiasp
    ret
    .size \name, .-\name
.endm

PAD_PAINT stock_ppl_paint_pad, sim_sample_pad_colour, 1
PAD_PAINT stock_ppl_paint_focus, sim_sample_focus_colour, 1
PAD_PAINT stock_stepedit_pad_light, sim_stepedit_pad_colour, 0
    .section .note.GNU-stack, "", %progbits
