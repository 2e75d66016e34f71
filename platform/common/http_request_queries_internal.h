// HttpQueryHeaders and HttpQueryStatistics, the same on every backend, as
// templates over the backend's request type: it holds mutex, and under it
// bHeadersNotified, head (the response head) and statistics. request is
// the object of the caller's handle, null when the handle was refused
// (the calling thread's error is set already).
#pragma once

#include <platform/http_transport.h>

#include "http_handle_table_internal.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::http_detail {

template <typename Request>
bool QueryHeaderNumber(const std::shared_ptr<Request> &request, uint32_t infoLevel, uint32_t &number) {
  if (!request) return false;
  std::lock_guard lock(request->mutex);
  if (!request->bHeadersNotified) return Fail(kHttpErrorIncorrectHandleState);
  switch (infoLevel) {
    case kHttpQueryStatusCode | kHttpQueryFlagNumber:
      number = request->head.StatusCode();
      return true;
    case kHttpQueryContentLength | kHttpQueryFlagNumber: {
      const std::optional<uint64_t> length = request->head.ContentLength();
      if (!length || *length > 0xFFFFFFFFu) return Fail(kHttpErrorHeaderNotFound);
      number = static_cast<uint32_t>(*length);
      return true;
    }
    default:
      return Fail(kHttpErrorInvalidParameter);
  }
}

template <typename Request>
bool QueryHeaderText(const std::shared_ptr<Request> &request, uint32_t infoLevel, std::string &text) {
  if (!request) return false;
  std::lock_guard lock(request->mutex);
  if (!request->bHeadersNotified) return Fail(kHttpErrorIncorrectHandleState);
  if (infoLevel != kHttpQueryRawHeadersCrlf) return Fail(kHttpErrorInvalidParameter);
  text = request->head.RawText();
  return true;
}

template <typename Request>
bool QueryStatistics(const std::shared_ptr<Request> &request, HttpRequestStatistics &statistics) {
  if (!request) return false;
  std::lock_guard lock(request->mutex);
  statistics = request->statistics;
  return true;
}

}  // namespace platform::http_detail
