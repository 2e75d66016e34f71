// v2coms: the command-line face of the v2comsZY library.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0)) {
    std::printf("v2coms %s\n", V2COMS_VERSION);
    return 0;
  }
  std::fprintf(stderr, "usage: v2coms --version\n");
  return 2;
}
