// Module paths through dladdr.
#include <platform/module.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace platform {

namespace {

// An address inside this library, for ModulePathOf(nullptr).
void Anchor() {}

}  // namespace

std::string ModulePathOf(const void *address) {
  if (!address) address = reinterpret_cast<const void *>(&Anchor);
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
  // The loader keeps the name the file was loaded by, which may be
  // relative; answer with the absolute path.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace platform
