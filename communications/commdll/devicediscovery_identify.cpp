// PrintingDevice identification from the device: over SNMP (system group
// and host-resources device 1, optionally the subnet mask from the
// vendor's table) and over the device's HTTP attribute service.
#include <v2coms/printingdevice.h>

#include "devicediscovery_attributes_internal.h"
#include "devicediscovery_printingdevice_internal.h"

#include <v2coms/vhttp.h>
#include <v2util/bytebuffer.h>

#include <exception>

using devicediscovery::MakeRecord;
using devicediscovery::MakeTransaction;

namespace {

// The attribute request: the document format is underscore-encoded so that
// its '/' survives as a parameter value.
constexpr const char16_t *kAttributeRequestFormat =
    u"get-printer-attributes?attributes-charset=utf-8&attributes-natural-language=en-us&document-format=%s"
    u"&requested-attributes=sys-obj-id";
constexpr const char16_t *kAttributeDocumentFormat = u"application/octet-stream";
// Each of the (at most two) attempts of the attribute request, as a whole.
// Discovery asks every candidate this way when SNMP fails, so a device
// that accepts the connection and then says nothing must not hold the
// discovery thread for the transport's five-minute phase time-outs.
constexpr uint32_t kAttributeRequestTimeoutMs = 10000;

// The subnet mask entry of device N in the vendor's table.
constexpr const char16_t *kSubnetMaskOidFormat = u"%s.8.64.4.2.1.7.%d.22440000";

// hrDeviceDescr carries more than the model name on many devices
// ("Model, firmware;more"): the model is the text before the first ',' and
// then before the first ';'.
CVString CutModel(CVString model) {
  const int comma = model.Find(u',');
  if (comma >= 0) model = model.Left(comma);
  const int semicolon = model.Find(u';');
  if (semicolon >= 0) model = model.Left(semicolon);
  return model;
}

bool EndsWith(const CVString &text, const char16_t *suffix) {
  const CVString tail(suffix);
  return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()) == tail;
}

}  // namespace

bool PrintingDevice::GetBasicInfoViaSNMP(bool getSubnetMask, CVString community) {
  std::unique_ptr<CSNMPTransaction> transaction = MakeTransaction(community);

  SimpleOID sysObjectId = MakeRecord(devicediscovery::kOidSysObjectId);
  if (transaction->ExecuteOneOID(m_strIPAddress, &sysObjectId) == 0) return false;
  m_strSysObjectID = CVString(sysObjectId.value);

  // The four in one request, in this order. SNMPv1 fails the whole request
  // when one is missing; the fields then stay as they were.
  bool result = false;
  {
    CSimpleOIDList list(1);
    const char16_t *oids[] = {devicediscovery::kOidSysName, devicediscovery::kOidHrDeviceDescr1,
                              devicediscovery::kOidSysLocation, devicediscovery::kOidSysContact};
    bool built = true;
    for (const char16_t *oid : oids) built = built && list.AddOID(oid) != nullptr;
    if (built && transaction->ExecuteMultOID(m_strIPAddress, &list) != 0 && list.GetSize() == 4) {
      m_strSystemName = CVString(list[0]->value);
      m_strModel = CutModel(CVString(list[1]->value));
      m_strLocation = CVString(list[2]->value);
      m_strContact = CVString(list[3]->value);
      result = !m_strModel.IsBlank();
    }
  }

  if (getSubnetMask) {
    // The first processor entry of hrDeviceTable names the device whose
    // network settings hold the mask. Only the value's text is tested:
    // some devices type their own entries with private OIDs ending in .3,
    // and those count too.
    std::optional<int32_t> processor;
    bool found = false;
    devicediscovery::WalkColumn(*transaction, m_strIPAddress, devicediscovery::kOidHrDeviceType,
                                [&](const SimpleOID &entry) {
                                  if (!EndsWith(CVString(entry.value), u".3")) return true;
                                  found = true;
                                  processor = devicediscovery::LastIndexOf(CVString(entry.oid));
                                  return false;
                                });
    const std::optional<CVString> prefix = devicediscovery::VendorEnterprisePrefix();
    if (found && processor && prefix) {
      const CVString oid = CVString::Formatted(kSubnetMaskOidFormat, prefix->GetString(), *processor);
      SimpleOID mask = MakeRecord(oid);
      if (transaction->ExecuteOneOID(m_strIPAddress, &mask) != 0) m_strSubnetMask = CVString(mask.value);
    }
  }
  return result;
}

bool PrintingDevice::GetBasicInfoViaVBDS() {
  try {
    CVString format(kAttributeDocumentFormat);
    VHttp::UnderscoreEncodeStringForUseAsUrlParameter(format);
    const CVString path = CVString::Formatted(kAttributeRequestFormat, format.GetString());

    VHttp http(nullptr, kAttributeRequestTimeoutMs, nullptr);
    ByteBuffer response;
    response.setMaxBytes(static_cast<uint32_t>(devicediscovery::kMaxAttributeDocumentBytes));
    if (http.DownloadHttpContent(m_strIPAddress, path, response, true, nullptr, nullptr) != HTTP_REQ_OK) {
      return false;
    }
    if (response.isEmpty()) return false;

    devicediscovery::AttributeDocument document;
    if (!devicediscovery::ReadAttributeDocument(response.getLpbyte(), response.getDword(), document))
      return false;
    if (document.bHasSysObjectId) m_strSysObjectID = document.strSysObjectId;
    if (document.bHasPrinterName) m_strSystemName = document.strPrinterName;
    if (document.bHasMakeAndModel) m_strModel = document.strMakeAndModel;
  } catch (const std::exception &) {
    return false;
  }
  SetBasicDetectionPreference(true);
  return true;
}
