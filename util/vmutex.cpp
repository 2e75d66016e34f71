// VMutex over platform::NamedMutex.
#include <v2util/vmutex.h>

#include <platform/named_mutex.h>

namespace {

uint32_t WaitResult(platform::MutexWaitStatus status) {
  switch (status) {
    case platform::MutexWaitStatus::Acquired:
      return VMutex::kWaitObject0;
    case platform::MutexWaitStatus::Timeout:
      return VMutex::kWaitTimeout;
    case platform::MutexWaitStatus::Failed:
      return VMutex::kWaitFailed;
  }
  return VMutex::kWaitFailed;
}

}  // namespace

struct VMutex::Impl {
  explicit Impl(const CVString &name) : mutex(v2util::Narrow(name.Str())) {}
  platform::NamedMutex mutex;
};

VMutex::VMutex(const CVString &name) : m_upImpl(std::make_unique<Impl>(name)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
VMutex::~VMutex() = default;

bool VMutex::IsValid() const {
  return m_upImpl->mutex.IsValid();
}

uint32_t VMutex::Wait(uint32_t milliseconds) {
  return WaitResult(m_upImpl->mutex.Wait(milliseconds));
}

uint32_t VMutex::TryWait() {
  return WaitResult(m_upImpl->mutex.TryWait());
}

std::string VMutex::HolderHint() const {
  return m_upImpl->mutex.HolderHint();
}

std::string VMutex::LockFilePath() const {
  return m_upImpl->mutex.LockFilePath();
}

bool VMutex::Release() {
  return m_upImpl->mutex.Release();
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr uint32_t VMutex::kInfinite;
constexpr uint32_t VMutex::kWaitObject0;
constexpr uint32_t VMutex::kWaitTimeout;
constexpr uint32_t VMutex::kWaitFailed;
