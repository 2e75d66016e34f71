// Printing to a network printer's raw port, as CUPS's socket backend does:
// connect (retrying while the printer refuses or cannot be reached), stream
// the job, pass what the printer sends back to CUPS, end the stream and
// wait for the printer to close; status and the side channel alongside.
#include "print_job.h"

#include "device_identity.h"
#include "side_channel.h"
#include "status_monitor.h"

#include <v2coms/rawprintport.h>

#include <cups/sidechannel.h>

#include <chrono>
#include <memory>
#include <vector>

namespace cups_backend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunkBytes = 64 * 1024;
// How long one connection attempt waits for the printer to accept.
constexpr uint32_t kConnectTimeoutMs = 30000;
// A printer that takes no data for this long is given up (busy printers
// pause, but not for minutes).
constexpr uint32_t kStallMs = 300000;
// After the job: how long the printer may take to close its side.
constexpr uint32_t kEndWaitMs = 60000;
// The waits between attempts: 5 s, growing by 5 s to 30 s, as CUPS does.
constexpr int kFirstRetrySeconds = 5;
constexpr int kMaxRetrySeconds = 30;

// Winsock numbers of a printer that is there but not taking jobs, or not
// reachable now; any of them is worth another attempt.
bool IsWorthRetrying(uint32_t error) {
  switch (error) {
    case 10061:  // refused: busy with another job, or not listening yet
    case 10060:  // timed out
    case 10064:  // host down
    case 10065:  // host unreachable
    case 10051:  // network unreachable
    case 10050:  // network down
    case 10054:  // reset
    case 10053:  // aborted
    case 10057:  // not connected
      return true;
    default:
      return false;
  }
}

const char *ReasonText(uint32_t error) {
  switch (error) {
    case 10061:
      return "The printer refused the connection; it may be busy.";
    case 10060:
      return "The printer did not answer.";
    case 10064:
    case 10065:
      return "The printer is not reachable; it may be off or not exist.";
    case 10051:
    case 10050:
      return "The network to the printer is down.";
    case 11001:
      return "The printer's host name does not resolve.";
    default:
      return "Unable to connect to the printer.";
  }
}

// Passes what the printer sent back to CUPS (the filters read it); without
// a back channel it is read and dropped.
void RelayBackChannel(RawPrintPort &port, bool backChannel, uint32_t waitMs, bool &ended) {
  char buffer[4096];
  size_t received = 0;
  ended = false;
  for (;;) {
    if (port.Receive(buffer, sizeof buffer, waitMs, received, ended) != 0) {
      ended = true;  // a reset: nothing more will come
      return;
    }
    if (received == 0) return;
    if (backChannel) cupsBackChannelWrite(buffer, received, 1.0);
    waitMs = 0;
  }
}

