/*
 * Runs a MIPS program on a small emulated machine and reports how the run ended and what it did on
 * the way. A Board owns a block of host memory that Unicorn uses directly as the guest's RAM, so
 * bytes copied in by the host are what the guest executes. A run registers callbacks that share
 * one RunState; they append to the Result and, when a condition is met, record the end reason and
 * ask Unicorn to stop. After emulation returns, the run sorts requested stops from engine errors
 * and time-outs. RAM must be filled before an image is loaded, and loaded before the run.
 */
#include "board.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace board {

namespace {

constexpr uint32_t uart_page = 0x1E000000u;
constexpr uint32_t uart_transmit = 0xC00;
constexpr uint32_t uart_line_status = 0xC14;
constexpr uint32_t transmitter_empty = 0x60;      // holding register and transmitter empty
// 0xBF is 1011 1111 in binary: only bit 6 is clear, so code that tests any other bit instead of
// bit 6 behaves differently while the port is busy.
constexpr uint32_t transmitter_busy = 0xBF;       // every bit but "transmitter empty"
constexpr uint32_t branch_to_self = 0x1000FFFFu;  // b . (beq $0, $0, -1)
constexpr uint32_t status_ie = 1u << 0;
// Caps the list, because a program that strays in a loop would otherwise add an entry for each
// store.
constexpr size_t max_stray_writes = 8;

// Drops the top three bits of a kseg0 or kseg1 address, so 0x80001000 and 0xA0001000 both give
// 0x00001000. Other addresses pass unchanged; 0xC0000000 therefore stays above ram_size and is
// refused by the loaders.
uint32_t physical(uint32_t address) {
  return address >= 0x80000000u && address < 0xC0000000u ? address & 0x1FFFFFFFu : address;
}

// Handed to the callbacks as their user pointer. It lives on the stack of Board::run, which fills
// it by position, so a new field must not shift the existing ones.
struct RunState {
  const Options *options;
  Result *result;
  uc_engine *uc;
  uint8_t *ram;
  uint32_t start;
  bool start_seen = false;
  // Tells a stop requested by a callback from a time-out, since uc_emu_start reports success for
  // both.
  bool stop = false;
  std::string exception;
  uint32_t uart_busy_left = 0;
};

Registers read_registers(uc_engine *uc) {
  Registers r;
  uc_reg_read(uc, UC_MIPS_REG_PC, &r.pc);
  uc_reg_read(uc, UC_MIPS_REG_SP, &r.sp);
  // Relies on Unicorn numbering the argument registers consecutively from A0.
  for (int i = 0; i < 4; ++i) uc_reg_read(uc, UC_MIPS_REG_A0 + i, &r.a[i]);
  return r;
}

uint32_t read_gpr(uc_engine *uc, unsigned n) {
  uint32_t v = 0;
  uc_reg_read(uc, UC_MIPS_REG_0 + int(n), &v);
  return v;
}

// Answers a guest load from the UART page; offset counts from the start of that page. Registers
// other than line status read as 0. With uart_busy_reads at 2, the first two status reads after a
// character return 0xBF and the third returns 0x60.
uint64_t uart_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
  auto *state = static_cast<RunState *>(user);
  uint32_t value = 0;
  if (offset == uart_line_status) {
    value = transmitter_empty;
    if (state->uart_busy_left != 0) {
      --state->uart_busy_left;
      value = transmitter_busy;
    }
  }
  state->result->uart_accesses.push_back(
      UartAccess{false, uart_page + uint32_t(offset), size, value});
  return value;
}

// Logs each store, but only one to the transmit register produces output. The busy count is set
// afresh for each character, not added to what was left.
void uart_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *state = static_cast<RunState *>(user);
  state->result->uart_accesses.push_back(
      UartAccess{true, uart_page + uint32_t(offset), size, uint32_t(value)});
  if (offset != uart_transmit) return;
  state->uart_busy_left = state->options->uart_busy_reads;
  const char c = char(value & 0xFF);
  state->result->console.push_back(c);
  if (state->options->uart_output) state->options->uart_output(c);
}

