// The voice engine's release entries: they begin with the BTI c landing pad, as the stock's
// do, and go on in the engine's C code (event_dispatch.cpp).
    .text
    .balign 4
    .global stock_voice_release
    .type stock_voice_release, %function
// stock_voice_release(x0 voice, w1, w2, s0 time)
stock_voice_release:
    bti c
    b voice_release_body
    .size stock_voice_release, .-stock_voice_release

    .balign 4
    .global stock_release_prep
    .type stock_release_prep, %function
// stock_release_prep(x0 the pad's release preparation)
stock_release_prep:
    bti c
    b release_prep_body
    .size stock_release_prep, .-stock_release_prep

    .section .note.GNU-stack, "", %progbits
