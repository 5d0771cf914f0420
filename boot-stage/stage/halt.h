// The boot stage's final stops.
#pragma once

extern "C" {
// Spins in place for ever; interrupts stay disabled since startup.
[[noreturn]] void spin_forever();
// Prints the halt notice, then spins for ever.
[[noreturn]] void halt_system();
}
