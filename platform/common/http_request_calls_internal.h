// What the HTTP calls on a request do the same on every backend, as
// templates over the backend's request type: it holds mutex, and under it
// bSendCalled, vBody, context, bHeadersNotified, head (the response head)
// and statistics. request is the object of the caller's handle, null when
// the handle was refused (the calling thread's error is set already).
#pragma once

#include <platform/http_transport.h>

#include "http_handle_table_internal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::http_detail {

// HttpSendRequest's first step: the body (bodyLength bytes, none without
// a body) copied into the request with the caller's context, once; false
// for a missing body or a request already sent.
template <typename Request>
bool StoreSendArguments(Request &request, const void *body, size_t bodyLength, uintptr_t context) {
  if (bodyLength > 0 && body == nullptr) return Fail(kHttpErrorInvalidParameter);
  std::lock_guard lock(request.mutex);
  if (request.bSendCalled) return Fail(kHttpErrorIncorrectHandleState);
  const auto *bytes = static_cast<const uint8_t *>(body);
  request.vBody.assign(bytes, bytes + bodyLength);
  request.context = context;
  request.bSendCalled = true;
  return true;
}

// HttpQueryHeaders and HttpQueryStatistics.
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