void on_kernel_address(uc_engine *uc, uint64_t address, uint32_t, void *user) {
  auto *state = static_cast<RunState *>(user);
  // When the run itself begins at the kernel address, the first hit is just the start. It is
  // skipped once, and the next arrival counts as entering the kernel.
  if (address == state->start && !state->start_seen) {
    state->start_seen = true;
    return;
  }
  // With run_kernel set, execution may pass this address again; the registers of the first arrival
  // are the ones kept.
  if (state->result->kernel_entry) return;
  state->result->kernel_entry = read_registers(uc);
  if (!state->options->run_kernel) {
    state->result->end = End::kernel_entered;
    state->stop = true;
    uc_emu_stop(uc);
  }
}

void on_stop_address(uc_engine *uc, uint64_t, uint32_t, void *user) {
  auto *state = static_cast<RunState *>(user);
  state->result->end = End::stopped_at;
  state->stop = true;
  uc_emu_stop(uc);
}

// Unicorn calls this before the instruction executes, so the registers read here still hold the
// operands it is about to use.
void on_instruction(uc_engine *uc, uint64_t address, uint32_t, void *user) {
  auto *state = static_cast<RunState *>(user);
  const uint32_t phys = physical(uint32_t(address));
  if (phys + 4 > ram_size) return;
  const uint32_t w = elf::load32(state->ram + phys);
  // The top 11 bits hold the COP0 opcode 0x10 and the sub-opcode 4: (0x10 << 5) | 4 = 0x204.
  if ((w >> 21) == 0x204) {  // MTC0 rt, rd, sel
    state->result->trace.push_back(
        TraceEntry{TraceEntry::cp0_write, (w >> 11) & 31, w & 7, read_gpr(uc, (w >> 16) & 31)});
  } else if ((w >> 26) == 0x2F) {  // CACHE op, offset(base)
    // The offset is a signed 16-bit number. With base 0x80002030 and offset 0xFFF4 (-12) the
    // target is 0x80002024, which is recorded as its 32-byte line, 0x80002020.
    const uint32_t target = read_gpr(uc, (w >> 21) & 31) + uint32_t(int32_t(int16_t(w & 0xFFFF)));
    state->result->trace.push_back(TraceEntry{TraceEntry::cache, (w >> 16) & 31, 0, target & ~31u});
  } else if (w == 0x000000C0u) {  // EHB
    state->result->trace.push_back(TraceEntry{TraceEntry::ehb, 0, 0, 0});
  } else if ((w & 0xFFFFF83Fu) == 0x0000000Fu) {  // SYNC stype
    state->result->trace.push_back(TraceEntry{TraceEntry::sync, 0, 0, 0});
  }
}

// Runs before every translated block. A halt is a block that branches to
// itself; noticing it here spares stopping and restarting the processor,
// which Unicorn does not do cleanly in the middle of a program.
void on_block(uc_engine *uc, uint64_t address, uint32_t size, void *user) {
  auto *state = static_cast<RunState *>(user);
  const uint32_t phys = physical(uint32_t(address));
  if (phys + 4 <= ram_size && elf::load32(state->ram + phys) == branch_to_self) {
    uint32_t status = 0;
    uc_reg_read(uc, UC_MIPS_REG_CP0_STATUS, &status);
    // With interrupts enabled, a handler could still lead out of the loop, so it counts as a halt
    // only while IE is clear.
    if ((status & status_ie) == 0) {
      state->result->end = End::halted;
      state->stop = true;
      uc_emu_stop(uc);
      return;
    }
  }
  // MIPS32 instructions are four bytes long, so a 40-byte block adds 10.
  const uint64_t n = size / 4;
  Result &r = *state->result;
  r.instructions += n;
  const auto &ranges = state->options->counted_ranges;
  // A block is credited in full to each range that holds its first address, even if it runs past
  // the end of that range.
  for (size_t i = 0; i < ranges.size(); ++i)
    if (ranges[i].contains(uint32_t(address))) r.counted[i] += n;
  const uint64_t limit = state->options->instruction_limit;
  // The count grows by whole blocks and can pass the limit, hence the test for greater or equal.
  if (limit != 0 && r.instructions >= limit) {
    r.end = End::instruction_limit;
    state->stop = true;
    uc_emu_stop(uc);
  }
}

