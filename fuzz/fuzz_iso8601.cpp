// Fuzz target: UtcTime::SetWithIso8601String on arbitrary text, taken both
// as 8-bit ANSI text and as UTF-16LE units. Every accepted text must give a
// moment whose written form reads back to the same moment.
#include <v2util/utctime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(const CVString &text) {
  for (bool assumeUtc : {true, false}) {
    UtcTime time(0);
    if (!time.SetWithIso8601String(text, assumeUtc)) {
      if (time.GetSecondsSinceEpoch() != 0) std::abort();  // a refusal must not change the time
      continue;
    }
    if (time.GetSecondsSinceEpoch() < UtcTime::kMinSeconds ||
        time.GetSecondsSinceEpoch() > UtcTime::kMaxSeconds) {
      std::abort();
    }
    UtcTime back(1);
    if (!back.SetWithIso8601String(time.GetAsIso8601String(), true) || !(back == time)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  Check(CVString::FromAnsi(bytes));
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  Check(CVString(units));
  return 0;
}
