// discovery_probe: drives the discovery engine inside whatever network
// namespace it was started in, for the namespace tests, and prints what the
// callback saw as "key=value" lines.
//
//   discovery_probe run [--types 4,3,...] [--network ADDRESS/MASK]... [--walkup]
//                       [--community TEXT] [--pdl N] [--shutdown-after-ms N]
//                       [--stop-walkup-after-ms N] [--restart-walkup-after-ms N]
//                       [--duration-ms N] [--until-complete] [--extend]
//                       [--diagnostics] [--model-oid SYSOBJECTID]...
//     Prints "found=ADDRESS type=N model=M location=L uri=U ms=T",
//     "walkup=ADDRESS ms=T", "complete=1 ms=T" as they come ("late=1" is
//     added to anything after ShutDown returned), then "completions=N",
//     "found_count=N", "walkup_count=N", "late_count=N".
//     --until-complete ends 300 ms after the first completion (or at
//     --duration-ms, default 20000). --extend calls ExtendSearchAutomatically
//     (the networks of the printer queues' printers) in place of
//     DiscoverLocalDevices and prints "extend=1" or "extend=0".
//
//   discovery_probe send-walkup --bind ADDRESS --to ADDRESS --hex BYTES [--wait-ms N]
//     Sends one datagram from ADDRESS:1204 to ADDRESS:1204 and prints the
//     answer as "answer=HEX" (or "answer=none" after the wait).
#include <v2coms/devicediscovery.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Written once in Run before the engine exists, so callbacks can read it without the lock.
Clock::time_point g_start;
// Guards the counters below and keeps the lines printed by Callback and Observer from mixing.
std::mutex g_mutex;
// Atomic because Run sets it without holding g_mutex while callbacks may be reading it.
std::atomic<bool> g_bShutDown{false};
int g_nCompletions = 0;
int g_nFound = 0;
int g_nWalkup = 0;
int g_nLate = 0;

// Milliseconds since g_start on the steady clock, so a change of the system time cannot distort
// the intervals.
long Ms() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

// Counts and prints one event under g_mutex, so counters and output agree when callbacks overlap.
// Lateness is sampled once, which keeps the counter and the "late=1" mark consistent. The device
// is handed back at the end, so nothing here may keep its pointer.
void Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const bool late = g_bShutDown.load();
  if (late) ++g_nLate;
  const char *lateText = late ? " late=1" : "";
  if (type == DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) {
    ++g_nCompletions;
    // The "device=1" mark appears only if a completion carries a device, which makes such a case
    // visible to the reader of the output.
    std::printf("complete=1 ms=%ld%s%s\n", Ms(), device ? " device=1" : "", lateText);
  } else if (device != nullptr) {
    const std::string address = device->m_strIPAddress.GetAsMultiByte();
    if (type == DeviceDiscovery::CALLBACK_WALKUP_REQUEST) {
      ++g_nWalkup;
      std::printf("walkup=%s type=%d model=%s ms=%ld%s\n", address.c_str(), device->m_eDiscoveryType,
                  device->m_strModel.GetAsMultiByte().c_str(), Ms(), lateText);
    } else {
      ++g_nFound;
      std::printf("found=%s type=%d model=%s location=%s uri=%s ms=%ld%s\n", address.c_str(),
                  device->m_eDiscoveryType, device->m_strModel.GetAsMultiByte().c_str(),
                  device->m_strLocation.GetAsMultiByte().c_str(), device->m_strUri.GetAsMultiByte().c_str(),
                  Ms(), lateText);
    }
  }
  // Output to a pipe is block buffered, so without the flush a test reading along would see events
  // late.
  std::fflush(stdout);
  DeviceDiscovery::ReleaseObject(device);
}

// The engine's diagnostic observer: one "dropped=" line per diagnostic.
void Observer(const DeviceDiscovery::Diagnostic &diagnostic, void *) {
  // Taken for the same reason as in Callback: a diagnostic must not land in the middle of an event
  // line.
  std::lock_guard<std::mutex> lock(g_mutex);
  // A blank address is printed as "-", so that the key still has a value to parse.
  std::printf("dropped=%s reason=%d type=%d detail=%s\n",
              diagnostic.strAddress.IsBlank() ? "-" : diagnostic.strAddress.GetAsMultiByte().c_str(),
              static_cast<int>(diagnostic.eReason), diagnostic.eType,
              diagnostic.strDetail.GetAsMultiByte().c_str());
  std::fflush(stdout);
}

// Text that does not start with a number gives 0, with no error reported.
long Number(const char *text) {
  return std::strtol(text, nullptr, 10);
}

