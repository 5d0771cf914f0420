/* The test kernel, linked at the kernel address. Its image ends 16-byte
   aligned unless a filler follows, so the filler's place is known. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(kernel_start)

SECTIONS
{
  . = 0x80001000;
  .kernel : {
    kernel_image_start = .;
    KEEP(*(.text.kernel_start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(16);
    KEEP(*(.filler))
    kernel_image_end = .;
  } = 0

  . = ALIGN(16) + 0x4000;
  kernel_stack_top = .;

  .no_variables (NOLOAD) : { *(.data .data.* .bss .bss.* .sbss .sbss.* .sdata .sdata.* .scommon COMMON) }
  ASSERT(SIZEOF(.no_variables) == 0, "the test kernel must not define variables")

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
    *(.note*) *(.eh_frame*) *(.mdebug*)
  }
}
