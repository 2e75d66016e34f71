// A shared library opened at run time, with typed look-ups of its
// functions: how the POSIX backend loads libcurl and libcups only when a
// process first needs them. Internal to the POSIX backend.
#pragma once

#include <platform/export.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// A move-only holder of a dlopen handle; the destructor closes it.
class V2PLATFORM_API SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Reset(); }
  SharedLibrary(SharedLibrary &&other) noexcept
      : m_hHandle(other.Release()), m_strError(std::move(other.m_strError)) {}
  SharedLibrary &operator=(SharedLibrary &&other) noexcept {
    if (this != &other) {
      Reset(other.Release());
      m_strError = std::move(other.m_strError);
    }
    return *this;
  }
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;

  // Opens name as the dynamic loader finds it (a soname such as
  // "libcurl.so.4", or a path), closing what was open before. Every symbol
  // of the library is bound at once, so a library whose own dependencies
  // are missing fails here and not at a later call. False when it cannot
  // be opened; Error() then holds the loader's message.
  bool Open(const char *name);
  bool IsOpen() const { return m_hHandle != nullptr; }
  // The loader's message of the last failed Open or Find; empty before one.
  const std::string &Error() const { return m_strError; }

  void *Get() const { return m_hHandle; }
  // Gives up the handle without closing it: the library stays loaded until
  // the process ends.
  void *Release() { return std::exchange(m_hHandle, nullptr); }
  void Reset(void *handle = nullptr);

  // Sets function to the library's function called name, typed as the
  // caller's pointer (take that type from the library's own declaration,
  // decltype(&curl_easy_init), so the two cannot drift apart). False, with
  // function null and the message in Error(), when the library exports no
  // such symbol or nothing is open.
  template <typename Function>
  bool Find(const char *name, Function &function) {
    static_assert(std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>,
                  "Find fills a pointer to a function");
    function = reinterpret_cast<Function>(Address(name));
    return function != nullptr;
  }

 private:
  void *Address(const char *name);

  void *m_hHandle = nullptr;
  std::string m_strError;
};

// Fills api, a table of function pointers, from the library called
// libraryName: findAll(library, table) looks up every function of it. All
// or nothing: on any failure api is left empty (all null) and
// library.Error() says what failed.
template <typename Api, typename FindAll>
bool LoadApiTable(const char *libraryName, SharedLibrary &library, Api &api, FindAll findAll) {
  api = Api{};
  if (!library.Open(libraryName)) return false;
  Api found;
  if (!findAll(library, found)) return false;
  api = found;
  return true;
}

// The process's one table of a library: on the first call load(libraryName,
// library, api) opens and fills it and ready(api), when given, initialises
// the library; null when either fails, and every later call answers the
// same. Built once, thread-safely, whichever threads call. The library is
// never closed: its handles, per-thread state and exit handlers may outlive
// every object of ours that could close it (static destructors, thread
// ends), as they could when it was linked. The table has no destructor, so
// it stays usable from other static destructors.
template <typename Api>
const Api *ProcessApiTable(bool (*load)(const char *, SharedLibrary &, Api &), const char *libraryName,
                           bool (*ready)(const Api &) = nullptr) {
  static_assert(std::is_trivially_destructible_v<std::optional<Api>>);
  static const std::optional<Api> s_api = [&]() -> std::optional<Api> {
    SharedLibrary library;
    Api api;
    if (!load(libraryName, library, api)) return std::nullopt;
    if (ready != nullptr && !ready(api)) return std::nullopt;
    library.Release();
    return api;
  }();
  return s_api ? &*s_api : nullptr;
}

}  // namespace platform
