// The SNMPv1 request objects: each knows the variables it asks for (a
// CSimpleOIDList it is pointed at), the community text it sends, how to
// build its request datagram and how to copy the values of the answer into
// its SimpleOID records. Four kinds: single get, multiple get, get-next and
// set. CSNMPMediator (snmpmediator.h) moves their datagrams.
#pragma once

#include <v2coms/export.h>
#include <v2coms/snmprecords.h>
#include <v2coms/snmpwrapper.h>

#include <cstdint>
#include <memory>

class RecvFromInfo;

// Size of the request buffer every SNMPv1 datagram is built in.
inline constexpr int32_t kSnmpRequestBufferSize = 1734;

// The built-in community texts, used when an object was made without names.
inline constexpr const char *kDefaultPublicCommunity = "public";
inline constexpr const char *kDefaultPrivateCommunity = "private";

// The MAC address row of the interfaces table: its OCTET STRING value is
// kept byte for byte, whatever bytes it holds.
inline constexpr const char16_t *kMacAddressOid = u"1.3.6.1.2.1.2.2.1.6.1";

// The interface of every request object the mediator drives.
class V2COMS_API CUtilBase {
 public:
  virtual ~CUtilBase();

  // Builds the request datagram into buffer (bufferSize bytes). Returns its
  // length; 0 or less means there is nothing to send.
  virtual int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) = 0;

  // Takes the answer in info apart. With requestId not null, the answer's
  // request-id is stored there and the answer is taken whatever its
  // request-id; otherwise an answer to another request is refused.
  virtual int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) = 0;
};

// What the SNMP request objects share: the list, the community texts and
// the codec object. Builds and parses nothing itself.
class V2COMS_API CSNMPUtilBase : public CUtilBase {
 public:
  // No list, no names (the built-in "public" and "private" are used).
  CSNMPUtilBase();
  // The list (not owned) and both community texts (null is empty), each
  // truncated to 639 characters; m_bCommunityNamesSet = 1.
  CSNMPUtilBase(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity);
  ~CSNMPUtilBase() override;
  CSNMPUtilBase(const CSNMPUtilBase &) = delete;
  CSNMPUtilBase &operator=(const CSNMPUtilBase &) = delete;

  // Returns 0: nothing is built.
  int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) override;
  // Returns 0: nothing is parsed.
  int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) override;
  // Makes a new codec object, with the two community texts when
  // m_bCommunityNamesSet is 1, else an empty one, replacing the old one.
  // Returns true (false only when memory runs out).
  virtual bool CreateWrapper();

  // Points the object at another list (not owned); the transaction does
  // this before every exchange.
  void SetList(CSimpleOIDList *list) { m_pList = list; }
  CSimpleOIDList *GetList() const { return m_pList; }

  // Copies both texts (null is empty; truncated to 639 characters), sets
  // m_bCommunityNamesSet and makes a new codec object with them.
  void SetCommunityNames(const char *publicCommunity, const char *privateCommunity);

  // The request-id of every datagram of this object: the low 32 bits of
  // its address as a signed 32-bit number.
  int32_t GetRequestId() const;

  // The community text of get and get-next requests (isSet false) or of
  // set requests (isSet true).
  const char *GetCommunity(bool isSet) const;

  CSimpleOIDList *m_pList;
  uint8_t m_bOwnsList;  // the destructor deletes m_pList
  std::unique_ptr<CSNMPWrapper> m_pWrapper;
  char m_szPublicCommunity[kCommunityChars];
  char m_szPrivateCommunity[kCommunityChars];
  uint8_t m_bCommunityNamesSet;  // 1: the two texts above are used
};

