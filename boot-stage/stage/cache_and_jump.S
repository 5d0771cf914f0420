// Cache maintenance over the decoded kernel and the jump into it.

    .set noreorder
    .set noat
    .text

// void writeback_invalidate_lines(uint32_t first_line, uint32_t last_line)
// Both lines included; both are multiples of the 32-byte line size.
    .globl writeback_invalidate_lines
    .type writeback_invalidate_lines, @function
writeback_invalidate_lines:
1:  cache   0x15, 0($a0)  // D-cache hit write-back invalidate
    cache   0x10, 0($a0)  // I-cache hit invalidate
    bne     $a0, $a1, 1b
    addiu   $a0, $a0, 32
    sync
    jr      $ra
    nop
    .size writeback_invalidate_lines, . - writeback_invalidate_lines

// void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
// Jumps to the kernel address of stage_vars with the stack pointer back
// where startup left it.
    .globl enter_kernel
    .type enter_kernel, @function
enter_kernel:
    la      $t0, stage_vars
    lw      $t9, 28($t0)
    la      $sp, stack_top - 16
    jr      $t9
    nop
    .size enter_kernel, . - enter_kernel
