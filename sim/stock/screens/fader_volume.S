// The fader menu's Kit Volume write: the fader's position goes to target 0x100 with scope 1 (the
// kit). The library changes the two constant loads, so they are written out here. Stock 1.3.0
// also reads the level the fader shows from the same target 0x100.
    .text
    .balign 4
    .global stock_fader_kit_volume
    .type stock_fader_kit_volume, %function
// stock_fader_kit_volume(x0 project, s0 position)
stock_fader_kit_volume:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x1, #0
    mov x2, #0
    .global stock_trackvol_target_site
stock_trackvol_target_site:
    mov w4, #0x100
    .global stock_trackvol_scope_site
stock_trackvol_scope_site:
    mov w3, #1
    bl stock_fader_volume_write
    ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_fader_kit_volume, .-stock_fader_kit_volume

#ifdef VAZ_STOCK_130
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
#endif
