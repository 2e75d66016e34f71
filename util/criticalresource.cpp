// CriticalResource and its scoped owner.
#include <v2util/criticalresource.h>

// Pairs a mutex with a record of its holder, where Enter and Leave count nesting, the outermost
// pair sets and clears thread, file and line, and OwnedCriticalResource gives back what it took.
CriticalResource::CriticalResource(const char16_t *name) : m_strName(name) {}

void CriticalResource::Enter(const char *file, int line) {
  m_mutex.lock();
  if (m_nDepth++ == 0) {
    m_owner.store(std::this_thread::get_id());
    m_pOwnerFile.store(file, std::memory_order_relaxed);
    m_nOwnerLine.store(line, std::memory_order_relaxed);
  }
}

void CriticalResource::Leave() {
  if (!IsOwnedByCurrentThread()) return;
  if (--m_nDepth == 0) {
    m_pOwnerFile.store(nullptr, std::memory_order_relaxed);
    m_nOwnerLine.store(0, std::memory_order_relaxed);
    // Cleared while the mutex is still held; after the unlock this store could erase the next
    // owner's id.
    m_owner.store(std::thread::id());
  }
  m_mutex.unlock();
}

bool CriticalResource::IsOwnedByCurrentThread() const {
  return m_owner.load() == std::this_thread::get_id();
}

OwnedCriticalResource::OwnedCriticalResource(CriticalResource &resource, const char *file, int line,
                                             bool lockNow)
    : m_pResource(&resource), m_bHeld(lockNow) {
  if (m_bHeld) m_pResource->Enter(file, line);
}

OwnedCriticalResource::~OwnedCriticalResource() {
  Release();
}

void OwnedCriticalResource::Release() {
  if (m_bHeld) {
    // Cleared first, so a second Release or the destructor does nothing.
    m_bHeld = false;
    m_pResource->Leave();
  }
}
