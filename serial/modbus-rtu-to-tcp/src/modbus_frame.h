// Modbus frames as the gateway passes them on: the TCP form (MBAP header,
// then the PDU) from and to the clients, the RTU form (unit, PDU, CRC-16)
// on the serial line.
#pragma once

#include <stddef.h>
#include <stdint.h>

// MBAP header: transaction id (2), protocol id (2, always 0), length (2:
// the unit id and the PDU that follow), unit id (1).
constexpr size_t mbap_header_size = 7;
constexpr size_t pdu_max_size = 253;
constexpr size_t tcp_adu_max_size = mbap_header_size + pdu_max_size;
// Unit, PDU, CRC.
constexpr size_t rtu_adu_max_size = 1 + pdu_max_size + 2;

// Exception codes the gateway answers with itself.
constexpr uint8_t exception_gateway_path_unavailable = 0x0A;
constexpr uint8_t exception_gateway_target_failed = 0x0B;

uint16_t modbus_crc16(const uint8_t *data, size_t length);

enum mbap_result {
  mbap_incomplete = 0,  // more bytes needed; nothing wrong so far
  mbap_complete = 1,    // a whole request of *frame_size bytes
  mbap_malformed = -1,  // not a Modbus TCP request: the connection must close
};

// Checks the bytes a client sent so far. A protocol id other than 0, or a
// length that cannot hold a unit id and a function code or exceeds the
// largest PDU, is malformed.
mbap_result mbap_check(const uint8_t *data, size_t length, size_t *frame_size);

// Turns the TCP request FRAME (a complete one, mbap_check) into its RTU
// form in RTU (room for rtu_adu_max_size); returns the RTU length.
size_t rtu_from_tcp_request(const uint8_t *frame, size_t frame_size, uint8_t *rtu);

// The length of a complete RTU reply, judged from its first REPLY_LENGTH
// bytes: an exception reply is 5 bytes; the replies to reads carry their
// byte count, those to writes are 8 bytes. 0: not known yet (more bytes
// needed); -1: the function code gives no length (or a byte count that
// no frame can hold), so the reply ends when the line goes quiet.
int rtu_expected_reply_length(const uint8_t *reply, size_t reply_length);

// True when the frame's last two bytes are the CRC of the others.
bool rtu_crc_ok(const uint8_t *frame, size_t length);

// True when REPLY (its CRC checked already) answers the RTU request
// REQUEST: the same unit and function (or its exception), and for reads
// the byte count the quantity asks for, for writes the echo of the
// address and value or quantity. Anything else is a stale reply to an
// earlier request.
bool rtu_reply_answers(const uint8_t *request, const uint8_t *reply, size_t reply_length);

// The TCP reply (into OUT, room for tcp_adu_max_size) to the TCP request
// REQUEST: the RTU reply's PDU under the request's header. Returns its size.
size_t tcp_reply_from_rtu(const uint8_t *request, const uint8_t *rtu_reply, size_t rtu_length,
                          uint8_t *out);
// An exception reply with CODE to the TCP request REQUEST.
size_t tcp_exception_reply(const uint8_t *request, uint8_t code, uint8_t *out);
