// Stock 1.3.0's fader menu Kit Volume code: the write of fader_volume.S, and the read of the
// level the fader shows, from the same target 0x100.
#include "fader_volume.S"

    .balign 4
    .global stock_fader_kit_level
    .type stock_fader_kit_level, %function
// stock_fader_kit_level(x0 project) -> s0 the level
stock_fader_kit_level:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x1, #0
    mov x2, #0
    mov w3, #0
    .global stock_trackvol_level_site
stock_trackvol_level_site:
    mov w4, #0x100
    bl stock_fader_volume_read
    ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_fader_kit_level, .-stock_fader_kit_level
