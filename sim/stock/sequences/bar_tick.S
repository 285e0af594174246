// The stock bar function begins with the BTI c landing pad, not with PACIASP: the library checks
// that first word before it calls it. The body is timesig_bar_tick (play.cpp).
    .text
    .balign 4
    .global stock_bar_tick
    .type stock_bar_tick, %function
stock_bar_tick:
    bti c
    b timesig_bar_tick
    .size stock_bar_tick, .-stock_bar_tick
