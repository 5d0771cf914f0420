// First code of the image. Runs at whatever address the firmware loaded it
// to, moves the image to its link address and enters boot_stage_main there.
// a0..a3 are the firmware's boot arguments and are never touched here.

    .set noreorder
    .set noat

    .section .text.startup, "ax", @progbits
    .globl startup
    .type startup, @function
startup:
    // Known processor state: no watchpoints, no pending causes, kernel mode
    // with interrupts off and CP0 usable; other Status bits stay as found.
    mtc0    $zero, $18  // WatchLo
    mtc0    $zero, $19  // WatchHi
    mtc0    $zero, $13  // Cause
    mfc0    $t0, $12  // Status
    li      $t1, 0x1000001F
    or      $t0, $t0, $t1
    xori    $t0, $t0, 0x1F
    mtc0    $t0, $12
    ehb
    mtc0    $zero, $9  // Count
    mtc0    $zero, $11  // Compare
    ehb

    // Relocation offset = run address - link address of label 1.
    la      $t0, 1f
    bal     1f
    nop
1:  subu    $t1, $ra, $t0
    beqz    $t1, zero_vars
    nop

    // Ascending copy, one word at a time, up to stage_vars.
    la      $t2, startup            // destination: link address
    addu    $t3, $t2, $t1           // source: run address
    la      $t4, stage_vars         // copy end
copy_word:
    lw      $t5, 0($t3)
    addiu   $t3, $t3, 4
    sw      $t5, 0($t2)
    addiu   $t2, $t2, 4
    sltu    $t6, $t2, $t4
    bnez    $t6, copy_word
    nop

    // Write the copied lines back to memory and drop stale instruction lines.
    la      $t2, startup
    li      $t5, ~31
    and     $t2, $t2, $t5
    and     $t4, $t4, $t5
    beq     $t2, $t4, cache_done
    nop
cache_line:
    cache   0x15, 0($t2)  // D-cache hit write-back invalidate
    addiu   $t2, $t2, 32
    bne     $t2, $t4, cache_line
    cache   0x10, -32($t2)  // I-cache hit invalidate, same line
cache_done:
    sync

zero_vars:
    la      $t0, stage_vars
    sw      $zero, 0($t0)
    sw      $zero, 4($t0)
    sw      $zero, 8($t0)
    sw      $zero, 12($t0)
    sw      $zero, 16($t0)
    sw      $zero, 20($t0)
    sw      $zero, 24($t0)
    sw      $zero, 28($t0)

    la      $sp, stack_top - 16
    la      $t9, boot_stage_main
    jr      $t9
    nop
    .size startup, . - startup
