// A shared library opened at run time, with typed look-ups of its
// functions: how the POSIX backend loads libcurl and libcups only when a
// process first needs them. Internal to the POSIX backend.
#pragma once

#include <platform/export.h>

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

}  // namespace platform
