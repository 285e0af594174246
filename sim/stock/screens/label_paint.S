// The stock text label's paint: the label stays in x19 across the call that draws its text
// (the library's label hook reads it there).
// stock_text_label_paint(label x0, graphics x1, text x2, xy x3, wh x4, justify w5, lines w6,
//                        minimum scale s0)
    .text
    .balign 4
    .global stock_text_label_paint
    .type stock_text_label_paint, %function
stock_text_label_paint:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    mov x0, x1
    mov x1, x2
    mov x2, x3
    mov x3, x4
    mov w4, w5
    mov w5, w6
    bl stock_draw_fitted_text
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_text_label_paint, .-stock_text_label_paint
    .section .note.GNU-stack, "", %progbits
