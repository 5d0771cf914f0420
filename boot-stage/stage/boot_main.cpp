// The boot stage's main routine: check the payload header, decode the
// kernel to its load address, write it back from the caches and enter it.
#include "console.h"
#include "halt.h"
#include "memory_map.h"
#include "payload_decoder.h"
#include "print.h"

extern "C" {
void writeback_invalidate_lines(uint32_t first_line, uint32_t last_line);
[[noreturn]] void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
uint8_t read_header_byte();
[[noreturn]] void boot_stage_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
}

namespace {

constexpr uint32_t header_size = 13;

// Also the stop for a payload shorter than its header and for a declared size that is zero or too
// large, so the message covers more than the properties byte.
[[noreturn]] void reject_header() {
  stage_printf("Incorrect LZMA stream properties!\n");
  halt_system();
}

// Assembles the word from its lowest byte up: 00 10 00 00 gives 0x1000. Each read has its own
// statement because the order of calls within one expression would be unspecified.
uint32_t read_header_word() {
  uint32_t value = read_header_byte();
  value |= static_cast<uint32_t>(read_header_byte()) << 8;
  value |= static_cast<uint32_t>(read_header_byte()) << 16;
  value |= static_cast<uint32_t>(read_header_byte()) << 24;
  return value;
}

}  // namespace

extern "C" void halt_system() {
  stage_printf("\nSystem halted!\n");
  spin_forever();
}

// Only called for the 13 header bytes, after the caller made sure they exist.
extern "C" uint8_t read_header_byte() {
  stage_vars.input_remaining -= 1;
  const uint8_t byte = *reinterpret_cast<const uint8_t *>(stage_vars.input_pointer);
  stage_vars.input_pointer += 1;
  return byte;
}

extern "C" void boot_stage_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  stage_printf("\n\nBrantel kernel loader for MIPS based SoC\n");
  stage_printf("Torvel two-modem router, LZMA kernel at 80001000\n");

  stage_vars.kernel_address = memory_map::kernel_address;
  stage_vars.input_pointer = reinterpret_cast<uint32_t>(payload_start);
  stage_vars.input_remaining = static_cast<uint32_t>(payload_end - payload_start);
  if (stage_vars.input_remaining < header_size) reject_header();

  // The properties byte and the dictionary size, then the output size.
  uint8_t properties_field[payload_properties_size];
  for (uint8_t &byte : properties_field) byte = read_header_byte();
  stage_vars.output_size = read_header_word();
  const uint32_t size_high = read_header_word();

  PayloadProperties properties;
  if (!decode_properties(properties_field, &properties) || size_high != 0 ||
      stage_vars.output_size == 0 || stage_vars.output_size > memory_map::max_output_size)
    reject_header();

  stage_vars.lc = properties.lc;
  stage_vars.lp = properties.lp;
  stage_vars.pb = properties.pb;

  stage_printf("Decompressing kernel... ");

  stage_vars.probabilities = reinterpret_cast<uint32_t>(decoder_workspace);
  const uint32_t cells = lzma_table_cells(stage_vars.lc, stage_vars.lp);
  for (uint32_t i = 0; i < cells; ++i) decoder_workspace[i] = lzma_initial_probability;

  const DecodeResult result = decode_payload(
      reinterpret_cast<const uint8_t *>(stage_vars.input_pointer), stage_vars.input_remaining,
      reinterpret_cast<uint8_t *>(stage_vars.kernel_address), stage_vars.output_size,
      decoder_workspace, stage_vars.lc, stage_vars.lp, stage_vars.pb);
  if (result != DecodeResult::success) {
    stage_printf("failed, ");
    stage_printf("data error!\n");
    halt_system();
  }
  stage_printf("done!\n");

  // The whole declared range, also when the stream ended early.
  const uint32_t line_mask = ~(memory_map::cache_line - 1);
  writeback_invalidate_lines(stage_vars.kernel_address & line_mask,
                             (stage_vars.kernel_address + stage_vars.output_size - 1) & line_mask);

  stage_printf("Starting kernel at %08x...\n\n", stage_vars.kernel_address);
  enter_kernel(a0, a1, a2, a3);
}
