// The I2S playback buffer description: frames per period, period count. Read-only in the
// stock program, next to its code, as on the device.
    .section .rodata
    .balign 8
    .global stock_i2s_playback_buffer
    .type stock_i2s_playback_buffer, %object
    .size stock_i2s_playback_buffer, 8
stock_i2s_playback_buffer:
    .word 128, 3
