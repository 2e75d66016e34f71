// The HTTP transport's handle table, the same on every backend: the
// library's handles name the backend's objects (sessions, connections,
// requests), each object knows its kind and handle, and a handle is never
// reused within the process. Internal to the platform layer.
#pragma once

#include <platform/http_transport.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace platform::http_detail {

// Sets the calling thread's error and returns false (or the null handle).
bool Fail(uint32_t error);
HttpHandle FailHandle(uint32_t error);

enum class ObjectKind { Session, Connection, Request };

// What every object behind a handle has: its kind, and the handle the
// table gave it.
class HandleObject {
 public:
  explicit HandleObject(ObjectKind kind) : m_eKind(kind) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject &) = delete;
  HandleObject &operator=(const HandleObject &) = delete;

  ObjectKind Kind() const { return m_eKind; }
  HttpHandle Handle() const { return m_hHandle; }
  void SetHandle(HttpHandle handle) { m_hHandle = handle; }

 private:
  const ObjectKind m_eKind;
  HttpHandle m_hHandle = kNullHttpHandle;
};

// The process's handles of the backend's Object type. Thread-safe.
template <typename Object>
class HandleTableOf {
  static_assert(std::is_base_of_v<HandleObject, Object>);

 public:
  static HandleTableOf &Instance() {
    static HandleTableOf table;
    return table;
  }

  HttpHandle Insert(const std::shared_ptr<Object> &object) {
    std::lock_guard lock(m_mutex);
    const HttpHandle handle = m_hNext++;
    object->SetHandle(handle);
    m_map.emplace(handle, object);
    return handle;
  }

  std::shared_ptr<Object> Find(HttpHandle handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_map.find(handle);
    return it == m_map.end() ? nullptr : it->second;
  }

  // The object of handle when it is of that kind; else null, with the
  // calling thread's error set (invalid handle, incorrect handle type).
  std::shared_ptr<Object> FindOfKind(HttpHandle handle, ObjectKind kind) const {
    std::shared_ptr<Object> object = Find(handle);
    if (!object) {
      Fail(kHttpErrorInvalidHandle);
      return nullptr;
    }
    if (object->Kind() != kind) {
      Fail(kHttpErrorIncorrectHandleType);
      return nullptr;
    }
    return object;
  }

  // Removes and returns the object (null when it was not there).
  std::shared_ptr<Object> Remove(HttpHandle handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_map.find(handle);
    if (it == m_map.end()) return nullptr;
    std::shared_ptr<Object> object = std::move(it->second);
    m_map.erase(it);
    return object;
  }

 private:
  HandleTableOf() = default;

  mutable std::mutex m_mutex;
  std::unordered_map<HttpHandle, std::shared_ptr<Object>> m_map;
  HttpHandle m_hNext = 1;
};

}  // namespace platform::http_detail
