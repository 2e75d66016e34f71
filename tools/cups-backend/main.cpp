// v2coms, the CUPS backend over the v2coms library.
#include "backend_main.h"

int main(int argc, char **argv) {
  return cups_backend::RunBackend(argc, argv);
}
