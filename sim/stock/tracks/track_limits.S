// The stock's drum-track limits and the track span of Half Seq and Double Seq. Every limit and
// every span is one 32-bit load of a field of the track-rules object; those eight loads are the
// words the library changes, so they are written here and never left to the compiler.
    .data
    .balign 8
    .global stock_track_rules
    .type stock_track_rules, %object
    .size stock_track_rules, 8
stock_track_rules:
    .word 8                     // drum tracks a project may hold
    .word 8                     // tracks Half Seq and Double Seq act on

    .text
// x9 = the track-rules object
.macro rules reg
    adrp \reg, stock_track_rules
    add \reg, \reg, :lo12:stock_track_rules
.endm

// w0 = the drum-track limit that adding a track enforces
    .balign 4
    .global stock_drum_track_limit
    .type stock_drum_track_limit, %function
stock_drum_track_limit:
    paciasp
    rules x9
    .global stock_track_limit_site
stock_track_limit_site:
    ldr w0, [x9]
    autiasp
    ret
    .size stock_drum_track_limit, .-stock_drum_track_limit

// w0 = how many drum tracks a project load keeps
    .balign 4
    .global stock_load_track_limit
    .type stock_load_track_limit, %function
stock_load_track_limit:
    paciasp
    rules x9
    .global stock_track_load_limit_site
stock_track_load_limit_site:
    ldr w0, [x9]
    autiasp
    ret
    .size stock_load_track_limit, .-stock_load_track_limit

// stock_can_add_drum_track(w0 drum tracks now) -> w0 = 1 when one more fits
    .balign 4
    .global stock_can_add_drum_track
    .type stock_can_add_drum_track, %function
stock_can_add_drum_track:
    paciasp
    rules x9
    .global stock_track_canadd_limit_site
stock_track_canadd_limit_site:
    ldr w10, [x9]
    cmp w0, w10
    cset w0, lt
    autiasp
    ret
    .size stock_can_add_drum_track, .-stock_can_add_drum_track

// One pass of Half or Double Seq: fn(ctx, track, pass) for each track below
// min(the rules' span, the project's track count). x19 fn, x20 ctx, w21 tracks, x23 rules.
.macro seq_pass site, number
    .global \site
\site:
    ldr w22, [x23, #4]
    cmp w22, w21
    csel w22, w22, w21, lt
    mov w24, #0
1:  cmp w24, w22
    b.ge 2f
    mov x0, x20
    mov w1, w24
    mov w2, #\number
    blr x19
    add w24, w24, #1
    b 1b
2:
.endm

.macro seq_enter
    paciasp
    stp x29, x30, [sp, #-64]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    stp x23, x24, [sp, #48]
    mov x19, x0
    mov x20, x1
    mov w21, w2
    rules x23
.endm

.macro seq_leave
    ldp x19, x20, [sp, #16]
    ldp x21, x22, [sp, #32]
    ldp x23, x24, [sp, #48]
    ldp x29, x30, [sp], #64
    autiasp
    ret
.endm

// stock_half_seq(fn x0, ctx x1, tracks w2): halves the sequence length, then each track's events
    .balign 4
    .global stock_half_seq
    .type stock_half_seq, %function
stock_half_seq:
    seq_enter
    seq_pass stock_half_seq_length_site, 0
    seq_pass stock_half_seq_events_site, 1
    seq_leave
    .size stock_half_seq, .-stock_half_seq

// stock_double_seq(fn x0, ctx x1, tracks w2): doubles the length, then copies each track's
// events and its automation into the new half
    .balign 4
    .global stock_double_seq
    .type stock_double_seq, %function
stock_double_seq:
    seq_enter
    seq_pass stock_double_seq_length_site, 0
    seq_pass stock_double_seq_events_site, 1
    seq_pass stock_double_seq_automation_site, 2
    seq_leave
    .size stock_double_seq, .-stock_double_seq
    .section .note.GNU-stack, "", %progbits
