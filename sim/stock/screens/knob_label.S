// The stock knob-label routine's caller: the parameter object stays in x19 across the call that
// draws its label (the library's label hook reads it there).
// stock_knob_label(ctx x0, param x1, position w2, box w3, flags w4, scale s0)
    .text
    .balign 4
    .global stock_knob_label
    .type stock_knob_label, %function
stock_knob_label:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x1
    add x1, x19, #8            // the parameter's name, a stock string
    bl stock_draw_label
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_knob_label, .-stock_knob_label
    .section .note.GNU-stack, "", %progbits
