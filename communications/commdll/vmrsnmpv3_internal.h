// The conversions of the SNMPv3 adapter between SimpleOID records and
// net-snmp variables. Internal: the only header of the library that names
// net-snmp types.
#pragma once

#include <v2coms/snmprecords.h>

#include <cstddef>
#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace vmrsnmpv3_detail {

// text in the ANSI code page, cut to at most maxBytes at a character
// boundary.
std::string ToAnsi(const char16_t *text, size_t maxBytes);

// The dotted decimal text of count arcs into a field of capacity units
// (whole arcs only, always NUL-terminated); returns the characters written.
size_t OidToText(const oid *arcs, size_t count, char16_t *field, size_t capacity);

// The snmp_add_var type letter of a record: 's' for type 4, 'o' for type 6,
// 'i' for everything else.
char SimpleOIDToNetSNMPSetType(const SimpleOID &record);
// The value text snmp_add_var gets: the ANSI text of value (at most 255
// bytes) for types 4 and 6, intValue in signed decimal otherwise.
std::string valueFromSimpleOId(const SimpleOID &record);

// Copies one returned variable into record (name, type and value).
void NetSnmpVarToSimpleOID(const netsnmp_variable_list &variable, SimpleOID &record);
// Copies the variables into the records at the same positions, until
// either ends. Returns true.
bool NetSNMPListToSimpleOIDlist(const netsnmp_variable_list *variables, SimpleOID *const *records,
                                size_t count);

// Adds record's variable to pdu: with a NULL value for gets, with its value
// for sets. False when net-snmp cannot parse the OID or the value does not
// fit its type.
bool AddRecordToPdu(netsnmp_pdu &pdu, const SimpleOID &record, bool withValue);

}  // namespace vmrsnmpv3_detail
