// What the two halves of the SNMPv1 codec (snmpwrapper.cpp builds,
// snmpwrapper_parse.cpp reads) share: the BER limits of the messages. And
// each fast path of the codec beside the plain path it stands in for, as
// separate entry points, so that the tests and the differential fuzz
// target (fuzz_snmp_codec_paths) can hold them to the same answers. The
// codec itself calls neither entry point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr size_t kMaxTagNumberBytes = 4;  // a tag number of at most 28 bits
inline constexpr size_t kMaxLengthBytes = 4;     // lengths of 81 xx to 84 xx xx xx xx

// ---------------------------------------------------------------------------
// Building an OBJECT IDENTIFIER's content from dotted text

// The content bytes (no tag or length) of text as the builder writes a
// name, in message order, into out (capacity bytes, checked): their count,
// or -1 when they do not fit. Fast: arcs read forward, one-digit arcs four
// characters at a time; plain: the text read from its last character back.
int EncodeObjectIdFast(const char *text, uint8_t *out, size_t capacity);
int EncodeObjectIdPlain(const char *text, uint8_t *out, size_t capacity);

// ---------------------------------------------------------------------------
// Reading a GetResponse

// The header of a GetResponse up to its variable-bindings.
struct ResponseHeader {
  bool bRead = false;              // the header parsed (in the form the reader takes)
  int32_t nRequestId = 0;          // when read
  const uint8_t *pList = nullptr;  // the list's content, when read
  size_t nListBytes = 0;
};

// Fast: only the form agents write (one-byte tags and lengths, an OCTET
// STRING community, the zero fields as 02 01 00), matched with word
// compares; bRead false for every other form, whether it parses or not.
// Plain: element by element, any form.
ResponseHeader ReadResponseHeaderFast(const uint8_t *buffer, size_t length);
ResponseHeader ReadResponseHeaderPlain(const uint8_t *buffer, size_t length);

// OBJECT IDENTIFIER content (length >= 1) to dotted text with its NUL:
// the characters written, or -1 for a sub-identifier above 32 bits or one
// the content ends inside. Fast: only for length <= kFastObjectIdBytes and
// out of more than kMaxOidCharsPerByte * length bytes; several arcs per
// step. Plain: one arc at a time into any capacity, cut after the last
// arc that fits.
inline constexpr size_t kFastObjectIdBytes = 64;
inline constexpr size_t kMaxOidCharsPerByte = 4;
int ObjectIdToTextFast(const uint8_t *content, size_t length, char *out);
int ObjectIdToTextPlain(const uint8_t *content, size_t length, char *out, size_t capacity);

// Whether every sub-identifier of an OBJECT IDENTIFIER's content is whole
// and fits 32 bits. Fast: four bytes tested per step; plain: byte by byte.
bool ValidObjectIdFast(const uint8_t *content, size_t length);
bool ValidObjectIdPlain(const uint8_t *content, size_t length);

}  // namespace detail
