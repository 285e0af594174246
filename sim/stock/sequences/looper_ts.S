// The Looper's read of its time signature: the address of the shared list at +0xe0 of the
// owner, then the stock list reader, whose answer the Looper uses.
    .text
    .balign 4
    .global stock_looper_timesig
    .type stock_looper_timesig, %function
stock_looper_timesig:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    .global stock_looper_ts_site
stock_looper_ts_site:
    add x0, x0, #0xe0
    .global stock_looper_ts_call
stock_looper_ts_call:
    bl stock_tslist_read
    ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_looper_timesig, .-stock_looper_timesig
