// The text of a registry store warning, the same for every backend.
#include <platform/registry_store.h>

namespace platform {

std::string RegWarningReport::Text() const {
  const std::string hive = "the registry hive " + strPath;
  switch (eKind) {
    case RegWarning::Repaired:
      return hive + " was damaged (" + strCause + "): it was moved aside to " + strAside +
             " (with any -wal and -shm files) and a new, empty hive was started";
    case RegWarning::NotRepaired:
      return hive + " is damaged (" + strCause + "): nothing is read from it or stored in it";
    case RegWarning::ReadOnly:
      return hive + " cannot be written (" + strCause + "): its values are read, but none is stored";
    case RegWarning::NotAFile:
      return hive + " is " + strCause + ", not a database file: it reads as empty and nothing is stored";
  }
  return hive + ": unknown fault";
}

}  // namespace platform
