// The stock's drum-track limits and the track span of Half Seq and Double Seq: the words the
// library changes, so they are written here and never left to the compiler. Each limit and each
// span is one 32-bit load of a field of the track-rules object. In stock 1.3.0 the limits are
// compared constants (8 tracks a load keeps; adding allows one bank of 8 tracks), Half and Double
// Seq read a 64-bit span of the track-rules object, whose next field holds the full span, and
// Double Seq's automation pass moves the constant 1.
    .data
    .balign 8
    .global stock_track_rules
    .type stock_track_rules, %object
#ifdef VAZ_STOCK_130
    .size stock_track_rules, 24
stock_track_rules:
    .xword 0                    // unused here: the limits are constants
    .xword 8                    // tracks Half Seq and Double Seq act on
    .xword 127                  // every track
#else
    .size stock_track_rules, 8
stock_track_rules:
    .word 8                     // drum tracks a project may hold
    .word 8                     // tracks Half Seq and Double Seq act on
#endif

    .text
.macro rules reg
    adrp \reg, stock_track_rules
    add \reg, \reg, :lo12:stock_track_rules
.endm

// w0 = a limit, its word at the site: the rules object's first field (x9), or in 1.3.0 a count
// up to the constant
.macro limit site, constant
#ifdef VAZ_STOCK_130
    mov w0, #0
1:
    .global \site
\site:
    cmp w0, #\constant
    b.ge 2f
    add w0, w0, #1
    b 1b
2:
#else
    rules x9
    .global \site
\site:
    ldr w0, [x9]
#endif
.endm

// w0 = the drum-track limit that adding a track enforces (1.3.0: whole banks of 8 below the bank
// limit)
    .balign 4
    .global stock_drum_track_limit
    .type stock_drum_track_limit, %function
stock_drum_track_limit:
    paciasp
    limit stock_track_limit_site, 1
#ifdef VAZ_STOCK_130
    lsl w0, w0, #3
#endif
    autiasp
    ret
    .size stock_drum_track_limit, .-stock_drum_track_limit

// w0 = how many drum tracks a project load keeps
    .balign 4
    .global stock_load_track_limit
    .type stock_load_track_limit, %function
stock_load_track_limit:
    paciasp
    limit stock_track_load_limit_site, 8
    autiasp
    ret
    .size stock_load_track_limit, .-stock_load_track_limit

// stock_can_add_drum_track(w0 drum tracks now) -> w0 = 1 when one more fits
    .balign 4
    .global stock_can_add_drum_track
    .type stock_can_add_drum_track, %function
stock_can_add_drum_track:
    paciasp
#ifdef VAZ_STOCK_130
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov w19, w0
    bl stock_drum_track_limit
    cmp w19, w0
    cset w0, lt
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
#else
    rules x9
    .global stock_track_canadd_limit_site
stock_track_canadd_limit_site:
    ldr w10, [x9]
    cmp w0, w10
    cset w0, lt
#endif
    autiasp
    ret
    .size stock_can_add_drum_track, .-stock_can_add_drum_track

// One pass of Half or Double Seq: fn(ctx, track, pass) for each track below
// min(span w22, the project's track count). x19 fn, x20 ctx, w21 tracks, x23 rules.
.macro seq_pass_over number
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

// a pass over the span the rules object holds
.macro seq_pass site, number
    .global \site
\site:
#ifdef VAZ_STOCK_130
    ldr x22, [x23, #8]
#else
    ldr w22, [x23, #4]
#endif
    seq_pass_over \number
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
// events and its automation into the new half (1.3.0: the automation of the first track only)
    .balign 4
    .global stock_double_seq
    .type stock_double_seq, %function
stock_double_seq:
    seq_enter
    seq_pass stock_double_seq_length_site, 0
    seq_pass stock_double_seq_events_site, 1
#ifdef VAZ_STOCK_130
    .global stock_double_seq_automation_site
stock_double_seq_automation_site:
    mov w22, #1
    seq_pass_over 2
#else
    seq_pass stock_double_seq_automation_site, 2
#endif
    seq_leave
    .size stock_double_seq, .-stock_double_seq
    .section .note.GNU-stack, "", %progbits
