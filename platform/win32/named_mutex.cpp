// Named mutexes as the kernel's own: CreateMutexW on "Global\<name>", so
// every session and every user of the machine shares one mutex, and a
// holder that dies leaves it abandoned, which the next waiter takes.
#include <platform/named_mutex.h>

#include <platform/paths.h>
#include <platform/process_environment.h>

#include <windows.h>

#include <sddl.h>

#include <cstring>

#include "wide_text.h"

namespace platform {

namespace {

// Everyone may wait on and release the mutex (SYNCHRONIZE and
// MUTEX_MODIFY_STATE), as every user shares the lock files on Linux.
constexpr wchar_t kEveryoneMayUse[] = L"D:(A;;0x00100001;;;WD)";

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Creates the mutex, or opens it when another user made it first with a
// descriptor that lets this user only wait and release.
HANDLE OpenOrCreate(const std::wstring &name) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMayUse, SDDL_REVISION_1, &descriptor,
                                                           nullptr)) {
    attributes.lpSecurityDescriptor = descriptor;
  }
  HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  return mutex;
}

// The kernel name: "Global\<name>". While V2COMS_RUN_DIR names a test
// root, the names are kept apart per root, as the lock files of that
// folder are on Linux: "Global\<encoded root>%5C<name>".
std::string KernelName(std::string_view name) {
  const std::string testRoot = EnvironmentValue("V2COMS_RUN_DIR").value_or("");
  if (testRoot.empty()) return "Global\\" + std::string(name);
  std::string scope = NamedMutex::LockFileName(testRoot);
  scope.resize(scope.size() - std::strlen(".lock"));
  return "Global\\" + scope + "%5C" + std::string(name);
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) {
  m_strPath = KernelName(name);
  m_fd.Reset(reinterpret_cast<NativeHandle>(OpenOrCreate(win32::Widen(m_strPath))), NativeHandleKind::Kernel);
}

// Windows ships no tool that lists a mutex's owner; Sysinternals' handle
// finds the processes that have the mutex open by its name.
std::string NamedMutex::HolderHint() const {
  const size_t slash = m_strPath.rfind('\\');
  return "Sysinternals' handle.exe -a " + m_strPath.substr(slash == std::string::npos ? 0 : slash + 1) +
         " shows the processes that have it open";
}

// Closing the handle does not release a hold: the holding thread gives its
// levels back first (another thread's hold is the caller's error).
NamedMutex::~NamedMutex() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (m_owner != std::this_thread::get_id()) return;
  for (; m_nDepth > 0; --m_nDepth) ReleaseMutex(AsHandle(m_fd.Get()));
}

MutexWaitStatus NamedMutex::Wait(uint32_t timeoutMs) {
  if (!m_fd.IsValid()) return MutexWaitStatus::Failed;
  // The kernel queues the threads of this process and the other processes
  // alike, and lets the holding thread re-enter.
  const DWORD result = WaitForSingleObject(AsHandle(m_fd.Get()), timeoutMs);
  if (result == WAIT_TIMEOUT) return MutexWaitStatus::Timeout;
  // WAIT_ABANDONED: the last holder ended without releasing; the mutex is
  // ours now, as the lock of a killed process is on Linux.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return MutexWaitStatus::Failed;
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_owner = std::this_thread::get_id();
  ++m_nDepth;
  return MutexWaitStatus::Acquired;
}

// A zero wait: the kernel has no turnstile to step past.
MutexWaitStatus NamedMutex::TryWait() {
  return Wait(0);
}

bool NamedMutex::Release() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (m_nDepth == 0 || m_owner != std::this_thread::get_id()) return false;
  if (!ReleaseMutex(AsHandle(m_fd.Get()))) return false;
  if (--m_nDepth == 0) m_owner = std::thread::id();
  return true;
}

bool NamedMutex::IsHeldByCurrentThread() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_nDepth > 0 && m_owner == std::this_thread::get_id();
}

}  // namespace platform
