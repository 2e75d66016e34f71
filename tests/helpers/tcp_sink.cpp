// A printer's raw port for the tests: listens on ADDRESS:PORT and keeps
// the bytes of each connection in DIR/job-N.bin (N from 1), renamed into
// place when the sender has ended its stream, so a test that sees the file
// sees all of it. Prints "ready" once listening; ends on SIGTERM. With
// "stall" it accepts connections and never reads them: a printer that
// has stopped taking data.
//
//   tcp_sink ADDRESS PORT DIR [stall]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "stall")) {
    std::fprintf(stderr, "usage: tcp_sink ADDRESS PORT DIR [stall]\n");
    return 2;
  }
  const bool stall = argc == 5;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10)));
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
      bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    std::perror("tcp_sink: cannot listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (int job = 1; job < 1000; ++job) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return 1;
    if (stall) {
      // Keep it open, unread, until the sender gives up.
      char byte;
      while (recv(connection, &byte, 1, MSG_PEEK) > 0) pause();
      close(connection);
      continue;
    }
    const std::string final = std::string(argv[3]) + "/job-" + std::to_string(job) + ".bin";
    const std::string part = final + ".part";
    std::FILE *out = std::fopen(part.c_str(), "wb");
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      std::fwrite(buffer, 1, static_cast<size_t>(got), out);
    }
    std::fclose(out);
    close(connection);
    std::rename(part.c_str(), final.c_str());
  }
  return 0;
}
