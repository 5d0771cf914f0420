// The boot stage's decoder glue on the host: the limits and results of the
// one-call decoder, on streams from Debian's encoder and on hand-made ones.
#include <gtest/gtest.h>

#include "payload_decoder.h"
#include "test_support.h"

using namespace boot_test;

namespace {

constexpr uint8_t guard = 0xA5;
constexpr size_t guard_size = 64;

struct Decoded {
  DecodeResult result;
  Bytes output;       // the output area, output_size bytes
  bool guard_intact;  // nothing written behind the output area
};

// Decodes a whole LZMA-alone payload as the boot stage does, into an area
// prefilled with `guard` and followed by guard bytes.
Decoded decode(const Bytes &payload, uint32_t output_size) {
  PayloadProperties p;
  EXPECT_TRUE(decode_properties(payload.data(), &p));
  Bytes area(output_size + guard_size, guard);
  std::vector<uint32_t> table(lzma_table_cells(p.lc, p.lp), lzma_initial_probability);
  const DecodeResult r = decode_payload(payload.data() + 13, uint32_t(payload.size() - 13),
                                        area.data(), output_size, table.data(), p.lc, p.lp, p.pb);
  bool intact = true;
  for (size_t i = output_size; i < area.size(); ++i) intact = intact && area[i] == guard;
  area.resize(output_size);
  return Decoded{r, area, intact};
}

Bytes hand_made(void (*symbols)(RangeEncoder &), uint32_t output_size, uint8_t properties = 0x5D) {
  RangeEncoder e;
  symbols(e);
  Bytes payload = lzma_header(properties, 1 << 16, output_size, 0);
  const Bytes data = e.finish();
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

// Symbol pieces for properties lc 3, lp 0, pb 2 from the start of a stream.
void literal_A(RangeEncoder &e) {
  e.bit(0);         // is-match: literal
  e.bits(0x41, 8);  // 'A'
}
void match_head(RangeEncoder &e) {
  e.bit(1);      // is-match
  e.bit(0);      // is-rep: a new distance
  e.bit(0);      // length choice: low
  e.bits(0, 3);  // length 2
}
void end_marker_tail(RangeEncoder &e) {
  e.bits(63, 6);                      // distance slot 63
  e.direct_bits((1u << 26) - 1, 26);  // all ones
  e.bits(0xF, 4);                     // align bits, all ones
}

}  // namespace

TEST(Decoder, RoundTripsForAnyLiteralAndPositionBits) {
  const Bytes data = sample_data(20000, 7);
  struct Case {
    const char *name;
    std::vector<std::string> options;
  } cases[] = {
      {"shipped lc1 lp2 pb2", {"-lc1", "-lp2", "-pb2", "-d21"}},
      {"lc0 lp0 pb0", {"-lc0", "-lp0", "-pb0", "-d16"}},
      {"lc8 lp4 pb4", {"-lc8", "-lp4", "-pb4", "-d16"}},
      {"defaults", {}},
      {"with end marker", {"-eos"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(compress(data, c.options), uint32_t(data.size()));
    EXPECT_EQ(d.result, DecodeResult::success);
    EXPECT_EQ(d.output, data);
    EXPECT_TRUE(d.guard_intact);
  }
}

TEST(Decoder, StopsAtTheOutputSizeAndIgnoresTrailingInput) {
  const Bytes data = sample_data(5000, 3);
  Bytes payload = compress(data);
  payload.insert(payload.end(), 300, 0x77);
  // A smaller declared size: the decoder stops there, matches included.
  for (uint32_t size : {uint32_t(data.size()), 4999u, 1000u, 1u}) {
    SCOPED_TRACE(size);
    const Decoded d = decode(payload, size);
    EXPECT_EQ(d.result, DecodeResult::success);
    EXPECT_EQ(d.output, Bytes(data.begin(), data.begin() + size));
    EXPECT_TRUE(d.guard_intact);
  }
}

TEST(Decoder, EndMarkerBeforeTheDeclaredSizeIsSuccessAndLeavesTheRest) {
  const Bytes data = sample_data(3000, 5);
  const Bytes payload = compress(data, {"-eos", "-lc1", "-lp2", "-pb2"});
  const Decoded d = decode(payload, uint32_t(data.size() + 500));
  EXPECT_EQ(d.result, DecodeResult::success);
  EXPECT_EQ(Bytes(d.output.begin(), d.output.begin() + data.size()), data);
  EXPECT_EQ(Bytes(d.output.begin() + data.size(), d.output.end()), Bytes(500, guard));
  EXPECT_TRUE(d.guard_intact);
}

TEST(Decoder, RunningOutOfInputIsADataError) {
  const Bytes data = sample_data(4000, 9);
  const Bytes payload = compress(data);
  // Every cut, down to the five bytes that start the range decoder, and
  // the last byte alone, which only the final normalisation reads.
  for (size_t cut : {size_t(1), size_t(2), size_t(7), size_t(100), payload.size() - 13 - 5,
                     payload.size() - 13 - 4, payload.size() - 13}) {
    SCOPED_TRACE(cut);
    const Bytes shorter(payload.begin(), payload.end() - long(cut));
    const Decoded d = decode(shorter, uint32_t(data.size()));
    EXPECT_EQ(d.result, DecodeResult::data_error);
    EXPECT_TRUE(d.guard_intact);
  }
}

TEST(Decoder, HandMadeStreams) {
  struct Case {
    const char *name;
    void (*symbols)(RangeEncoder &);
    uint32_t output_size;
    DecodeResult result;
    Bytes output;  // expected start of the output
  } cases[] = {
      {"literal then match at distance 1",
       [](RangeEncoder &e) {
         literal_A(e);
         match_head(e);
         e.bits(0, 6);
       },
       3,
       DecodeResult::success,
       {'A', 'A', 'A'}},
      {"match reaching before the first byte",
       [](RangeEncoder &e) {
         literal_A(e);
         match_head(e);
         e.bits(1, 6);
       },
       3,
       DecodeResult::data_error,
       {}},
      {"first symbol a match",
       [](RangeEncoder &e) {
         match_head(e);
         e.bits(0, 6);
       },
       3,
       DecodeResult::data_error,
       {}},
      {"first symbol a repeat",
       [](RangeEncoder &e) {
         e.bit(1);
         e.bit(1);
         e.bit(0);
         e.bit(0);
       },
       3,
       DecodeResult::data_error,
       {}},
      {"first symbol the end marker",
       [](RangeEncoder &e) {
         match_head(e);
         end_marker_tail(e);
       },
       10, DecodeResult::success, Bytes(10, guard)},
      {"end marker after one literal",
       [](RangeEncoder &e) {
         literal_A(e);
         match_head(e);
         end_marker_tail(e);
       },
       10,
       DecodeResult::success,
       {'A', guard, guard}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(hand_made(c.symbols, c.output_size), c.output_size);
    EXPECT_EQ(d.result, c.result);
    EXPECT_TRUE(d.guard_intact);
    if (c.result == DecodeResult::success) {
      EXPECT_EQ(Bytes(d.output.begin(), d.output.begin() + long(c.output.size())), c.output);
    }
  }
}

TEST(Decoder, RangeDecoderStartByteCarriesNoInformation) {
  const Bytes data = sample_data(2000, 11);
  Bytes payload = compress(data);
  payload[13] = 0x5A;
  const Decoded d = decode(payload, uint32_t(data.size()));
  EXPECT_EQ(d.result, DecodeResult::success);
  EXPECT_EQ(d.output, data);
}