// A write is accepted only if it lies wholly inside one range; two adjoining ranges are not
// joined. With a range ending at 0x2000, a 4-byte write at 0x1FFE is recorded.
void on_write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user) {
  auto *state = static_cast<RunState *>(user);
  const uint32_t a = uint32_t(address);
  for (const AddressRange &r : state->options->writable)
    if (r.contains(a) && a + uint32_t(size) <= r.end) return;
  if (state->result->stray_writes.size() < max_stray_writes)
    state->result->stray_writes.push_back(a);
}

// Any processor exception ends the run, as no handler is emulated here. The text waits in RunState
// until Board::run copies it to the result.
void on_exception(uc_engine *uc, uint32_t number, void *user) {
  auto *state = static_cast<RunState *>(user);
  char text[64];
  std::snprintf(text, sizeof text, "processor exception %u", number);
  state->exception = text;
  state->result->end = End::fault;
  state->stop = true;
  uc_emu_stop(uc);
}

std::string hex8(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08x", v);
  return s;
}

}  // namespace

// For kernel_entered this reads kernel_entry, not registers, so whoever sets that end must make
// sure kernel_entry is filled.
std::string Result::summary() const {
  auto args = [](const Registers &r) {
    return hex8(r.a[0]) + " " + hex8(r.a[1]) + " " + hex8(r.a[2]) + " " + hex8(r.a[3]);
  };
  switch (end) {
    case End::kernel_entered:
      return "kernel entered at " + hex8(kernel_entry->pc) +
             " with a0..a3 = " + args(*kernel_entry);
    case End::halted:
      return "halted at " + hex8(registers.pc) + " (endless loop with interrupts disabled)";
    case End::stopped_at:
      return "stopped at " + hex8(registers.pc) + " as requested, sp = " + hex8(registers.sp) +
             ", a0..a3 = " + args(registers);
    case End::time_limit: return "stopped after the time limit at " + hex8(registers.pc);
    case End::instruction_limit:
      return "stopped after the instruction limit at " + hex8(registers.pc);
    case End::fault: return "stopped: " + fault + " at " + hex8(registers.pc);
  }
  return {};
}

Board::Board() {
  // Anonymous pages start as zeros and take up host memory only once touched, so an untouched part
  // of the 256 MiB costs little.
  void *ram = mmap(nullptr, ram_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (ram == MAP_FAILED) throw std::runtime_error("cannot allocate the board's memory");
  ram_ = static_cast<uint8_t *>(ram);
  if (uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_) != UC_ERR_OK)
    throw std::runtime_error("cannot start the emulator");
  // The closest core Unicorn offers to the 1004Kc: MIPS32r2 with MT and DSP.
  uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_34KF);
  // This follows the choice of model because Unicorn accepts a model only before other calls have
  // initialised the engine.
  if (uc_mem_map_ptr(uc_, 0, ram_size, UC_PROT_ALL, ram_) != UC_ERR_OK)
    throw std::runtime_error("cannot map the board's memory");
}

Board::~Board() {
  // The engine holds a pointer into the RAM block, so it is closed before the block is unmapped.
  uc_close(uc_);
  munmap(ram_, ram_size);
}

// Overwrites the whole RAM, including any image already there, so call it before loading.
void Board::fill(uint32_t pattern) {
  for (uint32_t i = 0; i < ram_size; i += 4) elf::store32(ram_ + i, pattern);
}

// Only the first byte is checked. A caller that reads further must check the length itself, and
// the pointer is valid only while the Board exists.
uint8_t *Board::memory(uint32_t address) {
  const uint32_t p = physical(address);
  if (p >= ram_size) throw std::out_of_range("address outside the board's memory");
  return ram_ + p;
}

void Board::load_bytes(uint32_t address, const std::vector<uint8_t> &bytes) {
  const uint32_t p = physical(address);
  // Comparing with the room left avoids a sum that could wrap. At p = 0x0FFFFF00, 0x100 bytes
  // still fit; the first test keeps the subtraction from going below zero.
  if (p > ram_size || bytes.size() > ram_size - p)
    throw std::out_of_range("image outside the board's memory");
  std::memcpy(ram_ + p, bytes.data(), bytes.size());
}

