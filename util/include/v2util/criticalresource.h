// CriticalResource: a named, re-entrant process-local lock; and
// OwnedCriticalResource, the scoped owner that takes it for one scope and
// records where it was taken.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <atomic>
#include <mutex>
#include <thread>

class V2UTIL_API CriticalResource {
 public:
  // name identifies the lock in diagnostics ("ErrorCodes", ...).
  explicit CriticalResource(const char16_t *name);
  CriticalResource(const CriticalResource &) = delete;
  CriticalResource &operator=(const CriticalResource &) = delete;

  // Takes the lock (re-entrant: the owning thread may take it again) and
  // records the lock site. Blocks until the lock is free.
  void Enter(const char *file, int line);
  // Releases one level of ownership. A call from a thread that does not
  // hold the lock does nothing (releasing another thread's lock would be
  // undefined behaviour of the mutex).
  void Leave();

  // Whether the calling thread holds the lock (for lock-contract checks).
  bool IsOwnedByCurrentThread() const;

  const CVString &GetName() const { return m_strName; }
  // The file and line of the outermost lock currently held, or null and 0
  // when free. Meant for diagnostics; safe to read from any thread.
  const char *GetOwnerFile() const { return m_pOwnerFile.load(std::memory_order_relaxed); }
  int GetOwnerLine() const { return m_nOwnerLine.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex m_mutex;
  CVString m_strName;
  std::atomic<std::thread::id> m_owner{};
  std::atomic<const char *> m_pOwnerFile{nullptr};
  std::atomic<int> m_nOwnerLine{0};
  int m_nDepth = 0;  // guarded by m_mutex
};

// Holds a CriticalResource for the life of the object. With lockNow false
// the lock is not taken (the object then does nothing), which lets a caller
// lock conditionally with one declaration.
class V2UTIL_API OwnedCriticalResource {
 public:
  OwnedCriticalResource(CriticalResource &resource, const char *file, int line, bool lockNow = true);
  ~OwnedCriticalResource();
  OwnedCriticalResource(const OwnedCriticalResource &) = delete;
  OwnedCriticalResource &operator=(const OwnedCriticalResource &) = delete;

  // Releases the lock before the end of the scope; later calls do nothing.
  void Release();

 private:
  CriticalResource *m_pResource;
  bool m_bHeld;
};

// Takes resource for the rest of the enclosing scope, recording this site.
#define V2UTIL_LOCK_CONCAT_(a, b) a##b
#define V2UTIL_LOCK_NAME_(line) V2UTIL_LOCK_CONCAT_(ownedResource_, line)
#define V2UTIL_OWN_RESOURCE(resource) \
  OwnedCriticalResource V2UTIL_LOCK_NAME_(__LINE__)((resource), __FILE__, __LINE__, true)
