// libFuzzer target: arbitrary bytes as the attribute document of a device's
// HTTP attribute service, through the reader the HTTP identification uses.
// Checks the reader's promises: bounded texts, dotted-digit OIDs, nothing
// claimed for a refused document.
#include "devicediscovery_attributes_internal.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsDottedDigits(const CVString &text) {
  if (text.IsEmpty() || text.GetAt(0) == u'.' || text.GetAt(text.GetLength() - 1) == u'.') return false;
  for (char16_t ch : text.Str()) {
    if (ch != u'.' && (ch < u'0' || ch > u'9')) return false;
  }
  return text.Find(u"..") < 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  devicediscovery::AttributeDocument document;
  const bool ok = devicediscovery::ReadAttributeDocument(data, size, document);
  if (!ok) {
    if (document.bHasSysObjectId || document.bHasPrinterName || document.bHasMakeAndModel) __builtin_trap();
    if (!document.strSysObjectId.IsEmpty() || !document.strPrinterName.IsEmpty()) __builtin_trap();
    return 0;
  }
  if (!document.bHasSysObjectId && !document.bHasPrinterName && !document.bHasMakeAndModel) __builtin_trap();
  if (size > devicediscovery::kMaxAttributeDocumentBytes) __builtin_trap();
  if (document.bHasSysObjectId &&
      (!IsDottedDigits(document.strSysObjectId) ||
       document.strSysObjectId.GetLength() > devicediscovery::kMaxSysObjectIdChars)) {
    __builtin_trap();
  }
  if (document.strPrinterName.GetLength() > devicediscovery::kMaxAttributeChars) __builtin_trap();
  if (document.strMakeAndModel.GetLength() > devicediscovery::kMaxAttributeChars) __builtin_trap();
  return 0;
}
