// ProductData and PrinterHandle.
#include <v2util/productdata.h>

namespace {

// Marks a live PrinterHandle, so a stray handle value is not taken for one.
constexpr uint32_t kLiveMark = 0x56505148;  // "VPQH"

}  // namespace

// The base name comes from the caller and the mark is set here, since FromHandle accepts an object
// only by that mark.
PrinterHandle::PrinterHandle(const CVString &queueName) : m_uMark(kLiveMark), m_strPrinterName(queueName) {}

PrinterHandle::~PrinterHandle() {
  m_uMark = 0;
}

// The mark is read through the pointer, so a handle that is neither null nor the invalid value
// must point to readable memory.
const PrinterHandle *PrinterHandle::FromHandle(const void *handle) {
  if (!handle || handle == InvalidPrinterHandle()) return nullptr;
  const auto *printer = static_cast<const PrinterHandle *>(handle);
  return printer->m_uMark == kLiveMark ? printer : nullptr;
}

ProductData::ProductData(const void *printerHandle, const CVString &printerName, int modelType,
                         const CVString &modelName)
    : m_strPrinterName(printerName), m_nModelType(modelType), m_strModelName(modelName) {
  // A live handle's name replaces printerName; with a null, invalid or unmarked handle printerName
  // stays.
  if (const PrinterHandle *printer = PrinterHandle::FromHandle(printerHandle)) {
    m_strPrinterName = printer->GetPrinterName();
  }
}

CVString ProductData::GetPrinterName() const {
  return m_strPrinterName;
}
