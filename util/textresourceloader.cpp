// TextResourceLoader: the English texts of the driver's resources and the
// interface language from the user's locale.
#include <v2util/textresourceloader.h>

#include <platform/locale.h>

#include <string>

namespace {

// Looks up fixed English texts by id and turns the user's locale name into a language tag. The
// texts sit in a constant table searched from the front, and an unknown id gives an empty string.
// A locale name loses its codeset and modifier, has its language and region checked, and becomes
// en-US if they do not fit.
struct TextResource {
  uint32_t id;
  const char16_t *text;
};

// The texts shown by the cloud sign-in. 2565 is a format: its one %s
// takes the title 1021.
constexpr TextResource kTexts[] = {
    {kIdsEmailPlaceHolder, u"Enter your e-mail address"},
    {kIdsCloudAlertTitle, u"Vimor Cloud Printing"},
    {kIdsEmailLabel, u"E-mail address"},
    {kIdsEmailGroup, u"Sign in with the e-mail address of your cloud printing account."},
    {kIdsUnusableReply, u"The reply from %s could not be understood. Please try again later."},
};

constexpr char16_t kDefaultLanguage[] = u"en-US";

// ASCII only: the answer must not depend on the process's locale.
bool IsAsciiLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsAsciiDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Empty text passes, so callers test the length as well.
bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char ch : text) {
    if (!test(ch)) return false;
  }
  return true;
}

char Lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
}
char Upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
}

}  // namespace

CVString TextResourceLoader::LoadStringW(uint32_t id) {
  for (const auto &resource : kTexts) {
    if (resource.id == id) return CVString(resource.text);
  }
  return CVString();
}

CVString TextResourceLoader::GetCurrentUserUILanguage() {
  return LanguageTagFromLocale(platform::MessagesLocaleName());
}

// For example, de_at.UTF-8@euro becomes de-AT and de stays de. The names C and POSIX, with one and
// five letters, give the default.
CVString TextResourceLoader::LanguageTagFromLocale(std::string_view locale) {
  // language[_REGION][.codeset][@modifier]
  const size_t end = locale.find_first_of(".@");
  // Without a '.' or '@', end is npos and substr keeps the whole name; the language below relies
  // on the same rule.
  const std::string_view name = locale.substr(0, end);
  const size_t separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  const std::string_view region =
      separator == std::string_view::npos ? std::string_view() : name.substr(separator + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, IsAsciiLetter))
    return CVString(kDefaultLanguage);
  const bool bLetterRegion = region.size() == 2 && AllOf(region, IsAsciiLetter);
  // Three digits are a numeric area code, as in es_419, which becomes es-419.
  const bool bDigitRegion = region.size() == 3 && AllOf(region, IsAsciiDigit);
  // Once there is a separator a valid region must follow, so "en_" gives the default and not "en".
  if (separator != std::string_view::npos && !bLetterRegion && !bDigitRegion)
    return CVString(kDefaultLanguage);
  std::string tag;
  for (char ch : language) tag.push_back(Lower(ch));
  if (!region.empty()) {
    tag.push_back('-');
    for (char ch : region) tag.push_back(Upper(ch));
  }
  return CVString::FromAnsi(tag);
}
