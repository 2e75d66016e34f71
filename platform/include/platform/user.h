// The name of the user the process runs as (what GetUserNameW tells on
// Windows).
#pragma once

#include <platform/export.h>

#include <optional>
#include <string>

namespace platform {

// The login name of the effective user (the password database entry of
// geteuid()), as the database holds it (UTF-8 in practice); nothing when
// the user has no entry or the look-up fails. Thread-safe.
V2PLATFORM_API std::optional<std::string> CurrentUserName();

}  // namespace platform
