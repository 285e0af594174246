// Stock 1.3.0's time-signature code: the list part of the sequence copy, the end of a project
// load, and the K2 edit's loop over the sequences (timesig_own.h).
    .text
    .balign 4

// x0 the destination, x1 the source (StockSequence: the own list at +144, the property at
// +152, the bar count at +128)
    .global stock_seqcopy_timesig
    .type stock_seqcopy_timesig, %function
stock_seqcopy_timesig:
    paciasp
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    mov x20, x1
    ldr x21, [x19, #152]
    ldr x0, [x20, #152]
    .global stock_seqcopy_ts_site
stock_seqcopy_ts_site:
    str x0, [x19, #152]
    bl tslist130_clone
    str x0, [x19, #152]
    cbz x21, 1f
    mov x0, x21
    bl tslist130_free
1:  ldr x0, [x19, #152]
    ldr x1, [x0]
    cmp x1, x0
    b.eq 2f
    ldr w2, [x1, #16]
    ldr w3, [x1, #20]
    ldr x0, [x19, #160]
    str w2, [x0, #16]
    str w3, [x0, #20]
2:
    .global stock_seqcopy_ts_resume
stock_seqcopy_ts_resume:
    ldr w0, [x20, #128]
    str w0, [x19, #128]
    mov x0, #0
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    autiasp
    ret
    .size stock_seqcopy_timesig, .-stock_seqcopy_timesig

// x0 the project, w1 the load's flags
    .global stock_load_timesig
    .type stock_load_timesig, %function
stock_load_timesig:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x0
    .global stock_load_ts_site
stock_load_ts_site:
    tbz w1, #0, 1f
    mov x0, x19
    bl timesig130_one_for_all
1:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_load_timesig, .-stock_load_timesig

// x0 the project (its sequence array at +320, their count at +328), w1 the numerator, w2 the
// denominator code
    .global stock_k2_timesig
    .type stock_k2_timesig, %function
stock_k2_timesig:
    paciasp
    stp x29, x30, [sp, #-64]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    str x23, [sp, #48]
    mov x19, x0
    mov w20, w1
    mov w21, w2
    ldr w23, [x19, #336]
    .global stock_k2_ts_site
stock_k2_ts_site:
    mov w22, #0
1:  cmp w22, w23
    b.ge 2f
    ldr x0, [x19, #328]
    ldr x0, [x0, w22, uxtw #3]
    ldr x0, [x0, #160]
    ldr x8, [x0]
    ldr x8, [x8, #16]
    mov w1, #0
    mov w2, w20
    mov w3, w21
    blr x8
    add w22, w22, #1
    b 1b
2:  ldr x23, [sp, #48]
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #64
    autiasp
    ret
    .size stock_k2_timesig, .-stock_k2_timesig
