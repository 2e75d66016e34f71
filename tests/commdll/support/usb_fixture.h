// The USB fixture tree for tests: V2COMS_USB_SYSFS pointed at
// tests/fixtures/usb/sysfs and V2COMS_USB_DEV at a temporary folder in
// which the test makes the usblp nodes it needs (regular files or FIFOs).
#pragma once

#include "util/support/scoped_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace usb_test {

inline std::string FixtureSysfs() {
  return std::string(V2_SOURCE_DIR) + "/tests/fixtures/usb/sysfs";
}

class UsbFixture {
 public:
  // sysfs: the tree to enumerate (the fixture tree unless told).
  explicit UsbFixture(const std::string &sysfs = FixtureSysfs())
      : m_strDevices(MakeTemporaryFolder()),
        m_sysfs("V2COMS_USB_SYSFS", sysfs.c_str()),
        m_devices("V2COMS_USB_DEV", m_strDevices.c_str()) {}
  ~UsbFixture() {
    std::error_code ec;
    std::filesystem::remove_all(m_strDevices, ec);
  }
  UsbFixture(const UsbFixture &) = delete;
  UsbFixture &operator=(const UsbFixture &) = delete;

  const std::string &DeviceFolder() const { return m_strDevices; }
  std::string NodePath(const std::string &node) const { return m_strDevices + "/" + node; }

  // An empty regular file as the node.
  void MakeFileNode(const std::string &node) const { std::ofstream(NodePath(node), std::ios::binary); }
  void MakeFileNodes(std::initializer_list<const char *> nodes) const {
    for (const char *node : nodes) MakeFileNode(node);
  }
  // A FIFO as the node; false when it cannot be made.
  bool MakeFifoNode(const std::string &node) const { return mkfifo(NodePath(node).c_str(), 0600) == 0; }

  std::string ReadNode(const std::string &node) const {
    std::ifstream in(NodePath(node), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static std::string MakeTemporaryFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/v2usb-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
  }

  std::string m_strDevices;
  util_test::ScopedEnv m_sysfs;
  util_test::ScopedEnv m_devices;
};

}  // namespace usb_test
