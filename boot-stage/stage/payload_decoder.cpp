#include "payload_decoder.h"

extern "C" {
#include "LzmaDec.h"
}

static_assert(sizeof(CLzmaProb) == 4, "the workspace holds 32-bit probability cells");

namespace {

constexpr uint32_t range_coder_init_bytes = 5;
// The decoder's remainLen once it has read the end marker (its
// kMatchSpecLenStart: 2 + 8 + 8 + 256).
constexpr unsigned end_marker_seen = 274;

}  // namespace

DecodeResult decode_payload(const uint8_t* input, uint32_t input_size, uint8_t* output,
                            uint32_t output_size, uint32_t* probabilities, uint32_t lc,
                            uint32_t lp, uint32_t pb) {
  CLzmaDec decoder;
  decoder.prop.lc = lc;
  decoder.prop.lp = lp;
  decoder.prop.pb = pb;
  // The output is the whole dictionary: a match may reach back to the first
  // output byte whatever the header's dictionary size said.
  decoder.prop.dicSize = output_size;
  decoder.probs = probabilities;
  decoder.dic = output;
  decoder.dicBufSize = output_size;
  LzmaDec_Init(&decoder);

  // The table was filled by the caller; start the coder from that state
  // rather than letting the decoder fill it a second time.
  decoder.state = 0;
  decoder.reps[0] = decoder.reps[1] = decoder.reps[2] = decoder.reps[3] = 1;
  decoder.needInitState = 0;

  if (input_size < range_coder_init_bytes) return DecodeResult::data_error;
  // Range decoder start: the first byte carries no information.
  decoder.code = (static_cast<uint32_t>(input[1]) << 24) | (static_cast<uint32_t>(input[2]) << 16) |
                 (static_cast<uint32_t>(input[3]) << 8) | input[4];
  decoder.range = 0xFFFFFFFFu;
  decoder.needFlush = 0;

  SizeT input_left = input_size - range_coder_init_bytes;
  ELzmaStatus status;
  const SRes result = LzmaDec_DecodeToDic(&decoder, output_size, input + range_coder_init_bytes,
                                          &input_left, LZMA_FINISH_ANY, &status);
  // The end marker ends decoding successfully; the decoder's extra demand
  // that the coder be flushed to zero after it plays no part here.
  if (decoder.remainLen == end_marker_seen) return DecodeResult::success;
  if (result != SZ_OK) return DecodeResult::data_error;
  // Input ran out before the output was complete, or for the
  // normalisation after the last symbol.
  if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return DecodeResult::data_error;
  return DecodeResult::success;
}
