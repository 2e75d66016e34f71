// The constants of the exported platform classes, defined here too so that
// the library exports them: MinGW imports a constant of an imported class
// as data whenever a caller binds it to a reference.
#include <platform/event.h>
#include <platform/named_mutex.h>
#include <platform/registry_store.h>
#include <platform/settings.h>
#include <platform/thread.h>

namespace platform {

constexpr uint32_t Event::kInfinite;
constexpr uint32_t NamedMutex::kInfinite;
constexpr int RegistryStore::kBusyTimeoutMs;
constexpr size_t RegistryStore::kMaxKeyPathBytes;
constexpr size_t RegistryStore::kMaxNameBytes;
constexpr size_t RegistryStore::kMaxValueBytes;
constexpr size_t Settings::kMaxFileBytes;
constexpr uint32_t Thread::kInfinite;
constexpr uint32_t Thread::kStillActive;
constexpr uint32_t Thread::kExitCodeException;

}  // namespace platform
