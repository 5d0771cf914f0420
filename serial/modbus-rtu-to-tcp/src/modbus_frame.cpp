#include "modbus_frame.h"

#include <string.h>

namespace {

uint16_t get_u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put_u16(uint8_t *p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

}  // namespace

uint16_t modbus_crc16(const uint8_t *data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

mbap_result mbap_check(const uint8_t *data, size_t length, size_t *frame_size) {
  if (length >= 4 && get_u16(data + 2) != 0) return mbap_malformed;
  if (length < 6) return mbap_incomplete;
  // The length counts the unit id and the PDU, which holds at least the
  // function code.
  size_t counted = get_u16(data + 4);
  if (counted < 2 || counted > 1 + pdu_max_size) return mbap_malformed;
  if (length < 6 + counted) return mbap_incomplete;
  *frame_size = 6 + counted;
  return mbap_complete;
}

size_t rtu_from_tcp_request(const uint8_t *frame, size_t frame_size, uint8_t *rtu) {
  // Unit id and PDU as they stand, then the CRC low byte first.
  size_t length = frame_size - 6;
  memcpy(rtu, frame + 6, length);
  uint16_t crc = modbus_crc16(rtu, length);
  rtu[length] = static_cast<uint8_t>(crc);
  rtu[length + 1] = static_cast<uint8_t>(crc >> 8);
  return length + 2;
}

int rtu_expected_reply_length(const uint8_t *reply, size_t reply_length) {
  if (reply_length < 2) return 0;
  uint8_t function = reply[1];
  if (function & 0x80) return 5;  // unit, function | 0x80, exception code, CRC
  switch (function) {
    case 0x01:    // read coils
    case 0x02:    // read discrete inputs
    case 0x03:    // read holding registers
    case 0x04: {  // read input registers
      if (reply_length < 3) return 0;
      // Unit, function, byte count, the data, CRC.
      size_t total = 3 + reply[2] + 2;
      return total <= rtu_adu_max_size ? static_cast<int>(total) : -1;
    }
    case 0x05:   // write single coil
    case 0x06:   // write single register
    case 0x0F:   // write multiple coils
    case 0x10:   // write multiple registers
      return 8;  // unit, function, address, value or quantity, CRC
    default: return -1;
  }
}

bool rtu_crc_ok(const uint8_t *frame, size_t length) {
  if (length < 3) return false;
  uint16_t crc = modbus_crc16(frame, length - 2);
  return frame[length - 2] == static_cast<uint8_t>(crc) &&
         frame[length - 1] == static_cast<uint8_t>(crc >> 8);
}

bool rtu_reply_answers(const uint8_t *request, const uint8_t *reply, size_t reply_length) {
  if (reply_length < 4 || reply[0] != request[0] || (reply[1] & 0x7F) != request[1]) return false;
  if (reply[1] & 0x80) return true;
  switch (request[1]) {
    case 0x01:
    case 0x02:  // a bit per coil or input, in whole bytes
      return reply[2] == (get_u16(request + 4) + 7) / 8;
    case 0x03:
    case 0x04:  // two bytes per register
      return reply[2] == 2 * get_u16(request + 4);
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:  // address and value (or quantity) echoed
      return reply_length >= 6 && memcmp(reply + 2, request + 2, 4) == 0;
    default: return true;
  }
}

size_t tcp_reply_from_rtu(const uint8_t *request, const uint8_t *rtu_reply, size_t rtu_length,
                          uint8_t *out) {
  // The unit id and PDU without the CRC, under the client's transaction id.
  size_t counted = rtu_length - 2;
  memcpy(out, request, 4);
  put_u16(out + 4, static_cast<uint16_t>(counted));
  out[6] = request[6];
  memcpy(out + 7, rtu_reply + 1, counted - 1);
  return 6 + counted;
}

size_t tcp_exception_reply(const uint8_t *request, uint8_t code, uint8_t *out) {
  memcpy(out, request, 4);
  put_u16(out + 4, 3);
  out[6] = request[6];
  out[7] = static_cast<uint8_t>(request[7] | 0x80);
  out[8] = code;
  return 9;
}
