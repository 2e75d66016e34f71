// discovery_agent: a light SNMPv1 agent for the discovery namespace tests
// and the discovery benchmark. Serves one .snmprec printer data file on UDP
// port 161 until SIGTERM or SIGINT.
//
//   discovery_agent --file PATH [--bind ADDRESS] [--community TEXT]
//                   [--spoof-request-id] [--garbage] [--oversized] [--wrong-variable]
//                   [--log]
//
// --bind defaults to 0.0.0.0, so the agent hears directed broadcasts too and
// answers them from its own address. --log prints one line per request
// ("request from=ADDRESS"), flushed at once.
#include "../netns/support/discovery_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
  g_stop = 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: discovery_agent --file PATH [--bind ADDRESS] [--community TEXT] [--spoof-request-id]\n"
               "                       [--garbage] [--oversized] [--wrong-variable] [--log]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string file;
  std::string bindAddress = "0.0.0.0";
  bool log = false;
  discovery_agent::Behaviour behaviour;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else if (arg == "--bind" && i + 1 < argc) {
      bindAddress = argv[++i];
    } else if (arg == "--community" && i + 1 < argc) {
      behaviour.community = argv[++i];
    } else if (arg == "--spoof-request-id") {
      behaviour.bSpoofRequestId = true;
    } else if (arg == "--garbage") {
      behaviour.bGarbage = true;
    } else if (arg == "--oversized") {
      behaviour.bOversized = true;
    } else if (arg == "--wrong-variable") {
      behaviour.bWrongVariable = true;
    } else if (arg == "--log") {
      log = true;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  discovery_agent::Mib mib;
  if (!mib.LoadFile(file)) {
    std::fprintf(stderr, "discovery_agent: cannot read %s\n", file.c_str());
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(161);
  if (fd < 0 || inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "discovery_agent: cannot bind %s:161: %s\n", bindAddress.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  uint8_t buffer[4096];
  while (!g_stop) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 200) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (got <= 0) continue;
    if (log) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      std::printf("request from=%s\n", text);
      std::fflush(stdout);
    }
    const auto answer = discovery_agent::Answer(mib, behaviour, buffer, static_cast<size_t>(got));
    if (answer)
      sendto(fd, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
  }
  close(fd);
  return 0;
}
