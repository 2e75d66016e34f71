// Where the driver's code runs: DriverLoadedContext says whether this
// process is the print spooler's side (whose registry caches live under
// HKEY_LOCAL_MACHINE), and RevertToPrinterSelfWrapper drops a caller's
// impersonation for the spooler's own writes.
#pragma once

#include <v2util/export.h>

class V2UTIL_API DriverLoadedContext {
 public:
  // False until the spooler-side program (a CUPS backend or filter, the
  // port monitor's stand-in) turns it on with SetSpoolerContext at start.
  // Thread-safe.
  static bool IsSpoolerContext();
  static void SetSpoolerContext(bool spoolerContext);
};

// Drops the thread's impersonation token for the life of the object and
// restores it afterwards. Linux processes have no impersonation token, so
// RemoveImpersonationToken has nothing to drop and the destructor nothing
// to restore; the shape stays so the callers read as on every platform.
class V2UTIL_API RevertToPrinterSelfWrapper {
 public:
  RevertToPrinterSelfWrapper() = default;
  ~RevertToPrinterSelfWrapper();
  RevertToPrinterSelfWrapper(const RevertToPrinterSelfWrapper &) = delete;
  RevertToPrinterSelfWrapper &operator=(const RevertToPrinterSelfWrapper &) = delete;

  // True: the thread now runs as the process itself.
  bool RemoveImpersonationToken();
  // Whether RemoveImpersonationToken was called on this object.
  bool IsReverted() const { return m_bReverted; }

 private:
  bool m_bReverted = false;
};
