// A private CUPS scheduler for the tests: cupsd in the foreground with its
// own server root, listening only on a Unix-domain socket in a temporary
// directory (no TCP port, no browsing), with the queues the test names
// written into its printers.conf before it starts. Clients reach it by
// CUPS_SERVER=<SocketPath()>. Stopped by the fixture.
#pragma once

#include "peer_process.h"

#include <string>
#include <vector>

namespace peers {

struct CupsQueue {
  std::string name;
  std::string deviceUri;
};

class CupsdFixture {
 public:
  explicit CupsdFixture(std::vector<CupsQueue> queues);
  ~CupsdFixture();
  CupsdFixture(const CupsdFixture &) = delete;
  CupsdFixture &operator=(const CupsdFixture &) = delete;

  // Writes the configuration, starts cupsd and waits (up to 10 s) until
  // its socket answers lpstat. False with Error() when it does not.
  bool Start();
  void Stop();

  const std::string &SocketPath() const { return m_strSocket; }
  const std::string &Error() const { return m_strError; }
  // Adds a queue to the running scheduler with lpadmin (-v URI -E).
  bool AddQueueWithLpadmin(const CupsQueue &queue);

 private:
  std::vector<CupsQueue> m_vQueues;
  TempDir m_dir;
  ChildProcess m_child;
  std::string m_strSocket;
  std::string m_strError;
};

}  // namespace peers
