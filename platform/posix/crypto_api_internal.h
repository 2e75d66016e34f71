// Filling the libcrypto table from a given library, for the process's copy
// and for tests. Internal to the POSIX backend.
#pragma once

#include "shared_library.h"

#include <platform/crypto_api.h>
#include <platform/export.h>

namespace platform {

// Opens libraryName into library and fills api with every function of the
// table. False when the library cannot be opened or lacks one of them: api
// is then all null and library.Error() says what failed.
V2PLATFORM_API bool LoadCryptoApi(const char *libraryName, SharedLibrary &library, CryptoApi &api);

}  // namespace platform
