// call_sret(fn, result, arg): tail-calls fn(arg) with the record-result pointer in x8.
	.text
	.globl	call_sret
	.type	call_sret, %function
	.p2align 2
call_sret:
	mov	x16, x0
	mov	x8, x1
	mov	x0, x2
	br	x16
	.size	call_sret, . - call_sret
	.section .note.GNU-stack, "", %progbits
