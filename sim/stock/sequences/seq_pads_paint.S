// The stock paint of the SEQ pads: the current sequence, noted as shown, then each pad's
// sequence; a pad without one goes dark, the others take stock_seq_pad_colour. The mode object
// stays in x19 across both calls of stock_sequence_at (the library's redirects read it there).
// stock_seq_pads_paint(mode x0)
    .text
    .balign 4
    .global stock_seq_pads_paint
    .type stock_seq_pads_paint, %function
stock_seq_pads_paint:
    paciasp
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    bl sim_seq_pads_current        // (mode) -> the current sequence's index
    mov w1, w0
    ldr x0, [x19, #8]              // the project
    .global stock_seq_pads_current_site
stock_seq_pads_current_site:
    bl stock_sequence_at
    str x0, [x19, #48]
    mov w20, #0
1:  mov x0, x19
    mov w1, w20
    bl sim_seq_pad_index           // (mode, pad) -> the pad's sequence index
    mov w1, w0
    ldr x0, [x19, #8]
    .global stock_seq_pads_pad_site
stock_seq_pads_pad_site:
    bl stock_sequence_at
    mov x21, x0
    mov x0, x19
    mov w1, w20
    cbz x21, 2f
    bl stock_seq_pad_colour
    b 3f
2:  ldr x0, [x19, #32]
    mov w1, w20
    mov w2, wzr
    bl stock_pad_led_set
3:  add w20, w20, #1
    cmp w20, #16
    b.lt 1b
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    autiasp
    ret
    .size stock_seq_pads_paint, .-stock_seq_pads_paint
    .section .note.GNU-stack, "", %progbits
