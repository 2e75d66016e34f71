// How the snmp verb shows SNMP variables: the lines of net-snmp's tools
// with numeric OIDs and no MIBs (snmpget -On), with their -Oq and -Ov
// forms, or JSON; and how it reads OIDs and set values from the command
// line.
#pragma once

#include "snmpv1_decode.h"

#include <v2coms/snmprecords.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// net-snmp's -O letters the verb takes.
struct OutputStyle {
  bool bQuick = false;      // q: no type label, a space instead of " = "
  bool bValueOnly = false;  // v: the value alone
};

// Reads the letters of an -O option ("n", "q", "v", "qv" ...): n is
// accepted and changes nothing (OIDs are always numeric). false with why
// for any other letter.
bool ParseOutputLetters(const std::string &letters, OutputStyle &style, std::string &why);

// ".1.3.6.1.2.1.1.5.0" (leadingDot) or "1.3.6.1.2.1.1.5.0".
std::string OidText(const OidArcs &arcs, bool leadingDot = true);

// The value as net-snmp prints it: "STRING: \"text\"", "Hex-STRING: 00 AA ",
// "Timeticks: (8640001) 1 day, 0:00:00.01", "IpAddress: 192.0.2.45" ...
// A string is text when every byte is printable ASCII or white space (C
// locale), else hex bytes in lines of 16. Text escapes '"' and '\' with a
// backslash and keeps white space, line ends included, as it is.
std::string FormatValue(const SnmpValue &value, const OutputStyle &style);

// One line without its end: "OID = VALUE", "OID VALUE" (q) or "VALUE" (v).
std::string FormatVariable(const VarBind &variable, const OutputStyle &style);

// [{"oid":..,"type":..,"value":..}, ...]: numbers for the numeric types,
// text for text strings, hex bytes ("00 AA") for the others, null for NULL
// and the exception values. OIDs without a leading dot.
std::string JsonArray(const std::vector<VarBind> &variables);

// True for noSuchObject, noSuchInstance and endOfMibView.
bool IsException(const SnmpValue &value);

// An OID argument: digits and dots, a leading dot dropped. Empty when the
// text is no OID.
std::string NormaliseOid(const std::string &text);
// The arcs of a normalised OID text; empty when an arc does not fit in
// 32 bits or there are more than 128.
OidArcs ParseOidArcs(const std::string &text);

// True when OID b lies inside the subtree of a (b starts with a's arcs and
// has more of them).
bool OidInSubtree(const std::string &subtree, const std::string &oid);
// The same on arcs, where the subtree holds its root too (as snmpwalk
// takes it: every OID from the root up to the root's next sibling).
bool OidInSubtree(const OidArcs &root, const OidArcs &oid);

// Compares two dotted OIDs arc by arc: negative, 0 or positive.
int CompareOids(const std::string &a, const std::string &b);
int CompareOids(const OidArcs &a, const OidArcs &b);

// A record asking for oid (zeroed otherwise).
SimpleOID RecordFor(const std::string &oid);

// A record to set: TYPE "i" (INTEGER), "s" (OCTET STRING) or "o" (OBJECT
// IDENTIFIER) with its value text. nullopt with why filled when the type
// or value is not acceptable.
std::optional<SimpleOID> SetRecord(const std::string &oid, const std::string &type, const std::string &value,
                                   std::string &why);

// The variable of a record the library filled (the SNMPv3 path): a
// string's units back to the device's bytes (UTF-8; one byte per unit for
// a physical address), numbers, OIDs, NULL.
VarBind VarBindFromRecord(const SimpleOID &record);

}  // namespace v2coms_tool
