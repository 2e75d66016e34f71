// The backend's SNMP reads through the library's CSNMPTransaction, which
// finds and remembers the version each printer answers (SNMPv1 or SNMPv3):
// one variable, the next variable, the supplies table and the error state.
#pragma once

#include "printer_state.h"

#include <v2coms/snmprecords.h>
#include <v2coms/snmptransaction.h>
#include <v2util/cvstring.h>

#include <optional>
#include <string>
#include <vector>

namespace cups_backend {

// One variable as an answer carries it.
struct SnmpValue {
  std::string strOid;   // dotted, no leading dot
  int32_t nType = 0;    // ASN.1 tag (kAsn*)
  std::string strText;  // the value as text: numbers in decimal, strings as their bytes (UTF-8)
  int64_t nNumber = 0;  // numeric types
  // A string's bytes as the printer sent them, for bit strings such as the
  // error state: the library hands strings over as characters, one per
  // byte that is no UTF-8 (and one per byte of a string with a zero byte),
  // so characters up to U+00FF are taken back as one byte each.
  std::string strBytes;
};

// One reader per thread; stopEvent (a VEvent's Handle(), or null) ends
// the exchanges early.
class SnmpReader {
 public:
  SnmpReader(const std::string &address, const std::string &community, void *stopEvent);
  SnmpReader(const SnmpReader &) = delete;
  SnmpReader &operator=(const SnmpReader &) = delete;

  // A get (or a get-next) of oid: the variable, or nothing when the
  // printer does not answer or has no such variable.
  std::optional<SnmpValue> Get(const std::string &oid);
  std::optional<SnmpValue> GetNext(const std::string &oid);

  // prtMarkerSuppliesTable, at most kMaxSupplies rows, with the colorant
  // names. Empty when the printer has none or does not answer.
  std::vector<Supply> ReadSupplies();
  // hrPrinterDetectedErrorState of the first printer device: its bytes;
  // nothing when the printer does not answer.
  std::optional<std::string> ReadErrorState();

 private:
  // The rows of one column under prefix (at most kMaxSupplies), as
  // {index, value}.
  std::vector<std::pair<uint32_t, SnmpValue>> WalkColumn(const std::string &prefix);

  CVString m_strDevice;
  CSNMPTransaction m_transaction;
};

}  // namespace cups_backend
