// mutex_holder: takes a named mutex in a separate process for the
// cross-process tests.
//   mutex_holder NAME MARKER_FILE HOLD_MS
// waits up to 5 s for the mutex NAME (in V2COMS_RUN_DIR), creates
// MARKER_FILE once it holds it, keeps it HOLD_MS milliseconds, releases it
// and exits 0. Exit 2 when the mutex could not be taken, 3 on bad
// arguments.
#include <v2util/vmutex.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char **argv) {
  if (argc != 4) return 3;
  VMutex mutex(CVString(v2util::Widen(argv[1])));
  if (mutex.Wait(5000) != VMutex::kWaitObject0) return 2;
  { std::ofstream marker(argv[2]); }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[3])));
  mutex.Release();
  return 0;
}
