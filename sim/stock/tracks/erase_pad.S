// The stock erase of one pad, {handler, pad, 0} in x0: it reads the handler's screen mode and
// erases only in the Sample screen's mode, a constant it moves into the sixth argument register
// (the instruction the library's Sample Record erase replaces) with the request kept in x19.
// stock_erase_pad(request x0)
    .text
    .balign 4
    .global stock_erase_pad
    .type stock_erase_pad, %function
stock_erase_pad:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    ldr x0, [x19]                   // the handler
    bl stock_erase_handler_mode     // w0 = the mode it serves
    mov w2, w0
    ldr w1, [x19, #8]               // the pad
    mov x0, x19
    mov w3, #0
    mov w4, #0
    .global stock_erase_pad_mode_site
stock_erase_pad_mode_site:
    mov w5, #0x20a8                 // the Sample screen's mode
    bl stock_erase_pad_in_mode      // (request, pad, mode, 0, 0, the mode that erases)
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_erase_pad, .-stock_erase_pad
    .section .note.GNU-stack, "", %progbits
