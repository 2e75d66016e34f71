// A main() for a libFuzzer target outside the fuzz build: every file named
// on the command line (for a folder, every file in it, in name order) goes
// once to LLVMFuzzerTestOneInput, so a corpus replays as an ordinary test
// and, in the sanitizer build, under AddressSanitizer and UBSan. A crash or
// sanitizer report ends the program as it would end the fuzzer; the last
// "input:" line on standard output names the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined by the targets that need set-up before their first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

// The files of a folder in name order, or the path itself.
std::vector<std::filesystem::path> InputsOf(const std::filesystem::path &path) {
  std::vector<std::filesystem::path> inputs;
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) return {path};
  for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool ReadAll(const std::filesystem::path &path, std::vector<uint8_t> &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::filesystem::path &input : InputsOf(argv[i])) {
      std::vector<uint8_t> bytes;
      if (!ReadAll(input, bytes)) {
        std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
        return 1;
      }
      std::printf("input: %s (%zu bytes)\n", input.c_str(), bytes.size());
      std::fflush(stdout);
      // A buffer of exactly the input's size (never null, also for no
      // bytes), as libFuzzer gives, so a read past its end is caught.
      auto exact = std::make_unique<uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), exact.get());
      LLVMFuzzerTestOneInput(exact.get(), bytes.size());
      ++count;
    }
  }
  // A mistyped or emptied corpus must not pass as a replay.
  if (count == 0) {
    std::fprintf(stderr, "no inputs in the arguments\n");
    return 1;
  }
  std::printf("%zu inputs replayed\n", count);
  return 0;
}
