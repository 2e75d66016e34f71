// Opening shared libraries and finding their functions through dlopen and
// dlsym.
#include "shared_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

std::string LastLoaderError(const char *fallback) {
  const char *message = dlerror();
  return message != nullptr ? std::string(message) : std::string(fallback);
}

}  // namespace

bool SharedLibrary::Open(const char *name) {
  Reset();
  if (name == nullptr || *name == '\0') {
    m_strError = "no library name";
    return false;
  }
  // RTLD_LOCAL: the library's symbols serve only the look-ups made here,
  // never the resolution of other libraries loaded later.
  void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    m_strError = LastLoaderError("cannot open the library");
    return false;
  }
  m_hHandle = handle;
  return true;
}

void SharedLibrary::Reset(void *handle) {
  if (m_hHandle != nullptr) dlclose(m_hHandle);
  m_hHandle = handle;
}

void *SharedLibrary::Address(const char *name) {
  if (m_hHandle == nullptr) {
    m_strError = "no library is open";
    return nullptr;
  }
  // A symbol may legitimately have the address null only for data, never
  // for a function, so null means "not there".
  dlerror();
  void *address = dlsym(m_hHandle, name);
  if (address == nullptr) m_strError = LastLoaderError("symbol not found");
  return address;
}

}  // namespace platform