// A get of exactly one variable: the list's only record.
//
// ParseResponse returns the tag of the value (> 0) when the record was
// filled: numeric types (2, 0x41-0x43) into intValue and length; OCTET
// STRING and OBJECT IDENTIFIER into value (at most 255 characters) with
// length = the characters stored. An OCTET STRING that holds a zero byte,
// and any value of the MAC address row, is kept byte for byte (one UTF-16
// unit per byte, length = the bytes); other strings are read as ANSI text.
// Results and error-store codes:
//   0   empty datagram;
//   0   an answer to another request (no receiver given): records
//       untouched, 14000;
//   -1  the answer does not parse (agent error-status included), 14000;
//   -1  a record's variable is missing or named differently, 14000 (the
//       other records are still filled; the result is that of the last);
//   -1  a NULL value, 14000; -1 a value of another type, no code.
class V2COMS_API CSimpleSNMP : public CSNMPUtilBase {
 public:
  CSimpleSNMP();
  CSimpleSNMP(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity);
  ~CSimpleSNMP() override;

  // The GetRequest of the list's one record. A list that is missing or does
  // not hold exactly one record gives 0 (no code); a request that cannot be
  // built gives its result (<= 0) and 14002.
  int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) override;
  int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) override;
};

// A get of every record of the list in one request, in list order (an
// empty list asks for nothing). Parsing as for CSimpleSNMP.
class V2COMS_API CSimpleMultiSNMP : public CSimpleSNMP {
 public:
  CSimpleMultiSNMP();
  CSimpleMultiSNMP(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity);
  ~CSimpleMultiSNMP() override;

  // No list gives 0; a request that cannot be built gives its result
  // (<= 0) and 14002.
  int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) override;
};

// A get-next: asks for the variable that follows the start OID. The start
// is the oid of the list's one record when it is not empty, else
// m_szStartOID.
//
// ParseResponse clears each record and fills it with the variable the
// agent returned: oid becomes the returned OID, type its tag; numbers into
// intValue and length; strings and OIDs into value as text up to the first
// zero byte (at most 255 characters), length = the bytes received (at most
// 255). Returns the tag of the last record (> 0); 0 for an empty datagram
// or an answer to another request (14000); -1 when the answer does not
// parse (14000) or a value has another type (no code).
class V2COMS_API CSimpleGetNextSNMP : public CSimpleSNMP {
 public:
  CSimpleGetNextSNMP();
  // startOid (null is empty) is copied truncated to 511 characters. No
  // community names: "public" is sent.
  CSimpleGetNextSNMP(const char16_t *startOid, CSimpleOIDList *list);
  // The same with both community texts (m_bCommunityNamesSet = 1).
  CSimpleGetNextSNMP(const char16_t *startOid, CSimpleOIDList *list, const char *publicCommunity,
                     const char *privateCommunity);
  ~CSimpleGetNextSNMP() override;

  // No start OID gives 0 (no code); a request that cannot be built gives
  // its result (<= 0) and 14002. A record's oid used as the start is
  // copied into an empty m_szStartOID.
  int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) override;
  int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) override;

  char16_t m_szStartOID[kSimpleOidChars];
};

// A set of every record of the list in one request, with the private
// community text. Per record, by type:
//   2  INTEGER from intValue; length 2 or 4 sends the whole value, any
//      other length its low byte (unsigned);
//   4  OCTET STRING: value as ANSI text, exactly length bytes (zero-filled
//      past the text); with an empty value the first length (at most 4)
//      bytes of intValue, least significant first;
//   5  NULL;
//   6  OBJECT IDENTIFIER: the dotted text of value, its first length
//      characters;
// anything else, a negative length of a type 4 or 6 record, a length
// larger than a datagram, and a type 6 record with an empty value make the
// build fail (14002, nothing is sent).
//
// ParseResponse returns 1 when the answer is ours and names, for every
// record, an OID that contains the record's oid; else 0 (14000 when the
// answer does not parse or belongs to another request). The values in the
// answer are not examined.
class V2COMS_API CSetMultiSNMP : public CSimpleSNMP {
 public:
  CSetMultiSNMP();
  CSetMultiSNMP(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity);
  ~CSetMultiSNMP() override;

  int32_t BuildRequest(uint8_t *buffer, int32_t bufferSize) override;
  int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) override;
};
