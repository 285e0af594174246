// The stock Chop mode's limits: each word a slice limit patch rewrites, written here and never
// left to the compiler, so a patch changes what the stand-in's chopping does. Each leaf holds its
// word at the label `<name>_site`.
    .text
.macro leaf name
    .balign 4
    .global \name
    .type \name, %function
\name:
    paciasp
.endm
.macro site name
    .global \name\()_site
\name\()_site:
.endm
.macro done name
    autiasp
    ret
    .size \name, .-\name
.endm

// slice or pad index & 0xF
.irp n, 1, 2, 3, 4, 5, 7
leaf stock_chop_mask\n
site stock_chop_mask\n
    and w0, w0, #0xf
done stock_chop_mask\n
.endr
leaf stock_chop_mask6
site stock_chop_mask6
    ands w0, w0, #0xf
done stock_chop_mask6

// a slice past the first bank is allowed only when the flag turns 1
.irp n, 1, 2
leaf stock_chop_allow\n
site stock_chop_allow\n
    eor w0, w0, #1
done stock_chop_allow\n
.endr

// room for one more slice
leaf stock_chop_room
site stock_chop_room
    cmp w0, #16
    cset w0, lt
done stock_chop_room

.irp n, 1, 2
leaf stock_chop_past_last\n
site stock_chop_past_last\n
    cmp w0, #15
    cset w0, gt
done stock_chop_past_last\n
.endr

// the chop stops at the end of the bank (w1 = 1 marks an index to test)
.irp n, 1, 2, 3, 4, 5
leaf stock_chop_bank_end\n
    mov w1, #1
    cmp w1, #0
site stock_chop_bank_end\n
    ccmp w0, #15, #0, ne
    cset w0, gt
done stock_chop_bank_end\n
.endr

// K3's range and its Manual position
leaf stock_chop_k3_top
site stock_chop_k3_top
    fmov s0, #4.0
done stock_chop_k3_top
leaf stock_chop_k3_clamp_top
site stock_chop_k3_clamp_top
    fmov s0, #4.0
done stock_chop_k3_clamp_top
leaf stock_chop_k3_manual
site stock_chop_k3_manual
    cmp w0, #4
    cset w0, eq
done stock_chop_k3_manual

// threshold chopping: room for one more slice under the threshold limit
leaf stock_chop_thr_room
    mov w21, w0
site stock_chop_thr_room
    cmp w21, #128
    cset w0, lt
done stock_chop_thr_room

// w0 = the engine's Zero Snap cell: 1 when slice points snap to zero crossings
leaf stock_chop_snap
#ifdef VAZ_STOCK_130
    mov w1, #1
    cmp w1, #0
site stock_chop_snap
    ccmp w0, #1, #0, ne
    cset w0, eq
#else
    cmp w0, #1
site stock_chop_snap
    b.ne 1f
    mov w0, #1
    b 2f
    .skip 0x7C8 - 12
1:  mov w0, #0
2:
#endif
done stock_chop_snap

    .section .rodata
    .balign 8
    .global stock_chop_k3_range
    .type stock_chop_k3_range, %object
    .size stock_chop_k3_range, 8
stock_chop_k3_range:
    .word 0
    .global stock_chop_k3_range_hi
stock_chop_k3_range_hi:
    .word 0x40100000            // 4.0's upper half
