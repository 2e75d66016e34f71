// The USB fixture tree for tests: V2COMS_USB_SYSFS pointed at
// tests/fixtures/usb/sysfs and V2COMS_USB_DEV at a temporary folder in
// which the test makes the usblp nodes it needs (regular files or FIFOs).
#pragma once

#include "common/fifo.h"
#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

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
      : m_sysfs("V2COMS_USB_SYSFS", sysfs), m_devices("V2COMS_USB_DEV", m_devicesDir.Path()) {}
  UsbFixture(const UsbFixture &) = delete;
  UsbFixture &operator=(const UsbFixture &) = delete;

  const std::string &DeviceFolder() const { return m_devicesDir.Path(); }
  std::string NodePath(const std::string &node) const { return m_devicesDir.Path() + "/" + node; }

  // An empty regular file as the node.
  void MakeFileNode(const std::string &node) const { std::ofstream(NodePath(node), std::ios::binary); }
  void MakeFileNodes(std::initializer_list<const char *> nodes) const {
    for (const char *node : nodes) MakeFileNode(node);
  }
  // A FIFO as the node; false when it cannot be made.
  bool MakeFifoNode(const std::string &node) const { return test_support::MakeFifo(NodePath(node)); }

  std::string ReadNode(const std::string &node) const {
    std::ifstream in(NodePath(node), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  test_support::TemporaryDirectory m_devicesDir{"v2usb-"};
  test_support::ScopedEnv m_sysfs;
  test_support::ScopedEnv m_devices;
};

}  // namespace usb_test