std::string check_image(const elf::File &image) {
  if (image.type != elf::type_executable) return "not an executable ELF file";
  if (image.machine != elf::machine_mips)
    return "wrong machine " + std::to_string(image.machine) + ", not MIPS";
  bool any = false;
  for (const elf::Segment &s : image.segments) {
    if (s.type != elf::segment_load) continue;
    any = true;
    const uint32_t p = physical(s.physical_address);
    if (p > ram_size || s.file_size > ram_size - p)
      return "a loadable segment lies outside the board's memory";
  }
  return any ? "" : "no loadable segment";
}

std::string Board::load(const elf::File &image, std::optional<uint32_t> at) {
  std::string error = check_image(image);
  if (!error.empty()) return error;
  for (const elf::Segment &s : image.segments) {
    if (s.type != elf::segment_load) continue;
    // With `at` given, each LOAD segment goes to that same address, which suits an image with one
    // such segment.
    const uint32_t address = at ? *at : s.physical_address;
    // check_image tested the segment's own address, so the fit is tested again for the address
    // really used.
    if (physical(address) > ram_size || s.file_size > ram_size - physical(address))
      return "the segment does not fit at " + hex8(address);
    load_bytes(address, image.segment_bytes(s));
  }
  return {};
}

Result Board::run(const Options &options, uint32_t entry) {
  Result result;
  // on_block indexes this by range number, so it must have one counter per range before the run
  // starts.
  result.counted.assign(options.counted_ranges.size(), 0);
  std::vector<uc_hook> hooks;
  RunState state{&options, &result, uc_, ram_, entry, false, false, {}};

  // Unicorn maps in 4 KiB pages, so the whole page is claimed and the callbacks see offsets such
  // as 0xC00.
  uc_mmio_map(uc_, uart_page, 0x1000, uart_read, &state, uart_write, &state);

  auto add = [&](int type, void *callback, uint64_t begin, uint64_t end) {
    uc_hook h;
    if (uc_hook_add(uc_, &h, type, callback, &state, begin, end) == UC_ERR_OK) hooks.push_back(h);
  };
  // Equal bounds limit a hook to one address, while a begin above the end, as in the 1, 0 below,
  // means no limit.
  add(UC_HOOK_CODE, reinterpret_cast<void *>(on_kernel_address), kernel_address, kernel_address);
  add(UC_HOOK_INTR, reinterpret_cast<void *>(on_exception), 1, 0);
  if (options.stop_at)
    add(UC_HOOK_CODE, reinterpret_cast<void *>(on_stop_address), *options.stop_at,
        *options.stop_at);
  if (options.trace) add(UC_HOOK_CODE, reinterpret_cast<void *>(on_instruction), 1, 0);
  add(UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), 1, 0);
  if (!options.writable.empty()) add(UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(on_write), 1, 0);

  uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &options.status);
  for (int i = 0; i < 4; ++i) uc_reg_write(uc_, UC_MIPS_REG_A0 + i, &options.args[i]);

  // Unicorn takes microseconds: 1.5 seconds becomes 1500000.
  const uint64_t timeout = uint64_t(options.time_limit_seconds * 1e6);
  const uc_err err = uc_emu_start(uc_, entry, 0, timeout, 0);
  result.registers = read_registers(uc_);
  // A callback that stopped the run has already set the end, so its verdict is taken before the
  // engine's error code is looked at.
  if (state.stop) {
    if (result.end == End::fault) result.fault = state.exception;
  } else if (err != UC_ERR_OK) {
    result.end = End::fault;
    result.fault = uc_strerror(err);
  } else {
    result.end = End::time_limit;
  }
  uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &result.status);
  // The hooks and the UART mapping point to the local state, so both must go before this function
  // returns.
  for (uc_hook h : hooks) uc_hook_del(uc_, h);
  uc_mem_unmap(uc_, uart_page, 0x1000);
  return result;
}

Result boot(const elf::File &image, const Options &options) {
  Board b;
  if (options.preload_pattern) b.fill(*options.preload_pattern);
  const std::string error = b.load(image, options.entry);
  if (!error.empty()) {
    Result r;
    // The end reason keeps its default, fault, so summary() reports the load error like any other
    // failure.
    r.fault = error;
    return r;
  }
  return b.run(options, options.entry ? *options.entry : image.entry);
}

}  // namespace board
