// Entry of the test kernel: its own stack, then the C++ main with the
// boot arguments still in a0..a3.

    .set noreorder
    .section .text.kernel_start, "ax", @progbits
    .globl kernel_start
    .type kernel_start, @function
kernel_start:
    la      $sp, kernel_stack_top - 16
    la      $t9, kernel_main
    jr      $t9
    nop
    .size kernel_start, . - kernel_start
