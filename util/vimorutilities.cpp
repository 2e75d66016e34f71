// VimorUtilities: URI encoding, bounded formatting, error texts, module
// and folder paths, printer names as registry key components.
#include <v2util/vimorutilities.h>

#include <platform/errno_map.h>
#include <platform/module.h>

#include <cstdarg>
#include <string>

namespace {

// Takes single bytes of the UTF-8 form, so each byte of a non-ASCII character fails the test and
// gets escaped.
bool IsUnreserved(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
         ch == '.' || ch == '_' || ch == '~';
}

}  // namespace

// Meant for one component rather than a whole address, since '/', ':' and '?' are escaped too. A
// space becomes %20, and U+00E9, bytes C3 A9 in UTF-8, becomes %C3%A9.
CVString VimorUtilities::EncodeURI(const CVString &text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::string bytes = text.GetAsMultiByte(kCodePageUtf8);
  std::u16string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could give a negative index
    // into kHex.
    const auto ch = static_cast<unsigned char>(c);
    if (IsUnreserved(ch)) {
      out.push_back(ch);
    } else {
      out.push_back(u'%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 0x0F]);
    }
  }
  return CVString(std::move(out));
}

// True means the whole formatted text reached the buffer; a shortened copy gives false.
bool VimorUtilities::SafeFormatString(char16_t *buffer, size_t capacity, const char16_t *format, ...) {
  if (!buffer || capacity == 0) return false;
  CVString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  const size_t copied = v2util::CopyToField(buffer, capacity, text.Str());
  return copied == text.Str().size();
}

CVString VimorUtilities::FormatLastErrorDisplayString(uint32_t errorCode) {
  const std::string message = platform::SystemMessageText(errorCode);
  // Codes without a system text still yield a message that carries the number.
  if (message.empty()) return CVString::Formatted(u"Error %u", errorCode);
  return CVString::Formatted(u"%hs (error %u)", message.c_str(), errorCode);
}

CVString VimorUtilities::getModulePath(const void *moduleAddress) {
  return CVString::FromAnsi(platform::ModulePathOf(moduleAddress));
}

CVString VimorUtilities::getPathFromFileName(const CVString &fileName) {
  const size_t at = fileName.Str().find_last_of(u"/\\");
  if (at == std::u16string::npos) return CVString();
  // The separator stays on the result: "a/b.txt" has it at index 1, so Left(2) gives "a/".
  return fileName.Left(static_cast<int>(at + 1));
}

CVString VimorUtilities::ConvertPrinterNameToRegistryKey(const CVString &printerName,
                                                         const char16_t *replacement) {
  // Null selects a comma, so "\\srv\p" becomes ",,srv,p"; an empty replacement drops the
  // backslashes.
  const std::u16string_view with = replacement ? std::u16string_view(replacement) : std::u16string_view(u",");
  std::u16string out;
  out.reserve(printerName.Str().size());
  for (char16_t ch : printerName.Str()) {
    if (ch == u'\\') {
      out.append(with);
    } else {
      out.push_back(ch);
    }
  }
  return CVString(std::move(out));
}
