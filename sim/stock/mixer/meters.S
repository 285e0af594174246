// The stock meter helpers begin with the BTI c landing pad, not with PACIASP: the library checks
// that first word before it calls them. Their bodies are in meters.cpp.
    .text
    .balign 4
    .global stock_meter_take
    .type stock_meter_take, %function
stock_meter_take:
    bti c
    b meter_take_body
    .size stock_meter_take, .-stock_meter_take

    .balign 4
    .global stock_meter_release
    .type stock_meter_release, %function
stock_meter_release:
    bti c
    b meter_release_body
    .size stock_meter_release, .-stock_meter_release

    .balign 4
    .global stock_meter_reset
    .type stock_meter_reset, %function
stock_meter_reset:
    bti c
    b meter_reset_body
    .size stock_meter_reset, .-stock_meter_reset
    .section .note.GNU-stack,"",%progbits
