// registry_writer: a second (and third) process for the registry store's
// concurrency tests, using the same RegistryKey interface as the library.
//   registry_writer write KEY PREFIX COUNT [GO_FILE]
//     waits for GO_FILE (when given, up to 10 s) so writers start together,
//     then writes the REG_DWORD values PREFIX0..PREFIX<COUNT-1> = index,
//     opening the key for every value as the library's callers do.
//   registry_writer verify KEY PREFIX COUNT
//     exits 0 when every one of those values is present and right.
// Exit status 1 for a wrong or missing value, 2 for a registry exception,
// 3 for bad arguments. The hive is HKEY_CURRENT_USER in V2COMS_REGISTRY_DIR.
#include <v2util/registrykey.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

CVString Wide(const std::string &text) {
  return CVString(v2util::Widen(text));
}

bool WaitForGo(const std::string &path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int Write(const CVString &key, const std::string &prefix, int count) {
  for (int i = 0; i < count; ++i) {
    RegistryKey open;
    open.CreateRegistryKey(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS);
    open.SetLongValue(Wide(prefix + std::to_string(i)), i);
  }
  return 0;
}

int Verify(const CVString &key, const std::string &prefix, int count) {
  RegistryKey open;
  if (!open.OpenRegistryKey(HKEY_CURRENT_USER, key, KEY_READ)) return 1;
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    if (open.GetLongValue(Wide(prefix + std::to_string(i)), -1) != i) ++wrong;
  }
  if (wrong) std::fprintf(stderr, "registry_writer: %d of %d values wrong or missing\n", wrong, count);
  return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) return 3;
  const std::string mode = argv[1];
  const CVString key = Wide(argv[2]);
  const std::string prefix = argv[3];
  const int count = std::stoi(argv[4]);
  try {
    if (mode == "write") {
      if (argc > 5 && !WaitForGo(argv[5])) return 3;
      return Write(key, prefix, count);
    }
    if (mode == "verify") return Verify(key, prefix, count);
  } catch (const ExceptionRegistryRequest &e) {
    std::fprintf(stderr, "registry_writer: %s (%u)\n", e.what(), e.GetErrorCode());
    return 2;
  }
  return 3;
}
