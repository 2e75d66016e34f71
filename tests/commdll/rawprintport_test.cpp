// RawPrintPort against a listening socket of the test's own on loopback:
// refused connections, a whole job with its end of stream and the
// printer's answer, and the stop event ending a send to a printer that
// does not read.
#include <v2coms/rawprintport.h>

#include <v2util/vevent.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A listening TCP socket on 127.0.0.1 with a port the system chose.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(m_fd, 4) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~Listener() { Close(); }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  int Accept() const { return accept(m_fd, nullptr, nullptr); }
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

TEST(RawPrintPortTest, AClosedPortIsRefused) {
  Listener listener;
  const uint16_t port = listener.Port();
  ASSERT_NE(port, 0);
  listener.Close();
  RawPrintPort printer;
  EXPECT_EQ(printer.Connect(u"127.0.0.1", port, 2000), 10061u);
  EXPECT_FALSE(printer.IsConnected());
  EXPECT_EQ(printer.Connect(u"", port, 2000), 11001u);
}

TEST(RawPrintPortTest, AJobArrivesWholeAndThePrinterAnswers) {
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  std::string job(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread printerSide([&] {
    const int connection = listener.Accept();
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<size_t>(got));
    }
    // The end of the job came: answer, then close.
    (void)!write(connection, "@PJL OK\r\n", 9);
    close(connection);
  });

  RawPrintPort printer;
  ASSERT_EQ(printer.Connect(u"127.0.0.1", listener.Port(), 2000), 0u);
  size_t sent = 0;
  EXPECT_EQ(printer.Send(job.data(), job.size(), 10000, sent), 0u);
  EXPECT_EQ(sent, job.size());
  EXPECT_EQ(printer.EndJob(), 0u);
  std::string answer;
  bool ended = false;
  for (int i = 0; i < 50 && !ended; ++i) {
    char buffer[64];
    size_t got = 0;
    ASSERT_EQ(printer.Receive(buffer, sizeof buffer, 200, got, ended), 0u);
    answer.append(buffer, got);
  }
  printerSide.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(answer, "@PJL OK\r\n");
  EXPECT_TRUE(received == job) << "received " << received.size() << " of " << job.size() << " bytes";
}

TEST(RawPrintPortTest, TheStopEventEndsASendThePrinterDoesNotRead) {
  Listener listener;
  ASSERT_NE(listener.Port(), 0);
  VEvent stop;
  RawPrintPort printer(stop.Handle());
  ASSERT_EQ(printer.Connect(u"127.0.0.1", listener.Port(), 2000), 0u);
  const int connection = listener.Accept();  // accepted, never read
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Set();
  });
  const std::string job(64 * 1024 * 1024, 'x');
  size_t sent = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.Send(job.data(), job.size(), 60000, sent), RawPrintPort::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_LT(sent, job.size());
  stopper.join();
  close(connection);
}

}  // namespace
