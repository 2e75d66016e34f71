// PrintingDevice: the record itself, the identification sequence with its
// two registry caches (HTTP-first preference, recent failures), the vendor
// test and the host-name fill; and the helpers the identification and
// capability sources share.
#include <v2coms/printingdevice.h>

#include "devicediscovery_printingdevice_internal.h"

#include <v2coms/ipaddress.h>
#include <v2util/drivercontext.h>
#include <v2util/number.h>
#include <v2util/registrykey.h>
#include <v2util/utctime.h>

#include <platform/settings.h>

#include <atomic>
#include <exception>
#include <string>

namespace {

// The reachability probe before identification: two echoes of 150 ms.
constexpr uint32_t kPingTimeoutMs = 150;
constexpr int kPingAttempts = 2;

// The preference value: the 32-bit number 1, little-endian.
constexpr uint8_t kPreferenceValue[4] = {1, 0, 0, 0};

std::atomic<PrintingDevice::TimeSource> g_timeSource{nullptr};

int64_t Now() {
  const PrintingDevice::TimeSource source = g_timeSource.load();
  return source ? source() : UtcTime().GetSecondsSinceEpoch();
}

// The spooler keeps these caches for the whole machine, everyone else per
// user.
HKEY CacheRoot() {
  return DriverLoadedContext::IsSpoolerContext() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Names one cache key without a look at the store: every identification
// reads both caches, so an existence check per read would double their
// cost; a read of a key nobody wrote yet finds nothing, and the first
// write creates it. False only for a root the store does not know.
bool OpenCacheKey(const char16_t *path, RegistryKey &key) {
  try {
    key.NameRegistryKey(CacheRoot(), CVString(path), KEY_ALL_ACCESS);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Runs write on the opened cache key; in the spooler the thread first
// drops any impersonation, so the write is made as the spooler itself.
template <typename Write>
void WriteCache(const char16_t *path, Write write) {
  RevertToPrinterSelfWrapper revert;
  if (DriverLoadedContext::IsSpoolerContext()) revert.RemoveImpersonationToken();
  RegistryKey key;
  if (!OpenCacheKey(path, key)) return;
  try {
    write(key);
  } catch (const std::exception &) {
    // A cache that cannot be written only costs a later device query.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the identification and capability sources.

namespace devicediscovery {

std::unique_ptr<CSNMPTransaction> MakeTransaction(const CVString &community) {
  auto transaction = std::make_unique<CSNMPTransaction>(static_cast<CSNMPMediator *>(nullptr));
  if (!community.IsBlank()) {
    const std::string text = community.GetAsMultiByte();
    (void)transaction->initialize(text.c_str(), text.c_str());
  }
  return transaction;
}

SimpleOID MakeRecord(const char16_t *oid) {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, oid ? std::u16string_view(oid) : std::u16string_view());
  return record;
}

void Walk(CSNMPTransaction &transaction, const CVString &device, const CVString &startOid,
          const std::function<bool(const CVString &oid)> &inside,
          const std::function<bool(const SimpleOID &record)> &visit) {
  SimpleOID record = MakeRecord(startOid);
  CVString asked = startOid;
  for (int step = 0; step < kMaxWalkSteps; ++step) {
    if (transaction.ExecuteGetNextOID(device, nullptr, &record) == 0) return;
    const CVString answered(record.oid);
    // An answer that does not move on would repeat forever.
    if (answered.IsEmpty() || answered == asked || !inside(answered)) return;
    if (!visit(record)) return;
    // The next request starts from the OID just answered.
    SimpleOID next = MakeRecord(answered);
    record = next;
    asked = answered;
  }
}

void WalkColumn(CSNMPTransaction &transaction, const CVString &device, const CVString &columnOid,
                const std::function<bool(const SimpleOID &record)> &visit) {
  Walk(
      transaction, device, columnOid, [&](const CVString &oid) { return oid.Find(columnOid) >= 0; }, visit);
}

std::optional<int32_t> LastIndexOf(const CVString &oid) {
  const int dot = oid.ReverseFind(u'.');
  const Number index(oid.Mid(dot + 1), false);
  const int32_t value = index.GetIntValue(0.499999);
  if (!index.IsValid() || value < 0) return std::nullopt;
  return value;
}

std::optional<CVString> VendorEnterprisePrefix() {
  const std::optional<int64_t> number = platform::Settings::GetInt(platform::kSettingVendorEnterpriseNumber);
  if (!number || *number <= 0 || *number > 0xFFFFFFFFll) return std::nullopt;
  return CVString::FromAnsi("1.3.6.1.4.1." + std::to_string(*number));
}

}  // namespace devicediscovery

// ---------------------------------------------------------------------------
// The record.

void PrintingDevice::SetTimeSource(TimeSource source) {
  g_timeSource.store(source);
}

PrintingDevice::PrintingDevice()
    : m_bReserved1(false),
      m_bReserved2(false),
      m_eDiscoveryType(DISCOVERY_UNKNOWN),
      m_eColorSupport(COLOR_UNKNOWN) {}

PrintingDevice::PrintingDevice(const PrintingDevice &other) = default;
PrintingDevice &PrintingDevice::operator=(const PrintingDevice &other) = default;
PrintingDevice::~PrintingDevice() = default;

bool PrintingDevice::operator==(const PrintingDevice &other) const {
  return m_strIPAddress.Compare(other.m_strIPAddress) == 0 &&
         m_strSystemName.Compare(other.m_strSystemName) == 0;
}

// ---------------------------------------------------------------------------
// Identification.

bool PrintingDevice::GetIdentification(CVString address, bool ping, bool getSubnetMask, bool tryVbds,
                                       CVString community) {
  m_strIPAddress = address;
  return GetIdentification(ping, getSubnetMask, tryVbds, community);
}

bool PrintingDevice::GetIdentification(bool ping, bool getSubnetMask, bool tryVbds, CVString community) {
  if (m_strIPAddress.IsBlank()) return false;
  if (ping) {
    CIPAddress target(m_strIPAddress);
    if (!target.Ping(kPingTimeoutMs, kPingAttempts, CVString())) return false;
  }
  // A device that answered neither way a moment ago is left alone.
  if (HasFailedDetectionRecently(m_strIPAddress)) return false;

  // A device known to answer the attribute service is asked there first,
  // and not a second time when that fails now.
  if (IsBasicDetectionPreferenceVBDS()) {
    if (GetBasicInfoViaVBDS()) return true;
    tryVbds = false;
  }
  const bool result = GetBasicInfoViaSNMP(getSubnetMask, community);
  if (!result) {
    if (tryVbds && GetBasicInfoViaVBDS()) return true;
    SetFailedDetection(m_strIPAddress);
  }
  return result;
}

bool PrintingDevice::IsBasicDetectionPreferenceVBDS() {
  if (m_strIPAddress.IsBlank()) return false;
  RegistryKey key;
  if (!OpenCacheKey(kVbdsSupportedRegistryKey, key)) return false;
  try {
    return key.HasValue(m_strIPAddress);
  } catch (const std::exception &) {
    return false;
  }
}

void PrintingDevice::SetBasicDetectionPreference(bool preferVbds) {
  if (m_strIPAddress.IsBlank()) return;
  const CVString name = m_strIPAddress;
  WriteCache(kVbdsSupportedRegistryKey, [&](RegistryKey &key) {
    if (preferVbds) {
      key.SetBytesValue(name, kPreferenceValue, sizeof kPreferenceValue);
    } else {
      key.DeleteValue(name);
    }
  });
}

bool PrintingDevice::HasFailedDetectionRecently(CVString address) {
  if (address.IsBlank()) return false;
  RegistryKey key;
  if (!OpenCacheKey(kLastFailedIdentificationRegistryKey, key)) return false;
  try {
    if (!key.HasValue(address)) return false;
    const uint32_t failedAt = static_cast<uint32_t>(key.GetLongValue(address, 0));
    // The entry holds the low 32 bits of the time; the age is taken modulo
    // 2^32 as well, so an entry "from the future" (the clock went back)
    // counts as old instead of holding the device back for good.
    const uint32_t age = static_cast<uint32_t>(Now()) - failedAt;
    if (age <= kFailedDetectionHoldSeconds) return true;
  } catch (const std::exception &) {
    return false;
  }
  WriteCache(kLastFailedIdentificationRegistryKey,
             [&](RegistryKey &writable) { writable.DeleteValue(address); });
  return false;
}

void PrintingDevice::SetFailedDetection(CVString address) {
  if (address.IsBlank()) return;
  const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(Now()));
  WriteCache(kLastFailedIdentificationRegistryKey, [&](RegistryKey &key) { key.SetLongValue(address, now); });
}

// ---------------------------------------------------------------------------
// Vendor test and host name.

bool PrintingDevice::IsVimorDevice() const {
  if (m_strSysObjectID.IsBlank()) return false;
  return IsVimorDevice(m_strSysObjectID);
}

bool PrintingDevice::IsVimorDevice(const CVString &sysObjectId) {
  const std::optional<CVString> prefix = devicediscovery::VendorEnterprisePrefix();
  if (!prefix) return false;
  // The prefix must end at a component boundary: 1.3.6.1.4.1.N1 is another
  // vendor's number, not ours.
  for (int at = sysObjectId.Find(*prefix); at >= 0; at = sysObjectId.Find(*prefix, at + 1)) {
    const char16_t after = sysObjectId.GetAt(at + prefix->GetLength());
    if (after == 0 || after == u'.') return true;
  }
  return false;
}

bool PrintingDevice::ConvertHostNameToDNS() {
  if (!m_strDNSName.IsBlank()) {
    CVString resolved;
    if (CIPAddress::ConvertDNSToIPAddress(m_strDNSName, resolved)) return true;
  }
  return CIPAddress::ConvertIPAddressToDNS(m_strIPAddress, m_strDNSName);
}
