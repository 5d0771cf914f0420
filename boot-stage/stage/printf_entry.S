// The two console pieces that C++ cannot express: turning variadic
// arguments into a run of words, and the final spin.

    .set noreorder
    .set noat
    .text

// void stage_printf(const char* format, ...)
// The caller's home slots for a1..a3 lie directly below any further
// arguments, so after storing them there the arguments are one run of words.
    .globl stage_printf
    .type stage_printf, @function
stage_printf:
    sw      $a1, 4($sp)
    sw      $a2, 8($sp)
    sw      $a3, 12($sp)
    j       lp_Print
    addiu   $a1, $sp, 4
    .size stage_printf, . - stage_printf

// void spin_forever()
    .globl spin_forever
    .type spin_forever, @function
spin_forever:
1:  b       1b
    nop
    .size spin_forever, . - spin_forever
