// The HTTP transport's per-thread error, the same on every backend: set by
// the failing call, read with HttpGetLastError.
#include <platform/http_transport.h>

namespace platform {

namespace http_detail {

namespace {

thread_local uint32_t t_uLastError = 0;

}  // namespace

// Declared in http_handle_table_internal.h.
bool Fail(uint32_t error) {
  t_uLastError = error;
  return false;
}

HttpHandle FailHandle(uint32_t error) {
  t_uLastError = error;
  return kNullHttpHandle;
}

}  // namespace http_detail

uint32_t HttpGetLastError() {
  return http_detail::t_uLastError;
}

}  // namespace platform
