// RawPrintPort against a listening socket of the test's own on loopback:
// refused connections, a whole job with its end of stream and the
// printer's answer, and the stop event ending a send to a printer that
// does not read.
#include <v2coms/rawprintport.h>

#include <v2util/vevent.h>

#include <gtest/gtest.h>

#include "common/loopback_stream.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

using test_support::LoopbackListener;
using test_support::LoopbackStream;

// Plays the printer through a LoopbackListener whose port RawPrintPort connects to. Work on the
// printer's side runs in a second thread wherever a send has to be drained while it is still going
// on. Send reports its progress through its last argument, so the tests check both the code and
// the byte count. Calls that succeed return 0.
TEST(RawPrintPortTest, AClosedPortIsRefused) {
  LoopbackListener listener;
  const uint16_t port = listener.Port();
  ASSERT_NE(port, 0);
  listener.Close();
  RawPrintPort printer;
  EXPECT_EQ(printer.Connect(u"127.0.0.1", port, 2000), 10061u);
  EXPECT_FALSE(printer.IsConnected());
  EXPECT_EQ(printer.Connect(u"", port, 2000), 11001u);
}

TEST(RawPrintPortTest, AJobArrivesWholeAndThePrinterAnswers) {
  LoopbackListener listener;
  ASSERT_NE(listener.Port(), 0);
  std::string job(3 * 1024 * 1024, '\0');
  // Since 7 is odd, the pattern repeats only after 256 bytes (byte 37 is 259, cut to 3), so lost
  // or swapped data shows up in the comparison.
  for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread printerSide([&] {
    LoopbackStream connection = listener.Accept();
    char buffer[65536];
    for (;;) {
      const int64_t got = connection.Receive(buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<size_t>(got));
    }
    // The end of the job came: answer, then close.
    (void)connection.SendAll("@PJL OK\r\n", 9);
    connection.Close();
  });

  RawPrintPort printer;
  ASSERT_EQ(printer.Connect(u"127.0.0.1", listener.Port(), 2000), 0u);
  size_t sent = 0;
  EXPECT_EQ(printer.Send(job.data(), job.size(), 10000, sent), 0u);
  EXPECT_EQ(sent, job.size());
  // The reading thread leaves its loop when the stream ends, so without this call it would send no
  // answer. The receiving direction has to stay open for that answer.
  EXPECT_EQ(printer.EndJob(), 0u);
  std::string answer;
  bool ended = false;
  // The bound of 50 calls turns a missing end of stream into a failed check instead of an endless
  // loop.
  for (int i = 0; i < 50 && !ended; ++i) {
    char buffer[64];
    size_t got = 0;
    ASSERT_EQ(printer.Receive(buffer, sizeof buffer, 200, got, ended), 0u);
    answer.append(buffer, got);
  }
  // The other thread writes received, so it must have finished before the comparison.
  printerSide.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(answer, "@PJL OK\r\n");
  EXPECT_TRUE(received == job) << "received " << received.size() << " of " << job.size() << " bytes";
}

TEST(RawPrintPortTest, TheStopEventEndsASendThePrinterDoesNotRead) {
  LoopbackListener listener;
  ASSERT_NE(listener.Port(), 0);
  VEvent stop;
  RawPrintPort printer(stop.Handle());
  ASSERT_EQ(printer.Connect(u"127.0.0.1", listener.Port(), 2000), 0u);
  LoopbackStream connection = listener.Accept();  // accepted, never read
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.Set();
  });
  // Far more than the connection can buffer, so the send stalls with part of the job unsent.
  const std::string job(64 * 1024 * 1024, 'x');
  size_t sent = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.Send(job.data(), job.size(), 60000, sent), RawPrintPort::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_LT(sent, job.size());
  stopper.join();
  connection.Close();
}

}  // namespace
