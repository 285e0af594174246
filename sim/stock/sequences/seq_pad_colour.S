// The stock colour of one SEQ pad: the current sequence's pad takes a colour made from the mode's
// current colour word and is set through the mode's LED setter (a call through x3, the mode in
// x19, whose screen id lies at +4); another sequence's pad is the fixed yellow 0xFFFF00 (loaded
// two words after the call of stock_sequence_at) when the record's used byte is set, else dark.
// Stock 1.3.0 keeps the mode in x28 and sets the current sequence's pad by a direct call of
// stock_pad_led_set.
#ifdef VAZ_STOCK_130
#define MODE x28
#else
#define MODE x19
#endif
// stock_seq_pad_colour(mode x0, pad w1)
    .text
    .balign 4
    .global stock_seq_pad_colour
    .type stock_seq_pad_colour, %function
stock_seq_pad_colour:
    paciasp
    stp x29, x30, [sp, #-64]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
#ifdef VAZ_STOCK_130
    stp x23, x28, [sp, #48]
#else
    str x23, [sp, #48]
#endif
    mov MODE, x0
    mov w20, w1
    bl sim_seq_pad_index           // (mode, pad) -> the sequence index
    mov w21, w0
    ldr x0, [MODE, #8]             // the project
    mov w1, w21
    bl stock_sequence_at
    mov x22, x0
    .global stock_seq_pad_used_site
stock_seq_pad_used_site:
    orr w23, wzr, #0xffff00
    mov x0, MODE
    mov w1, w21
    bl sim_seq_pad_is_current      // (mode, index) -> 1 for the current sequence
    cbnz w0, 1f
    mov x0, x22
    bl sim_sequence_used           // (record) -> its used byte, 0 for none
    cmp w0, #0
    csel w2, w23, wzr, ne
    ldr x0, [MODE, #32]
    mov w1, w20
    bl stock_pad_led_set
    b 2f
1:  ldr w0, [MODE, #16]            // the current colour word
    mov w1, w20
    mov x2, xzr
    fmov s0, #1.0
    bl stock_make_led_colour
    mov w2, w0
    ldr x0, [MODE, #32]
    mov w1, w20
#ifdef VAZ_STOCK_130
    .global stock_seq_pad_set_site
stock_seq_pad_set_site:
    bl stock_pad_led_set
2:  ldp x23, x28, [sp, #48]
#else
    ldr x3, [MODE, #40]            // the mode's LED setter
    .global stock_seq_pad_set_site
stock_seq_pad_set_site:
    blr x3
2:  ldr x23, [sp, #48]
#endif
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #64
    autiasp
    ret
    .size stock_seq_pad_colour, .-stock_seq_pad_colour
    .section .note.GNU-stack, "", %progbits
