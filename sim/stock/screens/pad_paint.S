// The stock per-pad light paints: each asks for the pad's light and colour, then calls the
// per-pad LED colour function with the pad kept in x20 (the library's hooks read it there).
// Stock 1.3.0's keep the pad in x19 and the object in x20, note the pad in the light, and call
// the LED colour function plainly with (light, colour); its SAMPLE-mode paints light the lower
// and the upper row of a bank on two paths of their own, so each holds two such calls.
#ifdef VAZ_STOCK_130
#define OBJECT x20
#define PAD w19
#define ROWS_APART 1
#else
#define OBJECT x19
#define PAD w20
#define ROWS_APART 0
#endif

// name(object x0, pad w1); rows: a SAMPLE-mode paint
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
#ifdef VAZ_STOCK_130
    mov PAD, w1
    mov OBJECT, x0
#else
    mov OBJECT, x0
    mov PAD, w1
#endif
    bl \colour_of              // (object, pad) -> colour word
    mov x21, x0
    mov x0, OBJECT
    mov w1, PAD
    bl sim_pad_light           // (object, pad) -> the pad's light
#ifdef VAZ_STOCK_130
    str PAD, [x0, #12]         // the light's pad
#endif
    mov x1, x21
.if ROWS_APART && \rows
    and w2, PAD, #15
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
