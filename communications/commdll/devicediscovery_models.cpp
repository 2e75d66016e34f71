// ModelsToDiscover: the model list of a discovery run and the filter that
// applies it to found records.
#include <v2coms/modelstodiscover.h>

#include <v2util/mappingdata.h>

#include <algorithm>

namespace {

// Compares the five texts exactly, case included, and leaves m_nSysObjectIDDepth out, so two
// entries that differ only in depth count as the same model.
bool SameTexts(const _ModelToDiscover &a, const _ModelToDiscover &b) {
  return a.m_strModelName.Compare(b.m_strModelName) == 0 && a.m_strModelText.Compare(b.m_strModelText) == 0 &&
         a.m_strUsbVendorID.Compare(b.m_strUsbVendorID) == 0 &&
         a.m_strUsbProductID.Compare(b.m_strUsbProductID) == 0 &&
         a.m_strSysObjectID.Compare(b.m_strSysObjectID) == 0;
}

// A USB record is the entry's model when both IDs match (any letter case)
// and its model text, if any, is part of the entry's model name.
bool MatchesUsb(const _ModelToDiscover &entry, const PrintingDevice &record) {
  return record.m_strUsbProductID.CompareNoCase(entry.m_strUsbProductID) == 0 &&
         record.m_strUsbVendorID.CompareNoCase(entry.m_strUsbVendorID) == 0 &&
         entry.m_strModelName.Find(record.m_strModel) >= 0;
}

// A network record is the entry's model by its model text or, failing
// that, its sysObjectID.
bool MatchesNetwork(const _ModelToDiscover &entry, const PrintingDevice &record) {
  const MappingData mapping(
      CVString::Formatted(u"%s,%s", entry.m_strModelName.GetString(), entry.m_strSysObjectID.GetString()),
      CVString());
  return mapping.MatchesModel(record.m_strModel) || mapping.MatchesSysObjectId(record.m_strSysObjectID);
}

// Runs only once a USB record has matched. It fills blank fields and leaves what the device itself
// reported, so a record matched by its IDs alone gains the entry's model name.
void FillFromEntry(const _ModelToDiscover &entry, PrintingDevice &record) {
  if (record.m_strModel.IsBlank()) record.m_strModel = entry.m_strModelName;
  if (record.m_strModelText.IsBlank()) record.m_strModelText = entry.m_strModelText;
  if (record.m_strSysObjectID.IsBlank()) record.m_strSysObjectID = entry.m_strSysObjectID;
}

}  // namespace

ModelsToDiscover::ModelsToDiscover() = default;
ModelsToDiscover::ModelsToDiscover(const ModelsToDiscover &other) = default;
ModelsToDiscover &ModelsToDiscover::operator=(const ModelsToDiscover &other) = default;
ModelsToDiscover::~ModelsToDiscover() = default;

// A duplicate returns early with the caller's entry untouched. Otherwise the entry is trimmed in
// place before it is copied into the list, so the caller sees the shortened sysObjectID too. A
// depth of 0 keeps the OID whole.
void ModelsToDiscover::AddModelIfUnique(_ModelToDiscover &entry) {
  for (const _ModelToDiscover &present : m_vecModels) {
    if (SameTexts(present, entry)) return;
  }
  if (entry.m_nSysObjectIDDepth != 0) GetCorrectedSysObjectId(entry);
  m_vecModels.push_back(entry);
}

// Shortens the OID to its first m_nSysObjectIDDepth parts: 1.3.6.1.4.1.9.5 with depth 7 counts 8
// parts, drops one and leaves 1.3.6.1.4.1.9. An OID with no more parts than the depth stays as it
// is.
void ModelsToDiscover::GetCorrectedSysObjectId(_ModelToDiscover &entry) {
  CVString &oid = entry.m_strSysObjectID;
  int parts = 0;
  int start = 0;
  oid.Tokenize(u'.', start);
  // Tokenize sets start to -1 once no token is left, so the call that finds nothing is not counted
  // and an empty OID gives 0 parts.
  while (start != -1) {
    ++parts;
    oid.Tokenize(u'.', start);
  }
  for (int drop = parts - entry.m_nSysObjectIDDepth; drop > 0; --drop) {
    const int dot = oid.ReverseFind(u'.');
    if (dot < 0) break;
    oid = oid.Left(dot);
  }
}

void ModelsToDiscover::ValidateDiscoveredPrintingDevices(std::vector<PrintingDevice> &records) const {
  if (m_vecModels.empty()) return;
  auto keep = [this](PrintingDevice &record) {
    switch (static_cast<int32_t>(record.m_eDiscoveryType)) {
      case PrintingDevice::DISCOVERY_USB:
        for (const _ModelToDiscover &entry : m_vecModels) {
          if (MatchesUsb(entry, record)) {
            FillFromEntry(entry, record);
            return true;
          }
        }
        return false;
      case 2:
      case PrintingDevice::DISCOVERY_SNMP_BROADCAST:
      case PrintingDevice::DISCOVERY_NETWORK_SWEEP:
      case PrintingDevice::DISCOVERY_WALKUP:
      case PrintingDevice::DISCOVERY_DNSSD:
        return std::any_of(m_vecModels.begin(), m_vecModels.end(),
                           [&](const _ModelToDiscover &entry) { return MatchesNetwork(entry, record); });
      default:
        return false;
    }
  };
  std::vector<PrintingDevice> kept;
  kept.reserve(records.size());
  for (PrintingDevice &record : records) {
    if (keep(record)) kept.push_back(std::move(record));
  }
  records = std::move(kept);
}
