// ModelsToDiscover: the printer models a discovery run looks for. It
// removes found records of other models and fills in the missing model
// data of matching USB records. An empty list lets every record through.
#pragma once

#include <v2coms/export.h>
#include <v2coms/printingdevice.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <vector>

// One model of the list.
struct _ModelToDiscover {
  CVString m_strModelName;     // the model name as the caller knows it
  CVString m_strModelText;     // copied into a matching USB record when that is blank
  CVString m_strUsbVendorID;   // compared, ignoring case, with a USB record's
  CVString m_strUsbProductID;  // compared, ignoring case, with a USB record's
  CVString m_strSysObjectID;   // the model's sysObjectID, dotted
  // When not 0, the number of leading components of m_strSysObjectID that
  // identify the model; AddModelIfUnique cuts the OID to that many.
  int32_t m_nSysObjectIDDepth = 0;
};

// A plain value; no lock of its own. Filtering only reads the list, so
// several threads may filter with one list at once; adding is for the
// caller before discovery starts.
class V2COMS_API ModelsToDiscover {
 public:
  ModelsToDiscover();
  ModelsToDiscover(const ModelsToDiscover &other);
  ModelsToDiscover &operator=(const ModelsToDiscover &other);
  ~ModelsToDiscover();

  // Appends a copy of entry unless an entry with the same five texts is
  // present (exact comparison; the depth is not compared). Before the copy
  // is made, a non-zero depth cuts entry.m_strSysObjectID, in the caller's
  // entry too. The duplicate test comes before the cut.
  void AddModelIfUnique(_ModelToDiscover &entry);

  // Removes every record that no entry matches, keeping the order of the
  // others, and fills the blank m_strModel, m_strModelText and
  // m_strSysObjectID of matching USB records from the first matching entry.
  // USB records match by vendor and product ID (ignoring case) and a model
  // text contained in the entry's model name; network records (types 2, 3,
  // 4, 6) by model name or sysObjectID; records of any other type never
  // match. An empty list keeps every record.
  void ValidateDiscoveredPrintingDevices(std::vector<PrintingDevice> &records) const;

  std::vector<_ModelToDiscover> m_vecModels;

 private:
  // Cuts entry.m_strSysObjectID to entry.m_nSysObjectIDDepth components
  // when it has more.
  static void GetCorrectedSysObjectId(_ModelToDiscover &entry);
};
