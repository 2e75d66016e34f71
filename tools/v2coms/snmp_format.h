// How the snmp verb shows SNMP variables: one "OID = TYPE: VALUE" line or
// one JSON object per variable, and how it reads OIDs and set values from
// the command line.
#pragma once

#include <v2coms/snmprecords.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// One variable ready for output.
struct ShownVariable {
  std::string oid;       // dotted, no leading dot
  std::string typeName;  // INTEGER, STRING, OID, Counter32, Gauge32, Timeticks, NULL ...
  std::string text;      // the value as text (UTF-8)
  bool bNumeric = false;
  int64_t number = 0;  // the value of a numeric type (unsigned for the SNMPv2 SMI counters)
};

// The variable of a filled record. Strings that are not printable text
// (zero bytes, control characters) and every interface's physical address
// are shown as hex bytes separated by ':' ("00:00:AA:0F:10:20").
ShownVariable ShowRecord(const SimpleOID &record);

// True for the types the library's SNMPv1 reader decodes: INTEGER,
// OCTET STRING, OBJECT IDENTIFIER, Counter32, Gauge32, TimeTicks.
bool IsDecodedType(int32_t type);

// "OID = TYPE: VALUE".
std::string TextLine(const ShownVariable &variable);

// [{"oid":..,"type":..,"value":..}, ...] with numbers for numeric types.
std::string JsonArray(const std::vector<ShownVariable> &variables);

// An OID argument: digits and dots, a leading dot dropped. Empty when the
// text is no OID.
std::string NormaliseOid(const std::string &text);

// True when OID b lies inside the subtree of a (b starts with a's arcs and
// has more of them).
bool OidInSubtree(const std::string &subtree, const std::string &oid);

// Compares two dotted OIDs arc by arc: negative, 0 or positive.
int CompareOids(const std::string &a, const std::string &b);

// A record asking for oid (zeroed otherwise).
SimpleOID RecordFor(const std::string &oid);

// A record to set: TYPE "i" (INTEGER), "s" (OCTET STRING) or "o" (OBJECT
// IDENTIFIER) with its value text. nullopt with why filled when the type
// or value is not acceptable.
std::optional<SimpleOID> SetRecord(const std::string &oid, const std::string &type, const std::string &value,
                                   std::string &why);

}  // namespace v2coms_tool
