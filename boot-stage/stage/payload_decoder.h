// One-call, in-memory LZMA decoding of the kernel payload.
#pragma once

#include <stdint.h>

constexpr uint32_t lzma_base_cells = 1846;
constexpr uint32_t lzma_literal_cells = 768;
constexpr uint32_t lzma_initial_probability = 1024;

// Cells of the probability table for the given literal bits.
constexpr uint32_t lzma_table_cells(uint32_t lc, uint32_t lp) {
  return lzma_base_cells + (lzma_literal_cells << (lc + lp));
}

// The coder properties of a stream.
struct PayloadProperties {
  uint32_t lc;  // literal context bits, 0..8
  uint32_t lp;  // literal position bits, 0..4
  uint32_t pb;  // position bits, 0..4
};

// The header's first bytes, as the decoder's own properties routine reads
// them: the properties byte, then the dictionary size (read and not used:
// the output is the dictionary).
constexpr uint32_t payload_properties_size = 5;

// Splits the properties byte into lc, lp and pb with the decoder's own
// routine, reading the payload_properties_size bytes at `header`. False,
// with `properties` untouched, for a byte of 225 or more, which describes
// no stream.
bool decode_properties(const uint8_t *header, PayloadProperties *properties);

enum class DecodeResult { success, data_error };

// Decodes the range-coded data `input` (the payload after its 13-byte
// header) into `output`, which doubles as the dictionary. `probabilities`
// must hold lzma_table_cells(lc, lp) cells, each already set to
// lzma_initial_probability. Never writes at or beyond output + output_size.
DecodeResult decode_payload(const uint8_t *input, uint32_t input_size, uint8_t *output,
                            uint32_t output_size, uint32_t *probabilities, uint32_t lc, uint32_t lp,
                            uint32_t pb);
