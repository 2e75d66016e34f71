// What the VHttp tests share: access to VHttp's private URL operations, an
// environment of temporary registry, settings and run directories with no
// proxy variables, a progress sink that records, and helpers over the
// scripted servers.
#pragma once

#include <v2coms/vhttp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Sets or removes environment variables for the life of the object and
// puts the old values back afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto &[name, value] : m_saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string &name, const std::string &value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string &name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string &name) {
    if (m_saved.count(name)) return;
    const char *old = std::getenv(name.c_str());
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> m_saved;
};

// A test's own registry, settings file and run directory, and none of the
// machine's proxy or certificate variables.
class HttpTestEnvironment {
 public:
  HttpTestEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "v2coms-vhttp-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_strDir = pattern;
    m_env.Set("V2COMS_REGISTRY_DIR", m_strDir + "/registry");
    m_env.Set("V2COMS_RUN_DIR", m_strDir + "/run");
    m_env.Set("XDG_DATA_HOME", m_strDir + "/data");
    m_env.Set("V2COMS_SETTINGS", m_strDir + "/settings.conf");
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE"}) {
      m_env.Unset(name);
    }
    WriteSettings("");
  }
  ~HttpTestEnvironment() {
    std::error_code ignored;
    if (!m_strDir.empty()) std::filesystem::remove_all(m_strDir, ignored);
  }
  const std::string &Dir() const { return m_strDir; }
  ScopedEnvironment &Env() { return m_env; }
  void WriteSettings(const std::string &text) {
    std::ofstream(m_strDir + "/settings.conf", std::ios::trunc) << text;
  }

 private:
  std::string m_strDir;
  ScopedEnvironment m_env;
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

}  // namespace vhttp_test
