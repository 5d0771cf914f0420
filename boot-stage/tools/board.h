// The emulated board: a MIPS32 core on Unicorn with 256 MiB of RAM at
// physical 0 (reached through kseg0 and kseg1) and the first UART's
// 16550 register block at physical 0x1E000C00. Nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elf_file.h"

struct uc_struct;

namespace board {

constexpr uint32_t ram_size = 256u << 20;
constexpr uint32_t kernel_address = 0x80001000u;
// kernel mode through ERL and EXL, BEV and every interrupt mask bit set,
// IE set, MX (DSP) clear: a state a boot firmware may leave behind.
constexpr uint32_t default_status = 0x0040FF07u;
constexpr uint32_t default_args[4] = {0x00000003u, 0x807FFF00u, 0x807FFF40u, 0x10000000u};

struct AddressRange {
  uint32_t begin, end;  // [begin, end)
  bool contains(uint32_t a) const { return a >= begin && a < end; }
};

struct Options {
  uint32_t args[4] = {default_args[0], default_args[1], default_args[2], default_args[3]};
  uint32_t status = default_status;
  std::optional<uint32_t> entry;            // load the segment here and enter here
  std::optional<uint32_t> preload_pattern;  // fill all RAM with this word first
  std::optional<uint32_t> stop_at;          // stop before executing this address
  bool trace = false;                       // record CACHE, CP0 writes, EHB and SYNC
  bool run_kernel = false;                  // go on after the kernel was entered
  double time_limit_seconds = 60;
  uint64_t instruction_limit = 0;  // 0: none
  bool count_instructions = false;
  std::vector<AddressRange> counted_ranges;  // instructions executed inside each
  // When not empty, any write outside these (virtual) ranges is recorded.
  std::vector<AddressRange> writable;
  std::function<void(char)> uart_output;  // each byte sent, as it is sent
  // After each character written, this many line status reads report the
  // transmitter busy (every bit but bit 6 set), so that the waits show.
  uint32_t uart_busy_reads = 0;
};

enum class End { kernel_entered, halted, stopped_at, time_limit, instruction_limit, fault };

struct TraceEntry {
  enum Kind { cache, cp0_write, ehb, sync } kind;
  uint32_t op_or_register;  // CACHE op, or CP0 register number; 0 for the barriers
  uint32_t select;          // CP0 select
  uint32_t value;           // CACHE line address, or the value written
  bool operator==(const TraceEntry &o) const {
    return kind == o.kind && op_or_register == o.op_or_register && select == o.select &&
           value == o.value;
  }
};

// One access to the UART's register block.
struct UartAccess {
  bool write;
  uint32_t address;  // physical
  unsigned size;     // bytes
  uint32_t value;    // written or read
  bool operator==(const UartAccess &o) const {
    return write == o.write && address == o.address && size == o.size && value == o.value;
  }
};

struct Registers {
  uint32_t pc = 0, sp = 0, a[4] = {0, 0, 0, 0};
};

struct Result {
  End end = End::fault;
  Registers registers;                    // where the run ended
  std::optional<Registers> kernel_entry;  // when the kernel was entered
  std::string console;                    // everything sent to the UART
  std::string fault;                      // what went wrong, for End::fault
  std::vector<TraceEntry> trace;
  uint64_t instructions = 0;              // with count_instructions
  std::vector<uint64_t> counted;          // per counted range
  std::vector<uint32_t> stray_writes;     // first few writes outside `writable`
  std::vector<UartAccess> uart_accesses;  // every register access, in order
  uint32_t status = 0;                    // CP0 Status at the end

  // One line that says how the run ended.
  std::string summary() const;
};

class Board {
 public:
  Board();
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Fills RAM with a repeated 32-bit word.
  void fill(uint32_t pattern);
  // Loads the image's LOAD segments where the firmware would put them, or
  // all at `at` when given. Returns an error message or "".
  std::string load(const elf::File &image, std::optional<uint32_t> at = std::nullopt);
  void load_bytes(uint32_t address, const std::vector<uint8_t> &bytes);

  Result run(const Options &options, uint32_t entry);

  // Host view of memory at a kseg0, kseg1 or physical address.
  uint8_t *memory(uint32_t address);
  uint32_t word(uint32_t address) { return elf::load32(memory(address)); }

 private:
  uint8_t *ram_;
  uc_struct *uc_;
};

// Checks that `image` is a MIPS executable the board can boot.
std::string check_image(const elf::File &image);

// Runs a whole boot: load the container, enter it, run.
Result boot(const elf::File &image, const Options &options);

}  // namespace board
