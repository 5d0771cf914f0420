// Bulk that makes the large test kernel as big as a real one.
    .section .filler, "a", @progbits
    .incbin "large-kernel-filler.bin"
