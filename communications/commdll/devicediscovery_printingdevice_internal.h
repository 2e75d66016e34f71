// What the PrintingDevice sources share: the OIDs of identification and
// capabilities, the SNMP transaction of one operation, the column walk and
// the vendor enterprise prefix.
#pragma once

#include <v2coms/printingdevice.h>
#include <v2coms/snmprecords.h>
#include <v2coms/snmptransaction.h>
#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace devicediscovery {

inline constexpr const char16_t *kOidSysObjectId = u"1.3.6.1.2.1.1.2.0";
inline constexpr const char16_t *kOidSysName = u"1.3.6.1.2.1.1.5.0";
inline constexpr const char16_t *kOidHrDeviceDescr1 = u"1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr const char16_t *kOidSysLocation = u"1.3.6.1.2.1.1.6.0";
inline constexpr const char16_t *kOidSysContact = u"1.3.6.1.2.1.1.4.0";
// hrDeviceType column; values end in .5 (hrDevicePrinter) or .3
// (hrDeviceProcessor).
inline constexpr const char16_t *kOidHrDeviceType = u"1.3.6.1.2.1.25.3.2.1.2";
// The Printer MIB and its columns, indexed by hrDeviceIndex first.
inline constexpr const char16_t *kOidPrinterMib = u"1.3.6.1.2.1.43";
inline constexpr const char16_t *kOidPrtMarkerColorantValue = u"1.3.6.1.2.1.43.12.1.1.4";
inline constexpr const char16_t *kOidPrtMediaPathType = u"1.3.6.1.2.1.43.13.4.1.9";
inline constexpr const char16_t *kOidPrtInterpreterLangFamily = u"1.3.6.1.2.1.43.15.1.1.2";

// A walk asks at most this many get-next requests: a device whose table
// never ends, or whose answers do not advance, cannot hold the caller.
inline constexpr int kMaxWalkSteps = 4096;

// A transaction of its own (no shared mediator); a non-blank community is
// used as both the read and the write community.
std::unique_ptr<CSNMPTransaction> MakeTransaction(const CVString &community);

// A zeroed record asking for oid (at most 511 characters).
SimpleOID MakeRecord(const char16_t *oid);

// Walks from startOid with get-next while the answer succeeds, its OID
// satisfies inside(oid text) and advances; visit(record) is called for
// each entry inside and returns false to stop. Bounded by kMaxWalkSteps.
void Walk(CSNMPTransaction &transaction, const CVString &device, const CVString &startOid,
          const std::function<bool(const CVString &oid)> &inside,
          const std::function<bool(const SimpleOID &record)> &visit);

// Walks the column columnOid: the answers whose OID contains its text.
void WalkColumn(CSNMPTransaction &transaction, const CVString &device, const CVString &columnOid,
                const std::function<bool(const SimpleOID &record)> &visit);

// The device index of a table entry: the last component of its OID as a
// number; none when that is not a non-negative number.
std::optional<int32_t> LastIndexOf(const CVString &oid);

// "1.3.6.1.4.1.<vendor.enterprise_number>", or none when the setting is
// missing or is not a positive number.
std::optional<CVString> VendorEnterprisePrefix();

}  // namespace devicediscovery
