// Reading the printer's side of a FIFO node of the USB fixture (the tests
// of the Linux usblp backend).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace usb_test {

// Reads the FIFO descriptor reader (opened O_NONBLOCK) to its end: until
// the writer has hung up, or nothing came for 5 s; then closes it. Before
// a writer has come, poll reports nothing; after it has gone, the hang-up.
inline std::string ReadFifoToEnd(int reader) {
  std::string got;
  char buffer[65536];
  for (;;) {
    pollfd item{reader, POLLIN, 0};
    if (poll(&item, 1, 5000) <= 0) break;
    const ssize_t count = read(reader, buffer, sizeof buffer);
    if (count < 0 && errno == EAGAIN) continue;
    if (count <= 0) break;
    got.append(buffer, static_cast<size_t>(count));
  }
  close(reader);
  return got;
}

}  // namespace usb_test