// Connects, retrying as long as contimeout allows: 0, or the exit code.
int ConnectWithRetry(const DeviceUri &uri, RawPrintPort &port, CancelOnTerminate &cancel, BackendLog &log) {
  const CVString host = CVString::FromAnsi(uri.strHost);
  const Clock::time_point start = Clock::now();
  int delay = kFirstRetrySeconds;
  log.Write("STATE: +connecting-to-device\n");
  log.Message("INFO", "Connecting to printer.");
  for (;;) {
    const uint32_t error = port.Connect(host, uri.nPort, kConnectTimeoutMs);
    if (error == 0) break;
    if (cancel.Cancelled()) return kBackendOk;
    if (error == 11001) {
      log.Message("ERROR", std::string(ReasonText(error)) + " (" + uri.strHost + ")");
      log.Write("STATE: -connecting-to-device\n");
      return kBackendRetry;
    }
    if (!IsWorthRetrying(error)) {
      log.Message("ERROR", "Unable to connect to the printer (error " + std::to_string(error) + ").");
      log.Write("STATE: -connecting-to-device\n");
      return kBackendRetry;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    if (waited + delay > uri.nContimeoutSeconds) {
      log.Message("ERROR", "The printer is not responding; the job is kept for a later attempt.");
      log.Write("STATE: -connecting-to-device\n");
      return kBackendRetry;
    }
    log.Message("INFO",
                std::string(ReasonText(error)) + " Trying again in " + std::to_string(delay) + " seconds.");
    if (cancel.StopEvent().Wait(static_cast<unsigned>(delay) * 1000)) return kBackendOk;
    delay = std::min(delay + 5, kMaxRetrySeconds);
  }
  log.Write("STATE: -connecting-to-device\n");
  log.Message("INFO", "Connected to printer.");
  return -1;
}

// Streams the job: 0 when done, or the exit code.
int SendJob(JobInput &input, RawPrintPort &port, bool backChannel, CancelOnTerminate &cancel, BackendLog &log,
            uint64_t &total) {
  std::vector<char> chunk(kChunkBytes);
  for (int copy = 0; copy < input.nCopies; ++copy) {
    if (copy > 0) {
      if (!input.bRewindable) break;
      std::rewind(input.pInput);
      log.Message("INFO", "Sending copy " + std::to_string(copy + 1) + ".");
    }
    for (;;) {
      const size_t got = std::fread(chunk.data(), 1, chunk.size(), input.pInput);
      if (got > 0) {
        size_t sent = 0;
        const uint32_t error = port.Send(chunk.data(), got, kStallMs, sent);
        total += sent;
        if (error == RawPrintPort::kStopped || cancel.Cancelled()) return kBackendOk;
        if (error != 0) {
          log.Message("ERROR", "The printer stopped taking the job (error " + std::to_string(error) +
                                   "); the job is kept for a later attempt.");
          return kBackendRetry;
        }
        bool ended = false;
        RelayBackChannel(port, backChannel, 0, ended);
      }
      if (got < chunk.size()) {
        if (std::ferror(input.pInput)) {
          log.Message("ERROR", "Unable to read the print data.");
          return kBackendFailed;
        }
        break;
      }
    }
  }
  return -1;
}

}  // namespace

int PrintToNetwork(const DeviceUri &uri, JobInput &input, const BackendSettings &settings,
                   const HostChannels &channels, CancelOnTerminate &cancel, BackendLog &log) {
  StatusMonitor monitor(uri.strHost, settings.strCommunity, log, cancel.StopHandle());
  const std::string address = uri.strHost;
  const std::string community = settings.strCommunity;
  std::unique_ptr<SideChannelResponder> sideChannel;
  if (channels.bSideChannel) {
    sideChannel = std::make_unique<SideChannelResponder>(SideChannelAnswers(
        address, community, [address, community] { return NetworkDeviceId(address, community); }, &monitor,
        cancel.StopHandle()));
  }

  RawPrintPort port(cancel.StopHandle());
  const int connected = ConnectWithRetry(uri, port, cancel, log);
  if (connected >= 0) return connected;
  monitor.Start();

  uint64_t total = 0;
  const int sent = SendJob(input, port, channels.bBackChannel, cancel, log, total);
  if (cancel.Cancelled()) {
    log.Message("INFO", "The job was cancelled; " + std::to_string(total) + " bytes were sent.");
    monitor.Stop();
    return kBackendOk;
  }
  if (sent >= 0) {
    monitor.Stop();
    return sent;
  }

  // The end of the job: the printer reads the end of the stream, finishes
  // and closes its side; meanwhile what it sends back still goes to CUPS.
  log.Message("INFO",
              "Print file sent, " + std::to_string(total) + " bytes; waiting for the printer to finish.");
  if (port.EndJob() == 0 && uri.bWaitEof) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kEndWaitMs);
    bool ended = false;
    while (!ended && !cancel.Cancelled() && Clock::now() < deadline)
      RelayBackChannel(port, channels.bBackChannel, 500, ended);
  }
  port.Close();
  monitor.Stop();
  monitor.FinalPoll();
  log.Message("INFO", "Ready to print.");
  return kBackendOk;
}

}  // namespace cups_backend