// Parses the options, drives one engine through its life and prints the totals. Bad arguments
// return 2 before any engine is created; otherwise the result is 0, whatever was found, and the
// caller judges by the output.
int Run(int argc, char **argv) {
  std::vector<PrintingDevice::DiscoveryTypes> types;
  std::vector<std::pair<std::string, std::string>> networks;
  bool walkup = false;
  bool untilComplete = false;
  bool extend = false;
  bool diagnostics = false;
  ModelsToDiscover models;
  std::string community;
  long pdl = PrintingDevice::PDL_ANY;
  // -1 means that the action was not asked for. The loop below tests for >= 0, so a delay of 0 is
  // valid and acts on the first pass.
  long shutdownAfter = -1, stopWalkupAfter = -1, restartWalkupAfter = -1, duration = 20000;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option at the end without its value matches no branch and is reported as unknown.
    const bool hasValue = i + 1 < argc;
    if (arg == "--types" && hasValue) {
      const std::string list = argv[++i];
      size_t start = 0;
      while (start < list.size()) {
        // Without a further comma find gives npos, and min turns that into the end of the list.
        // For "4,3" the items end at 1 and 3, and start then becomes 4, which ends the loop.
        const size_t comma = std::min(list.find(',', start), list.size());
        types.push_back(
            static_cast<PrintingDevice::DiscoveryTypes>(Number(list.substr(start, comma - start).c_str())));
        start = comma + 1;
      }
    } else if (arg == "--network" && hasValue) {
      const std::string text = argv[++i];
      const size_t slash = text.find('/');
      if (slash == std::string::npos) return 2;
      // Stored as address then mask, both still text.
      networks.emplace_back(text.substr(0, slash), text.substr(slash + 1));
    } else if (arg == "--walkup") {
      walkup = true;
    } else if (arg == "--until-complete") {
      untilComplete = true;
    } else if (arg == "--extend") {
      extend = true;
    } else if (arg == "--diagnostics") {
      diagnostics = true;
    } else if (arg == "--model-oid" && hasValue) {
      _ModelToDiscover model;
      model.m_strModelName = u"model of the filter";
      model.m_strSysObjectID = CVString::FromAnsi(argv[++i]);
      models.AddModelIfUnique(model);
    } else if (arg == "--community" && hasValue) {
      community = argv[++i];
    } else if (arg == "--pdl" && hasValue) {
      pdl = Number(argv[++i]);
    } else if (arg == "--shutdown-after-ms" && hasValue) {
      shutdownAfter = Number(argv[++i]);
    } else if (arg == "--stop-walkup-after-ms" && hasValue) {
      stopWalkupAfter = Number(argv[++i]);
    } else if (arg == "--restart-walkup-after-ms" && hasValue) {
      restartWalkupAfter = Number(argv[++i]);
    } else if (arg == "--duration-ms" && hasValue) {
      duration = Number(argv[++i]);
    } else {
      std::fprintf(stderr, "discovery_probe run: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  // Must precede the engine, whose callbacks call Ms().
  g_start = Clock::now();
  {
    // The block ends the engine's life before the totals are printed, so events delivered during
    // destruction are still counted.
    DeviceDiscovery engine;
    engine.Initialize(nullptr, Callback, types, models, CVString::FromAnsi(community),
                      static_cast<PrintingDevice::PDLs>(pdl));
    // Attached before any listening or searching starts, so that early diagnostics are not missed.
    if (diagnostics) engine.SetDiagnosticObserver(Observer, nullptr);
    if (walkup) engine.StartListeningForWalkup();
    if (extend) {
      const bool learnt = engine.ExtendSearchAutomatically();
      std::printf("extend=%d ms=%ld\n", learnt ? 1 : 0, Ms());
    } else {
      engine.DiscoverLocalDevices();
    }
    for (const auto &[address, mask] : networks) {
      // The engine takes the mask first, the reverse of the order in the pair.
      engine.ExtendSearchToNetwork(CVString::FromAnsi(mask), CVString::FromAnsi(address));
    }
    std::printf("started ms=%ld\n", Ms());
    std::fflush(stdout);
    long completeAt = -1;
    // Requested actions happen on the first pass at or after their time, so they can be some 10 ms
    // late. A shutdown does not end the loop: the probe keeps waiting so that callbacks arriving
    // afterwards can be caught.
    while (Ms() < duration) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const long now = Ms();
      if (shutdownAfter >= 0 && now >= shutdownAfter && !g_bShutDown) {
        engine.ShutDown();
        // Set only after ShutDown returns. Callbacks delivered while it is still working are
        // legitimate and must not count as late; the flag also keeps this branch from running
        // twice.
        g_bShutDown = true;
        std::printf("shutdown ms=%ld\n", Ms());
        std::fflush(stdout);
      }
      if (stopWalkupAfter >= 0 && now >= stopWalkupAfter) {
        engine.StopListeningForWalkup();
        std::printf("walkup_stopped ms=%ld\n", Ms());
        std::fflush(stdout);
        // Back to -1, so the stop happens once and does not undo a later restart.
        stopWalkupAfter = -1;
      }
      if (restartWalkupAfter >= 0 && now >= restartWalkupAfter) {
        engine.StartListeningForWalkup();
        std::printf("walkup_restarted ms=%ld\n", Ms());
        std::fflush(stdout);
        // Disarmed in the same way, or listening would be started again on each pass.
        restartWalkupAfter = -1;
      }
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Records when the loop noticed the first completion, not when it happened. Later
        // completions leave the time alone, so they cannot prolong the wait.
        if (g_nCompletions > 0 && completeAt < 0) completeAt = now;
      }
      // With a completion noticed at 1200 ms, the loop ends on the first pass at 1500 ms or later.
      // The pause leaves time for a second completion or a straggling device to show up in the
      // counts.
      if (untilComplete && completeAt >= 0 && now - completeAt >= 300) break;
    }
    // Read while the engine still exists; a thread count above zero here means that work was still
    // going on when the loop ended.
    std::printf("running=%u ms=%ld\n", engine.GetProgress().nThreadsRunning, Ms());
    std::fflush(stdout);
    // The destructor stops and joins everything; nothing may arrive late.
    g_bShutDown = true;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  std::printf("completions=%d\nfound_count=%d\nwalkup_count=%d\nlate_count=%d\nended ms=%ld\n",
              g_nCompletions, g_nFound, g_nWalkup, g_nLate, Ms());
  return 0;
}

// Appends one byte for two digits, so "04a5" adds 0x04 and 0xa5. An odd length is refused before
// anything is appended, and empty text succeeds without adding a byte.
bool FromHex(const std::string &hex, std::string &bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  return true;
}

// Sends one datagram and waits for at most one answer. Returns 2 for bad arguments and 1 when
// binding or sending fails.
int SendWalkup(int argc, char **argv) {
  std::string bindAddress, to, hex;
  long waitMs = 1000;
  // Options come strictly in pairs of name and value, hence the step of 2; the bound keeps argv[i
  // + 1] inside the array.
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--bind") {
      bindAddress = argv[i + 1];
    } else if (arg == "--to") {
      to = argv[i + 1];
    } else if (arg == "--hex") {
      hex = argv[i + 1];
    } else if (arg == "--wait-ms") {
      waitMs = Number(argv[i + 1]);
    } else {
      return 2;
    }
  }
  std::string bytes;
  if (bindAddress.empty() || to.empty() || !FromHex(hex, bytes)) return 2;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The source port is fixed as well, so an answer sent to port 1204 reaches this socket.
  local.sin_port = htons(1204);
  inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr);
  // The descriptor is tested first, so bind is not tried on a failed socket, and errno still
  // describes the call that failed.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    std::printf("error=bind %s\n", std::strerror(errno));
    return 1;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(1204);
  inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
  if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&remote), sizeof remote) < 0) {
    std::printf("error=send %s\n", std::strerror(errno));
    return 1;
  }
  pollfd entry{fd, POLLIN, 0};
  // A timeout is a normal outcome that tests may expect, so it exits with 0 and is told apart by
  // the printed text.
  if (poll(&entry, 1, static_cast<int>(waitMs)) <= 0) {
    std::printf("answer=none\n");
    return 0;
  }
  uint8_t buffer[2048];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t got =
      recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
  char sender[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
  std::string text;
  for (ssize_t i = 0; i < got; ++i) {
    // Room for two hex digits and the terminating NUL. The buffer is unsigned, so 0xa5 prints as
    // "a5" without sign extension.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", buffer[i]);
    text += two;
  }
  // The port is converted from network byte order, so the reader can check that the answer came
  // from the expected port.
  std::printf("answer=%s\nfrom=%s:%u\n", text.c_str(), sender, ntohs(from.sin_port));
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Both modes receive only what follows the mode word, so their loops start at index 0. Their
  // return value becomes the exit status.
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "send-walkup") == 0) return SendWalkup(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: discovery_probe run ... | send-walkup ...\n");
  return 2;
}
