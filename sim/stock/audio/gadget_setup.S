// Where the stock builds its USB gadget audio object: a plain call of the constructor with the
// gadget and its configuration, the call site the library hooks to change the configuration.
// stock_gadget_setup(gadget x0, config x1)
    .text
    .balign 4
    .global stock_gadget_setup
    .type stock_gadget_setup, %function
stock_gadget_setup:
    paciasp
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl stock_gadget_ctor
    ldp x29, x30, [sp], #16
    autiasp
    ret
    .size stock_gadget_setup, .-stock_gadget_setup
    .section .note.GNU-stack, "", %progbits
