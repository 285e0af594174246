// The stock's 16 Levels Tune popup asks whether to name its scale choice: one conditional branch
// on the on byte takes the naming path, which the library turns into a no-operation. Stock 1.3.0
// has no scale choice and never names one.
    .text
    .balign 4
    .global stock_l16_tune_named
    .type stock_l16_tune_named, %function
// stock_l16_tune_named(x0 SixteenLevels) -> w0 = 1 to name the scale
stock_l16_tune_named:
    paciasp
#ifndef VAZ_STOCK_130
    ldrb w1, [x0, #8]
    .global stock_l16_tune_text_site
stock_l16_tune_text_site:
    cbnz w1, 1f
#endif
    mov w0, #0
    autiasp
    ret
1:
    mov w0, #1
    autiasp
    ret
    .size stock_l16_tune_named, .-stock_l16_tune_named

// The 16 Levels pad input: stock_l16_pad_input(x0 context, x1 a, x2 event, w3 source) hands the
// event on through its handler pointer, which always holds stock_add_pad_event (stock 1.3.0:
// a plain call).
#ifndef VAZ_STOCK_130
    .data
    .balign 8
stock_l16_pad_handler:
    .xword stock_add_pad_event
    .text
#endif
    .balign 4
    .global stock_l16_pad_input
    .type stock_l16_pad_input, %function
stock_l16_pad_input:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
#ifdef VAZ_STOCK_130
    bl stock_add_pad_event
#else
    adrp x9, stock_l16_pad_handler
    ldr x9, [x9, :lo12:stock_l16_pad_handler]
    .global stock_l16_pad_input_site
stock_l16_pad_input_site:
    blr x9
#endif
    ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_l16_pad_input, .-stock_l16_pad_input
    .section .note.GNU-stack,"",%progbits
