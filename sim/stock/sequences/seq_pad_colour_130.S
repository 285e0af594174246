// Stock 1.3.0's colour of one SEQ pad: as the current build's (seq_pad_colour.S), but the mode
// stays in x28 and the current sequence's pad is set by a direct call of stock_pad_led_set.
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
    stp x23, x28, [sp, #48]
    mov x28, x0
    mov w20, w1
    bl sim_seq_pad_index           // (mode, pad) -> the sequence index
    mov w21, w0
    ldr x0, [x28, #8]              // the project
    mov w1, w21
    bl stock_sequence_at
    mov x22, x0
    .global stock_seq_pad_used_site
stock_seq_pad_used_site:
    orr w23, wzr, #0xffff00
    mov x0, x28
    mov w1, w21
    bl sim_seq_pad_is_current      // (mode, index) -> 1 for the current sequence
    cbnz w0, 1f
    mov x0, x22
    bl sim_sequence_used           // (record) -> its used byte, 0 for none
    cmp w0, #0
    csel w2, w23, wzr, ne
    ldr x0, [x28, #32]
    mov w1, w20
    bl stock_pad_led_set
    b 2f
1:  ldr w0, [x28, #16]             // the current colour word
    mov w1, w20
    mov x2, xzr
    fmov s0, #1.0
    bl stock_make_led_colour
    mov w2, w0
    ldr x0, [x28, #32]
    mov w1, w20
    .global stock_seq_pad_set_site
stock_seq_pad_set_site:
    bl stock_pad_led_set
2:  ldp x23, x28, [sp, #48]
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #64
    autiasp
    ret
    .size stock_seq_pad_colour, .-stock_seq_pad_colour
    .section .note.GNU-stack, "", %progbits
