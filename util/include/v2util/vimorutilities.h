// VimorUtilities: small text and path helpers shared by the libraries.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstddef>
#include <cstdint>

// Every function is thread-safe and returns its result by value.
class V2UTIL_API VimorUtilities {
 public:
  // Percent-encoding of text as URI data (RFC 3986): the text is taken as
  // UTF-8 and every byte other than the unreserved characters A-Z a-z 0-9
  // - . _ ~ becomes %XX with upper-case hexadecimal digits ("a b/é" gives
  // "a%20b%2F%C3%A9").
  static CVString EncodeURI(const CVString &text);

  // CVString::Format into a fixed buffer of capacity units: the text is
  // cut to capacity - 1 units and always NUL-terminated. True when the
  // whole text fitted; false when it was cut, or when buffer is null or
  // capacity 0 (nothing written).
  static bool SafeFormatString(char16_t *buffer, size_t capacity, const char16_t *format, ...);

  // A text for showing a Windows or Winsock error number to a person:
  // "<system text> (error <n>)", or "Error <n>" when the number has no text.
  static CVString FormatLastErrorDisplayString(uint32_t errorCode);

  // The absolute path of the loaded module (shared library or program)
  // that holds moduleAddress, any function or object of it; null stands
  // for the utility library itself. Empty when it cannot be found.
  static CVString getModulePath(const void *moduleAddress = nullptr);

  // The folder part of a path, with its final separator ('/' or '\'), so
  // that a file name can be appended: "/usr/lib/libx.so" gives
  // "/usr/lib/". Empty when the path has no separator.
  static CVString getPathFromFileName(const CVString &fileName);

  // A printer name made usable as one component of a registry key path:
  // every '\' (which would separate key names; network printers are named
  // "\\server\printer") becomes replacement, ',' when replacement is null
  // (",,server,printer", as the spooler keeps such names).
  static CVString ConvertPrinterNameToRegistryKey(const CVString &printerName, const char16_t *replacement);
};
