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

enum class DecodeResult { success, data_error };

// Decodes the range-coded data `input` (the payload after its 13-byte
// header) into `output`, which doubles as the dictionary. `probabilities`
// must hold lzma_table_cells(lc, lp) cells, each already set to
// lzma_initial_probability. Never writes at or beyond output + output_size.
DecodeResult decode_payload(const uint8_t* input, uint32_t input_size, uint8_t* output,
                            uint32_t output_size, uint32_t* probabilities, uint32_t lc,
                            uint32_t lp, uint32_t pb);
