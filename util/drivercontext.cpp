// The process's spooler-context flag and the impersonation wrapper.
#include <v2util/drivercontext.h>

#include <atomic>

namespace {

// Holds one process-wide flag, false until set, that threads share without a lock through release
// stores and acquire loads.
std::atomic<bool> g_bSpoolerContext{false};

}  // namespace

bool DriverLoadedContext::IsSpoolerContext() {
  return g_bSpoolerContext.load(std::memory_order_acquire);
}

void DriverLoadedContext::SetSpoolerContext(bool spoolerContext) {
  g_bSpoolerContext.store(spoolerContext, std::memory_order_release);
}

RevertToPrinterSelfWrapper::~RevertToPrinterSelfWrapper() = default;

// Only records the call in m_bReverted; the thread's token is not touched.
bool RevertToPrinterSelfWrapper::RemoveImpersonationToken() {
  m_bReverted = true;
  return true;
}
