// The Song screen's row text: the stock keeps the row's sequence at the bottom of its frame, then
// appends the sequence code text to the row, the call site the library hooks to add the name.
// stock_song_row(row x0, code x1, sequence x2)
    .text
    .balign 4
    .global stock_song_row
    .type stock_song_row, %function
stock_song_row:
    paciasp
    sub sp, sp, #32
    stp x29, x30, [sp, #16]
    add x29, sp, #16
    str x2, [sp]
    bl stock_string_append
    ldp x29, x30, [sp, #16]
    add sp, sp, #32
    autiasp
    ret
    .size stock_song_row, .-stock_song_row
    .section .note.GNU-stack, "", %progbits
