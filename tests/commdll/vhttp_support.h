// What the VHttp tests share: access to VHttp's private URL operations, an
// environment of temporary registry, settings and run directories with no
// proxy variables, a progress sink and a transport notice recorder that
// record, and helpers over the scripted servers.
#pragma once

#include <v2coms/vhttp.h>

#include "common/scoped_library_directories.h"

#include <platform/http_transport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Friend of VHttp: the private operations under test.
class VHttpTestPeer {
 public:
  static void Split(const CVString &url, CVString &host, CVString &path) {
    VHttp http(nullptr, nullptr);
    http.SplitFullUrlIntoParts(url, host, path);
  }
  static int ConvertToPercent(CVString &text) {
    return VHttp::ConvertUnderscoreEncodingToPercentEncoding(text);
  }
  static bool EncodePath(const CVString &host, HTTP_DOWNLOAD_PROTOCOLS protocol, CVString &path) {
    VHttp http(nullptr, nullptr);
    return http.EncodeUrlPathAndExtraInfo(host, protocol, path);
  }
};

namespace vhttp_test {

inline std::u16string W(const std::string &text) {
  return v2util::Widen(text);
}
inline std::string N(const CVString &text) {
  return v2util::Narrow(text.Str());
}
inline std::string Text(const ByteBuffer &buffer) {
  return std::string(reinterpret_cast<const char *>(buffer.Bytes().data()), buffer.Bytes().size());
}

// A test's own registry, settings file and run directory, and none of the
// machine's proxy or certificate variables.
class HttpTestEnvironment {
 public:
  HttpTestEnvironment() : m_places("v2coms-vhttp-") {
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE"}) {
      m_places.Environment().Unset(name);
    }
    WriteSettings("");
  }
  const std::string &Dir() const { return m_places.Root(); }
  test_support::ScopedEnvironment &Env() { return m_places.Environment(); }
  void WriteSettings(const std::string &text) {
    std::ofstream(m_places.SettingsFile(), std::ios::trunc) << text;
  }

 private:
  test_support::ScopedLibraryDirectories m_places;
};

// Records every percentage it gets.
class RecordingProgress : public VHttpProgressSink {
 public:
  void OnDownloadProgress(int32_t percent) override {
    std::lock_guard lock(m_mutex);
    m_vPercents.push_back(percent);
  }
  std::vector<int32_t> Percents() const {
    std::lock_guard lock(m_mutex);
    return m_vPercents;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<int32_t> m_vPercents;
};

// Records every status notice of the transport for one request (its
// context) and waits for the next of a kind.
class NoticeRecorder {
 public:
  struct Notice {
    uint32_t status;
    uint32_t length;
    uint32_t error;
    std::chrono::steady_clock::time_point when;
  };

  static void Callback(platform::HttpHandle, uintptr_t context, uint32_t status, void *info,
                       uint32_t infoLength) {
    if (context == 0) return;
    auto *self = reinterpret_cast<NoticeRecorder *>(context);
    Notice notice{status, infoLength, 0, std::chrono::steady_clock::now()};
    if (status == platform::kHttpStatusRequestError) {
      notice.error = static_cast<const platform::HttpAsyncResult *>(info)->error;
    }
    std::lock_guard lock(self->m_mutex);
    self->m_vNotices.push_back(notice);
    self->m_changed.notify_all();
  }

  // Waits for a notice with status after the first `from` notices.
  std::optional<Notice> WaitFor(uint32_t status, size_t &from, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (; from < m_vNotices.size(); ++from) {
        if (m_vNotices[from].status == status) return m_vNotices[from++];
        if (m_vNotices[from].status == platform::kHttpStatusRequestError) return m_vNotices[from++];
      }
      if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Notice> m_vNotices;
};

}  // namespace vhttp_test
