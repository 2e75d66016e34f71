// What the discovery tests' callback saw: completions, found devices and
// walk-up requests, with waits for them.
#pragma once

#include <v2coms/devicediscovery.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace discovery_test {

// Engine threads write here through Callback while the test thread waits and reads, so the
// counters and the report list share one mutex, and each Callback ends by waking the waiters. The
// readers return copies, which stay valid while further calls arrive. The engine holds only a raw
// context pointer, so a Recorder has to outlive the engine using it.
class Recorder {
 public:
  struct Report {
    DeviceDiscovery::DiscoveryCallbackType eType;
    PrintingDevice device;
  };

  // The engine's callback; context is a Recorder. Releases every record.
  static void Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *context) {
    auto &self = *static_cast<Recorder *>(context);
    {
      std::lock_guard<std::mutex> lock(self.m_mutex);
      ++self.m_nCalls;
      if (type == DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) {
        ++self.m_nCompletions;
        // A record that comes with a completion is only counted here and never enters m_vReports,
        // so Found() is not raised by it.
        if (device != nullptr) ++self.m_nCompletionsWithDevice;
      } else if (device != nullptr) {
        // The record is copied because the original is released below, before a test looks at the
        // report.
        self.m_vReports.push_back({type, *device});
      }
    }
    DeviceDiscovery::ReleaseObject(device);
    self.m_changed.notify_all();
  }

  bool WaitForCompletions(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts are totals since construction and are tested before sleeping: an earlier completion
    // satisfies the wait at once, and a second run has to wait for 2.
    return m_changed.wait_for(lock, timeout, [&] { return m_nCompletions >= count; });
  }
  bool WaitForReports(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_vReports.size() >= count; });
  }

  int Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCalls;
  }
  int Completions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCompletions;
  }
  int CompletionsWithDevice() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCompletionsWithDevice;
  }
  size_t Found() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vReports.size();
  }
  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vReports;
  }
  std::vector<std::string> Addresses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const Report &report : m_vReports) out.push_back(report.device.m_strIPAddress.GetAsMultiByte());
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_nCalls = 0;
  int m_nCompletions = 0;
  int m_nCompletionsWithDevice = 0;
  std::vector<Report> m_vReports;
};

}  // namespace discovery_test
