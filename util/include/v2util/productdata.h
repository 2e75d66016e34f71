// ProductData: what the driver knows about one of its printers, starting
// from the printer's handle; PrinterHandle, the handle of a print queue.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>

// An open print queue as the driver's components hand it around. The
// printer handles of the interfaces are opaque pointers: null, the invalid
// value InvalidPrinterHandle() or the address of a live PrinterHandle.
class V2UTIL_API PrinterHandle {
 public:
  // queueName: the print queue's name as the print system knows it.
  explicit PrinterHandle(const CVString &queueName);
  ~PrinterHandle();
  PrinterHandle(const PrinterHandle &) = delete;
  PrinterHandle &operator=(const PrinterHandle &) = delete;

  const CVString &GetPrinterName() const { return m_strPrinterName; }

  // The handle value of this queue, for interfaces that take a handle.
  const void *GetHandle() const { return this; }

  // The PrinterHandle behind a handle value; null for null, for
  // InvalidPrinterHandle() and for a value that is no PrinterHandle's (as
  // far as its mark tells: the handle must still point to readable memory).
  static const PrinterHandle *FromHandle(const void *handle);

 private:
  uint32_t m_uMark;
  CVString m_strPrinterName;
};

// The invalid printer handle (INVALID_HANDLE_VALUE of the interfaces).
inline const void *InvalidPrinterHandle() {
  return reinterpret_cast<const void *>(~static_cast<uintptr_t>(0));
}

// A plain value, copied from the handle at construction: it stays valid
// when the PrinterHandle is gone.
class V2UTIL_API ProductData {
 public:
  // printerHandle: a printer handle as above; printerName: the name to use
  // when the handle does not give one (may be empty); modelType: the kind
  // of product data wanted (kept for the caller, 4 is the printer's own);
  // modelName: the model, when known (may be empty).
  ProductData(const void *printerHandle, const CVString &printerName, int modelType,
              const CVString &modelName);

  // The queue name of the handle, or the given printer name when the
  // handle is null, invalid or not a PrinterHandle's.
  CVString GetPrinterName() const;
  int GetModelType() const { return m_nModelType; }
  const CVString &GetModelName() const { return m_strModelName; }

 private:
  CVString m_strPrinterName;
  int m_nModelType;
  CVString m_strModelName;
};
