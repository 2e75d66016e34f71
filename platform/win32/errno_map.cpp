// Error numbers on Windows: the system already speaks the Winsock and
// Windows numbers, so only the C runtime's errno values need a table, and
// the texts come from FormatMessageW (WinHTTP's from winhttp.dll).
#include <platform/errno_map.h>

#include <windows.h>

#include <cerrno>

#include "../common/errno_tables_internal.h"
#include "../common/error_texts_internal.h"
#include "wide_text.h"

namespace platform {

namespace {

constexpr ErrnoEntry kSocketErrors[] = {
    {EINTR, kWsaEintr},        {EBADF, kWsaEbadf},    {EACCES, kWsaEacces}, {EPERM, kWsaEacces},
    {EFAULT, kWsaEfault},      {EINVAL, kWsaEinval},  {EMFILE, kWsaEmfile}, {ENFILE, kWsaEmfile},
    {EAGAIN, kWsaEwouldblock}, {ENOMEM, kWsaEnobufs},
};

constexpr ErrnoEntry kFileErrors[] = {
    {0, kErrorSuccess},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorFileNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, 112 /* ERROR_DISK_FULL */},
    {ETIMEDOUT, kErrorTimeout},
};

// WinHTTP's numbers (12001-12185) have their texts in winhttp.dll.
constexpr uint32_t kFirstWinHttpError = 12000;
constexpr uint32_t kLastWinHttpError = 12200;

}  // namespace

std::span<const ErrnoEntry> SocketErrnoTable() {
  return kSocketErrors;
}

std::span<const ErrnoEntry> FileErrnoTable() {
  return kFileErrors;
}

uint32_t WinsockErrorFromGai(int gaiError) {
  // getaddrinfo answers Winsock numbers on Windows already.
  return static_cast<uint32_t>(gaiError);
}

std::string SystemMessageText(uint32_t code) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (code > kFirstWinHttpError && code < kLastWinHttpError) {
    source = GetModuleHandleW(L"winhttp.dll");
    if (!source) source = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    flags |= source ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  } else {
    flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  }
  // English first, as the texts of the other platforms are; the system's
  // own language when it has no English texts.
  LPWSTR text = nullptr;
  DWORD n = FormatMessageW(flags, source, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (n == 0) n = FormatMessageW(flags, source, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string result;
  if (n > 0 && text) result = win32::Narrow(std::wstring_view(text, n));
  LocalFree(text);
  // One line, without the trailing line end FormatMessage adds.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result.empty() ? KnownSystemMessageText(code) : result;
}

}  // namespace platform
