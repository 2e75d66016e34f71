// CriticalResource and its scoped owner.
#include <v2util/criticalresource.h>

CriticalResource::CriticalResource(const char16_t *name) : m_strName(name) {}

void CriticalResource::Enter(const char *file, int line) {
  m_mutex.lock();
  if (m_nDepth++ == 0) {
    m_szOwnerFile = file;
    m_nOwnerLine = line;
  }
}

void CriticalResource::Leave() {
  if (--m_nDepth == 0) {
    m_szOwnerFile = nullptr;
    m_nOwnerLine = 0;
  }
  m_mutex.unlock();
}

OwnedCriticalResource::OwnedCriticalResource(CriticalResource &resource, const char *file, int line, bool lockNow)
    : m_pResource(&resource), m_bHeld(lockNow) {
  if (m_bHeld) m_pResource->Enter(file, line);
}

OwnedCriticalResource::~OwnedCriticalResource() { Release(); }

void OwnedCriticalResource::Release() {
  if (m_bHeld) {
    m_bHeld = false;
    m_pResource->Leave();
  }
}
