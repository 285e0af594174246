// The voice engine renders each block of a voice through one of four calls of
// stock_voice_render: a stereo sample's first and second block of the period, a mono sample's
// first and second. Each call is a BL of its own, so each can be told apart.
// stock_voice_block(voice x0, buffer x1, frames w2, channels w3, second w4): the arguments of
// stock_voice_render stay in x0 to x3.
    .text
    .balign 4
    .global stock_voice_block
    .type stock_voice_block, %function
stock_voice_block:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cmp w3, #1
    b.eq 2f
    cbnz w4, 1f
    .global stock_vr_stereo1_site
stock_vr_stereo1_site:
    bl stock_voice_render
    b 9f
1:
    .global stock_vr_stereo2_site
stock_vr_stereo2_site:
    bl stock_voice_render
    b 9f
2:  cbnz w4, 3f
    .global stock_vr_mono1_site
stock_vr_mono1_site:
    bl stock_voice_render
    b 9f
3:
    .global stock_vr_mono2_site
stock_vr_mono2_site:
    bl stock_voice_render
9:  ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_voice_block, .-stock_voice_block
    .section .note.GNU-stack, "", %progbits
