// The fuzz runner's self-test: a target that overflows a signed integer on
// its first input, which only UndefinedBehaviorSanitizer reports. It is
// built with recovery allowed, so it is the runner's own settings that must
// make the report fatal: scripts/test.sh checks that scripts/run_fuzz.sh
// fails on it and names undefined behaviour as the cause.
#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

volatile int g_nLargest = INT_MAX;
volatile int g_nSum = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Read through volatile, so the compiler cannot fold the overflow away.
  const int step = 1 + (size > 0 ? data[0] % 2 : 0);
  g_nSum = g_nLargest + step;
  return 0;
}
