// TextResourceLoader: the driver's user-visible texts by resource number,
// and the user's interface language.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>
#include <string_view>

// Resource numbers of the texts the library shows.
inline constexpr uint32_t kIdsEmailPlaceHolder = 771;  // hint in the empty e-mail field
inline constexpr uint32_t kIdsCloudAlertTitle = 1021;  // title of cloud alerts and forms
inline constexpr uint32_t kIdsEmailLabel = 1231;       // label of the e-mail field
inline constexpr uint32_t kIdsEmailGroup = 1399;       // description of the e-mail form
inline constexpr uint32_t kIdsUnusableReply = 2565;    // format: %s takes the service name (1021)

class V2UTIL_API TextResourceLoader {
 public:
  // The English text of resource id; empty for a number without a text.
  // The returned text is a copy. Thread-safe.
  static CVString LoadStringW(uint32_t id);

  // The user's interface language as a language tag ("en-US", "de-DE",
  // "fr"), from the messages locale of the environment (LC_ALL, then
  // LC_MESSAGES, then LANG). "C", "POSIX", an unset or unreadable locale
  // give "en-US".
  static CVString GetCurrentUserUILanguage();

  // The tag of one locale name: "de_DE.UTF-8@euro" gives "de-DE", "pt_BR"
  // "pt-BR", "fr" "fr"; "C", "POSIX", "C.UTF-8", "" and names that are not
  // language[_REGION] with a 2-3 letter language and a 2 letter or 3 digit
  // region give "en-US".
  static CVString LanguageTagFromLocale(std::string_view locale);
};
