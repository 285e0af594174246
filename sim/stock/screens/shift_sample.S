// The stock's SAMPLE button handler. With SHIFT held it opens a top mode whose id word 14 loads
// (Input Config, 12533); the library may rewrite that one word, so the handler is written out
// here, twenty words long, and never left to the compiler.
    .text
    .balign 4
    .global stock_shift_sample
    .type stock_shift_sample, %function
// stock_shift_sample(x0 mode manager, w1 bit 0: SHIFT held)
stock_shift_sample:
    paciasp                         // 0
    stp x29, x30, [sp, #-32]!       // 1
    mov x29, sp                     // 2
    stp x19, x20, [sp, #16]         // 3
    mov x19, x0                     // 4
    and w20, w1, #1                 // 5
    cbz x19, 1f                     // 6
    cbnz w20, 2f                    // 7
    mov x0, x19                     // 8
    bl stock_sample_button_plain    // 9: the Sample screen
    b 1f                            // 10
    nop                             // 11
    nop                             // 12
2:  mov x0, x19                     // 13
    mov w1, #0x30f5                 // 14: Input Config
    bl stock_open_subscreen         // 15
1:  ldp x19, x20, [sp, #16]         // 16
    ldp x29, x30, [sp], #32         // 17
    autiasp                         // 18
    ret                             // 19
    .size stock_shift_sample, .-stock_shift_sample
