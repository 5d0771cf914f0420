/* Link layout of the boot image. Everything after the raw image (reserve,
   stage_vars, stack, decoder workspace) follows from the image's end. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
  . = 0x82000000;
  .image : {
    KEEP(*(.text.startup))
    decoder_code_start = .;
    *(.text.LzmaDec_* .text.LzmaProps_*)
    decoder_code_end = .;
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    payload_start = .;
    /* The payload, given to the linker as a binary input file. */
    KEEP(*(EXCLUDE_FILE(*boot-stage.o) .data))
    payload_end = .;
  } = 0
  image_end = .;

  /* The copy from the load address must not overlap its source: the image
     builder refuses images whose copy_end lies above 0x82000000 + 0x1FFF000. */

  . = ALIGN(32);
  reserve_start = .;
  . = . + 0x80000;
  copy_end = .;
  stage_vars = .;
  . = . + 32;
  stack_bottom = .;
  . = . + 0x2000;
  stack_top = .;
  decoder_workspace = .;

  /* The boot stage keeps no variables in the image. */
  .no_variables (NOLOAD) : { *(.data .data.* .bss .bss.* .sbss .sbss.* .sdata .sdata.* .scommon COMMON) }
  ASSERT(SIZEOF(.no_variables) == 0, "boot stage objects must not define variables")

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
    *(.note*) *(.eh_frame*) *(.mdebug*)
  }
}
