// The user's locale as the environment names it.
#pragma once

#include <platform/export.h>

#include <string>

namespace platform {

// The locale name that governs messages: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, as it stands ("de_DE.UTF-8"); empty when none is
// set.
V2PLATFORM_API std::string MessagesLocaleName();

}  // namespace platform
