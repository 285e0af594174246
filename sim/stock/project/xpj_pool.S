// The project writer's fetch of the pool's samples: the writer's object (the project) stays in
// a callee-saved register across the call (x21; x23 in stock 1.3.0), where the library's
// redirect reads it. stock_xpj_list_pool(project x0, result area x8)
#ifdef VAZ_STOCK_130
#define WRITER x23
#else
#define WRITER x21
#endif
    .text
    .balign 4
    .global stock_xpj_list_pool
    .type stock_xpj_list_pool, %function
stock_xpj_list_pool:
    paciasp
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str WRITER, [sp, #16]
    mov WRITER, x0
    ldr x0, [WRITER, #128]          // the pool's own list, as the pool call takes it
    bl stock_list_pool_samples
    ldr WRITER, [sp, #16]
    ldp x29, x30, [sp], #32
    autiasp
    ret
    .size stock_xpj_list_pool, .-stock_xpj_list_pool
    .section .note.GNU-stack, "", %progbits
