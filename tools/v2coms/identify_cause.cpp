// The cause of an identification failure, and the failure memory.
#include "identify_cause.h"

#include <v2coms/printingdevice.h>
#include <v2coms/snmptransaction.h>
#include <v2util/cvstring.h>
#include <v2util/drivercontext.h>
#include <v2util/registrykey.h>

#include <exception>

namespace v2coms_tool {

namespace {

// Finds why an identification failed by asking the device again, one variable per request, and can
// erase the memory of a failure. IdentificationFailureCause asks for sysObjectID first, then goes
// through the table in order and returns at the first variable that explains the failure. When all
// of them answer, it names the failure memory as the cause, which ForgetIdentificationFailure can
// clear for one address.
struct NamedOid {
  const char16_t *oid;
  const char *name;
};
constexpr NamedOid kSysObjectId = {u"1.3.6.1.2.1.1.2.0", "sysObjectID"};
// Identification's request after sysObjectID, in its order.
constexpr NamedOid kIdentificationOids[] = {
    {u"1.3.6.1.2.1.1.5.0", "sysName"},
    {u"1.3.6.1.2.1.25.3.2.1.3.1", "hrDeviceDescr.1"},
    {u"1.3.6.1.2.1.1.6.0", "sysLocation"},
    {u"1.3.6.1.2.1.1.4.0", "sysContact"},
};

SimpleOID RecordFor(const char16_t *oid) {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, oid);
  return record;
}

std::string Named(const NamedOid &variable) {
  return std::string(variable.name) + " (" + v2util::Narrow(variable.oid) + ")";
}

}  // namespace

std::string IdentificationFailureCause(const std::string &address, const std::string &community,
                                       const std::atomic<bool> *stop) {
  CSNMPTransaction transaction(static_cast<CSNMPMediator *>(nullptr));
  if (!community.empty()) (void)transaction.initialize(community.c_str(), community.c_str());
  const CVString device = CVString::FromAnsi(address);
  SimpleOID sysObjectId = RecordFor(kSysObjectId.oid);
  // Without this first answer nothing else is asked, so a silent device costs the wait for one
  // variable, not five.
  if (transaction.ExecuteOneOID(device, &sysObjectId) == 0) {
    return "no answer for " + Named(kSysObjectId) + " over SNMP, nor from the HTTP attribute service";
  }
  for (const NamedOid &variable : kIdentificationOids) {
    // Tested before each request, so a stop set during one takes effect once that request has
    // ended.
    if (stop != nullptr && stop->load()) return std::string();
    SimpleOID record = RecordFor(variable.oid);
    if (transaction.ExecuteOneOID(device, &record) == 0)
      return "the agent has no value for " + Named(variable);
    // Index 1 is hrDeviceDescr.1, so reordering the table would move this test to another
    // variable. The others may be blank.
    if (std::u16string_view(variable.oid) == kIdentificationOids[1].oid && CVString(record.value).IsBlank()) {
      return Named(variable) + ", the model, is empty";
    }
  }
  return "it failed identification less than " + std::to_string(PrintingDevice::kFailedDetectionHoldSeconds) +
         " seconds ago and is not asked again until then (--fresh asks it anyway)";
}

bool ForgetIdentificationFailure(const std::string &address) {
  try {
    RegistryKey key;
    const HKEY root = DriverLoadedContext::IsSpoolerContext() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!key.OpenRegistryKey(root, CVString(kLastFailedIdentificationRegistryKey), KEY_ALL_ACCESS))
      return true;
    const CVString name = CVString::FromAnsi(address);
    // No stored failure counts as success; a failed delete gives false.
    return !key.HasValue(name) || key.DeleteValue(name);
  } catch (const std::exception &) {
    return false;
  }
}

}  // namespace v2coms_tool
