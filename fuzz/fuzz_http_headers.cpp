// libFuzzer target: arbitrary bytes as the lines of an HTTP response head
// (split after each LF, as libcurl's header callback hands them over) into
// HttpResponseHead, with the checks its users rely on: the head stays
// within its ceilings, a complete block starts with a status line, and the
// Content-Length answer is a plain number or none.
#include <platform/http_transport.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  platform::HttpResponseHead head;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const platform::HttpResponseHead::LineResult result = head.AddLine(input.substr(start, end - start));
    start = end;
    if (result == platform::HttpResponseHead::LineResult::TooLarge ||
        result == platform::HttpResponseHead::LineResult::Invalid) {
      break;
    }
    if (head.RawText().size() > platform::kHttpMaxHeadBytes + 2) std::abort();
    if (head.Blocks() > platform::HttpResponseHead::kMaxBlocks) std::abort();
    if (head.IsComplete()) {
      if (head.RawText().rfind("HTTP/", 0) != 0) std::abort();
      if (head.StatusCode() < 100 || head.StatusCode() > 999) std::abort();
      (void)head.IsFinal();
      (void)head.ContentLength();
      (void)head.FieldValue("Location");
      (void)head.FieldValue("Content-Length");
    }
  }
  return 0;
}
