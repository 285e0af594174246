// The two stock sites that switch the Note Repeat responder when a mode comes in: each keeps
// the mode id in w20 and switches the responder on for the Sample and main SEQ modes only, so
// Step Edit (8366) leaves it off. Written out, as the library redirects both calls.
    .text
.macro nr_site name
    .balign 4
    .global \name
    .type \name, %function
// \name(x0 the responder's cell, w1 the mode id)
\name:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x20, [sp, #16]
    mov w20, w1
    mov w2, #0x20a8                 // 8360 Sample
    cmp w20, w2
    mov w2, #0x20aa                 // 8362 the main SEQ screen
    ccmp w20, w2, #4, ne
    cset w1, eq
    bl stock_responder_enable
    ldr x20, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size \name, .-\name
.endm

    nr_site stock_nr_base_mode      // a base mode switched to
    nr_site stock_nr_top_mode       // a top mode closed back to its base
