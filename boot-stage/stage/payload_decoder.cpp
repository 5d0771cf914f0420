#include "payload_decoder.h"

extern "C" {
#include "LzmaDec.h"
}

static_assert(sizeof(CLzmaProb) == 4, "the workspace holds 32-bit probability cells");
static_assert(payload_properties_size == LZMA_PROPS_SIZE,
              "the properties routine reads five bytes");

namespace {

constexpr uint32_t range_coder_init_bytes = 5;
// The decoder's remainLen once it has read the end marker (its
// kMatchSpecLenStart: 2 + 8 + 8 + 256).
constexpr unsigned end_marker_seen = 274;

// The decoder's whole state before its one call is set here, field by
// field. Its own start-up would allocate the table, fill it a second time
// on the first call and refuse a first data byte other than 0; the boot
// stage needs none of that:
//
//   prop.lc, lp, pb     the stream's properties
//   prop.dicSize        output_size: the output is the whole dictionary, so
//                       a match may reach back to the first output byte
//                       whatever the header's dictionary size said
//   probs               the caller's table, every cell already at 1024
//   dic, dicBufSize     the output block
//   dicPos, processedPos, checkDicSize, remainLen, tempBufSize
//                       0 (LzmaDec_Init): nothing decoded yet
//   state, reps[0..3]   the coder's start state, 0 and distances of 1, and
//   needInitState = 0   so the decoder does not set it up (with the table
//                       fill) itself
//   code, range         the range coder started from the first five input
//   needFlush = 0       bytes; the first one carries no information
void prime_decoder(CLzmaDec *decoder, const uint8_t *input, uint8_t *output, uint32_t output_size,
                   uint32_t *probabilities, uint32_t lc, uint32_t lp, uint32_t pb) {
  decoder->prop.lc = lc;
  decoder->prop.lp = lp;
  decoder->prop.pb = pb;
  decoder->prop.dicSize = output_size;
  decoder->probs = probabilities;
  decoder->dic = output;
  decoder->dicBufSize = output_size;
  LzmaDec_Init(decoder);

  decoder->state = 0;
  decoder->reps[0] = decoder->reps[1] = decoder->reps[2] = decoder->reps[3] = 1;
  decoder->needInitState = 0;

  decoder->code = (static_cast<uint32_t>(input[1]) << 24) |
                  (static_cast<uint32_t>(input[2]) << 16) | (static_cast<uint32_t>(input[3]) << 8) |
                  input[4];
  decoder->range = 0xFFFFFFFFu;
  decoder->needFlush = 0;
}

}  // namespace

bool decode_properties(const uint8_t *header, PayloadProperties *properties) {
  CLzmaProps decoded;
  if (LzmaProps_Decode(&decoded, header, payload_properties_size) != SZ_OK) return false;
  properties->lc = decoded.lc;
  properties->lp = decoded.lp;
  properties->pb = decoded.pb;
  return true;
}

DecodeResult decode_payload(const uint8_t *input, uint32_t input_size, uint8_t *output,
                            uint32_t output_size, uint32_t *probabilities, uint32_t lc, uint32_t lp,
                            uint32_t pb) {
  if (input_size < range_coder_init_bytes) return DecodeResult::data_error;
  CLzmaDec decoder;
  prime_decoder(&decoder, input, output, output_size, probabilities, lc, lp, pb);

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
