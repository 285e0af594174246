// The Sample Record screen's STOP handler. Its twelve words are what the library compares
// before it changes the handler, so they are written here and never left to the compiler.
#include "sim/stock/audio/pad_record_layout.h"

    .text
    .balign 8
    .global stock_srec_stop
    .type stock_srec_stop, %function
// stock_srec_stop(x0 the handler's object, w1 the button: bit 0 pressed)
stock_srec_stop:
    bti c                                   // 0
    tbz w1, #0, 1f                          // 1: a release does nothing
    ldr x2, [x0, #SRSTOP_SCREEN]            // 2
    ldr w3, [x2, #SRSTOP_SCREEN_MODE]       // 3
    mov w4, #SRSTOP_RECORD                  // 4
    cmp w3, w4                              // 5
    b.ne 1f                                 // 6: another screen is shown
    mov w1, #SRSTOP_SAMPLE                  // 7
    str w1, [x0, #SRSTOP_MODE]              // 8
    mov x0, x2                              // 9
    b stock_switch_mode                     // 10: the Sample screen
1:  ret                                     // 11
    .size stock_srec_stop, .-stock_srec_stop

    .section .note.GNU-stack, "", %progbits
