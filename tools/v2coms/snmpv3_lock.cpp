// A look at the machine-wide SNMPv3 lock after an SNMPv3 attempt failed.
#include "snmpv3_lock.h"

#include <v2coms/snmptransaction.h>
#include <v2util/vmutex.h>

namespace v2coms_tool {

std::optional<std::string> SnmpV3LockHeldElsewhere() {
  VMutex lock{CVString(kSnmpV3MutexName)};
  if (!lock.IsValid()) return std::nullopt;
  const uint32_t status = lock.TryWait();
  if (status == VMutex::kWaitObject0) lock.Release();
  if (status != VMutex::kWaitTimeout) return std::nullopt;
  constexpr uint32_t kWaitSeconds = CSNMPTransaction::kMutexWaitMs * CSNMPTransaction::kMutexWaits / 1000;
  return "another process held the machine-wide SNMPv3 lock (" + lock.LockFilePath() + ") past the " +
         std::to_string(kWaitSeconds) + " s wait, so no SNMPv3 request was sent (" + lock.HolderHint() + ")";
}

}  // namespace v2coms_tool
