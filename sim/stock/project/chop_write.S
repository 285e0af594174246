// The stock's write on leaving Chop mode: its task in x19 across the one call of the sample
// file writer (file, sample, 0), whose answer goes to the task's answer area (x8).
    .text
    .balign 4
    .global stock_chop_leave_write
    .type stock_chop_leave_write, %function
stock_chop_leave_write:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    ldr x8, [x19, #24]
    ldr x0, [x19, #0]
    ldr x1, [x19, #8]
    mov x2, #0
    bl stock_write_sample_file
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_chop_leave_write, .-stock_chop_leave_write
    .section .note.GNU-stack,"",%progbits
