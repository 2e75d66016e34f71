// The reader of the attribute document that a device's HTTP attribute
// service returns for "get-printer-attributes?": outside bytes, so it is
// bounded in size and refuses anything that is not a well-formed document
// carrying at least one of the attributes it looks for.
#pragma once

#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>

namespace devicediscovery {

// Largest document read; a device's answer to a one-attribute request is
// a few hundred bytes.
inline constexpr size_t kMaxAttributeDocumentBytes = 256u * 1024u;
// Longest attribute text kept, in UTF-16 units; longer texts are cut.
inline constexpr int kMaxAttributeChars = 255;
// Longest sys-obj-id accepted (the capacity of an SNMP record's OID).
inline constexpr int kMaxSysObjectIdChars = 511;

// The three attributes; each one set only when its element was present.
struct AttributeDocument {
  bool bHasSysObjectId = false;
  bool bHasPrinterName = false;
  bool bHasMakeAndModel = false;
  CVString strSysObjectId;   // "sys-obj-id": dotted digits only
  CVString strPrinterName;   // "printer-name"
  CVString strMakeAndModel;  // "printer-make-and-model"
};

// Reads the first "sys-obj-id", "printer-name" and "printer-make-and-model"
// elements found at any depth below the document element. False (with
// document cleared) when size is 0 or above kMaxAttributeDocumentBytes,
// the bytes are not well-formed XML, or none of the three is present. A
// sys-obj-id that is not dotted digits (at most kMaxSysObjectIdChars) is
// left out; texts are cut at kMaxAttributeChars. Never throws; thread-safe
// (nothing shared).
bool ReadAttributeDocument(const uint8_t *data, size_t size, AttributeDocument &document);

}  // namespace devicediscovery
