// CSNMPWrapper: the SNMPv1 message codec. Builds GetRequest, GetNextRequest
// and SetRequest messages into a caller's buffer and reads the variables of
// GetResponse messages, with the subset of BER that SNMPv1 needs.
#pragma once

#include <v2coms/export.h>
#include <v2coms/snmprecords.h>

#include <cstddef>
#include <cstdint>

inline constexpr size_t kCommunityChars = 640;  // community fields, with the NUL

// PDU tags of the messages the codec writes and reads.
inline constexpr uint8_t kSnmpGetRequest = 0xA0;
inline constexpr uint8_t kSnmpGetNextRequest = 0xA1;
inline constexpr uint8_t kSnmpGetResponse = 0xA2;
inline constexpr uint8_t kSnmpSetRequest = 0xA3;

// The codec. Its build and parse operations depend only on their arguments
// (they are static and safe to call from any thread at once); the community
// fields are kept for callers and read by no codec operation. The codec
// never allocates and records no error code: every failure is the result
// -1, which callers turn into their own error codes.
//
// Build operations write the complete message at the start of buffer,
// which has room for bufferSize bytes, and return its length (> 0). They
// return -1, having written nothing past buffer + bufferSize, when the
// message does not fit, when buffer, community or an OID text is null, or
// when a set value cannot be encoded. After a failure the buffer content is
// undefined. The request identifier is the last argument of each. OID texts
// are dotted decimal ANSI texts ("1.3.6.1.2.1.1.2.0"); they are not
// validated: each arc is read as arc * 10 + (character - '0').
//
// Parse operations read at most length bytes of buffer, whatever the bytes
// say, and return -1 when the message is not an SNMPv1 GetResponse with
// error-status and error-index 0 whose elements all fit inside their
// enclosing element.
class V2COMS_API CSNMPWrapper {
 public:
  // Empty community names, namesGiven 0.
  CSNMPWrapper();
  // Copies both names (null is empty), truncated to 639 characters;
  // namesGiven 1.
  CSNMPWrapper(const char *publicName, const char *privateName);
  // Copies both names; namesGiven 0.
  CSNMPWrapper(const CSNMPWrapper &other);
  // Copies both names; namesGiven is left as it is.
  CSNMPWrapper &operator=(const CSNMPWrapper &other);

  // Each copies its text (null is empty), truncated to 639 characters.
  void setPublicCommunityName(const char *name);
  void setPrivateCommunityName(const char *name);
  void setCommunityNames(const char *publicName, const char *privateName);
  // These have no effect; read publicCommunity and privateCommunity.
  void getPublicCommunityName() const {}
  void getPrivateCommunityName() const {}
  void getCommunityNames() const {}

  // GetRequest (0xA0) for one OID, with a NULL value.
  static int BuildGetRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                             int32_t requestId);
  // GetRequest for every OID of oids up to its first null entry (none
  // gives an empty variable list). A null oids array fails.
  static int BuildGetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                  const char *const *oids, int32_t requestId);
  // GetNextRequest (0xA1), one OID or an array as above.
  static int BuildGetNextRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                                 int32_t requestId);
  static int BuildGetNextRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                      const char *const *oids, int32_t requestId);

  // SetRequest (0xA3) of one variable. By type:
  //   2  INTEGER: the low 32 bits of value (see SNMPIntegerSlot);
  //   4  OCTET STRING: length -1 sends the NUL-terminated string at value,
  //      otherwise exactly length bytes from value (zero bytes included);
  //      a null value (unless length is 0) or a length below -1 fails;
  //   5  NULL;
  //   6  OBJECT IDENTIFIER: value is a NUL-terminated dotted text; null fails;
  //   anything else fails.
  static int BuildSetRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                             uint8_t type, void *value, int32_t length, int32_t requestId);
  // SetRequest of the variables of parallel arrays, counted up to the first
  // null entry of oids; each variable encoded as for BuildSetRequest. Null
  // arrays fail.
  static int BuildSetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                  const char *const *oids, const uint8_t *types, void *const *values,
                                  const int32_t *lengths, int32_t requestId);
  // SetRequest of an attribute array: its variables up to the first null
  // OID pointer, at most attributes->count. A null array fails.
  static int BuildSetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                  const CSNMPAttributesArray *attributes, int32_t requestId);

  // Reads the header of the GetResponse in buffer[0, length), stores its
  // request-id in *requestId when requestId is not null (even when the
  // response then fails on its error-status), skips index variables and
  // writes the name of variable index as dotted text into oidText (when not
  // null and oidTextSize >= 1; cut after the last whole arc that fits; the
  // buffer always ends up NUL-terminated, empty when no name was read).
  // Returns the tag of that variable's value (2, 4, 6,
  // 0x41-0x43, 5, 0x80-0x82 ...), 0 when the list has fewer than index + 1
  // variables, -1 when the message does not parse.
  static int ResponseType(const uint8_t *buffer, int length, int index, int32_t *requestId, char *oidText,
                          int oidTextSize);

  // Decodes the value of variable index of the GetResponse into output
  // (outputSize bytes):
  //   2, 0x41-0x43: the number (low 32 bits of the content) is stored as
  //     int32_t at output (outputSize >= 4) and returned;
  //   4: min(content length, outputSize - 1) bytes and a NUL (outputSize
  //     >= 1); returns the bytes copied;
  //   6: the dotted text as for ResponseType (outputSize >= 1); returns its
  //     length.
  // Other types, a missing or too small output, and a message that does
  // not parse give -1; 0 when the list has fewer than index + 1 variables.
  // A numeric value of -1 is also returned as -1.
  static int ResponseData(const uint8_t *buffer, int length, int index, void *output, int outputSize);

  // Decodes INTEGER content: starts from -1 when the first byte has its top
  // bit set, else 0, shifts each byte in from the right and keeps the low
  // 32 bits in *result. Returns the bytes consumed; a length of 0 or less,
  // or a null pointer, returns 0 and leaves *result untouched.
  static int ParseBase256(const uint8_t *content, int length, int32_t *result);

  // Produce nothing; return 0.
  static int PrintPacket(char *text, const uint8_t *buffer, int length);
  static int PrintBuffer(char *text, const uint8_t *buffer, int length);

  char publicCommunity[kCommunityChars];
  char privateCommunity[kCommunityChars];
  uint8_t namesGiven;
};
static_assert(offsetof(CSNMPWrapper, publicCommunity) == 0);
static_assert(offsetof(CSNMPWrapper, privateCommunity) == 640);
static_assert(offsetof(CSNMPWrapper, namesGiven) == 1280);
static_assert(sizeof(CSNMPWrapper) == 1281);
