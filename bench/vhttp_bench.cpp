// Download throughput of VHttp against a server on loopback (started by
// bench/ratio_http.sh, which compares with the curl program), and the
// memory a download to a file takes.
//
// Environment: V2_BENCH_HTTP_HOST (the server's address, required),
// V2_BENCH_HTTP_PATH (default large.bin), V2_BENCH_HTTP_COUNT (downloads
// per benchmark, default 20). HTTPS trusts the CA named by the setting
// http.ca_bundle (V2COMS_SETTINGS).
//
//   vhttp_bench [benchmark flags]   the throughput benchmarks
//   vhttp_bench --memory FILE       one download to FILE; prints the peak
//                                   resident memory before and after
#include <v2coms/vhttp.h>
#include <v2util/registrykey.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string Env(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return value && *value ? value : fallback;
}

CVString Host() {
  return CVString::FromAnsi(Env("V2_BENCH_HTTP_HOST", ""));
}
CVString Path() {
  return CVString::FromAnsi(Env("V2_BENCH_HTTP_PATH", "large.bin"));
}
int Count() {
  return std::atoi(Env("V2_BENCH_HTTP_COUNT", "20").c_str());
}

void RememberProtocol(HTTP_DOWNLOAD_PROTOCOLS protocol) {
  RegistryKey key;
  key.CreateRegistryKey(HKEY_CURRENT_USER,
                        User::GetUserBasePathFromRegistry(true) + CVString(u"HTTP_DOWNLOAD_PROTOCOLS"));
  key.SetLongValue(Host(), protocol);
}

// One download before the timed ones, so that a short run does not time
// the process's first connection, TLS set-up and heap growth.
void WarmUp(HTTP_DOWNLOAD_PROTOCOLS protocol) {
  VHttp http(nullptr, 60000, nullptr);
  ByteBuffer body;
  http.DownloadHttpContent(Host(), Path(), body, true, nullptr, nullptr, protocol);
}

// Into memory, as the library's callers receive a body.
void BM_VHttpDownload(benchmark::State &state, HTTP_DOWNLOAD_PROTOCOLS protocol) {
  WarmUp(protocol);
  VHttp http(nullptr, 60000, nullptr);
  int64_t bytes = 0;
  for (auto _ : state) {
    ByteBuffer body;
    if (http.DownloadHttpContent(Host(), Path(), body, true, nullptr, nullptr, protocol) != HTTP_REQ_OK) {
      state.SkipWithError("download failed");
      return;
    }
    bytes += body.getDword();
    benchmark::DoNotOptimize(body.getLpbyte());
  }
  state.SetBytesProcessed(bytes);
}

// Into one buffer that every download reuses (emptied, its memory kept):
// the engine's own cost without the growth of a fresh buffer.
void BM_VHttpDownloadReusedBuffer(benchmark::State &state, HTTP_DOWNLOAD_PROTOCOLS protocol) {
  WarmUp(protocol);
  VHttp http(nullptr, 60000, nullptr);
  ByteBuffer body;
  int64_t bytes = 0;
  for (auto _ : state) {
    body.Empty();
    if (http.DownloadHttpContent(Host(), Path(), body, true, nullptr, nullptr, protocol) != HTTP_REQ_OK) {
      state.SkipWithError("download failed");
      return;
    }
    bytes += body.getDword();
  }
  state.SetBytesProcessed(bytes);
}

// Into a file, through the full-URL operation and the remembered protocol.
void BM_VHttpDownloadToFile(benchmark::State &state, HTTP_DOWNLOAD_PROTOCOLS protocol) {
  WarmUp(protocol);
  RememberProtocol(protocol);
  const CVString file = CVString::FromAnsi(Env("V2_BENCH_HTTP_FILE", "/tmp/v2coms-vhttp-bench.bin"));
  const CVString url = Host() + CVString(u"/") + Path();
  VHttp http(nullptr, 60000, nullptr);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!http.DownloadHttpContentToFileUsingFullURL(url, file, true, nullptr, nullptr, protocol)) {
      state.SkipWithError("download failed");
      return;
    }
    state.PauseTiming();
    std::ifstream in(v2util::Narrow(file.Str()), std::ios::binary | std::ios::ate);
    bytes += static_cast<int64_t>(in.tellg());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}

// VmHWM and VmRSS of this process in KiB.
long StatusKiB(const char *field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

int MeasureMemory(const char *file) {
  VHttp http(nullptr, 60000, nullptr);
  // Warm up on a small download so that libraries and TLS are loaded.
  ByteBuffer warm;
  http.DownloadHttpContent(Host(), u"small.bin", warm, true, nullptr, nullptr, PROTOCOL_HTTP);
  RememberProtocol(PROTOCOL_HTTP);
  const long before = StatusKiB("VmHWM:");
  const bool ok = http.DownloadHttpContentToFileUsingFullURL(
      Host() + CVString(u"/") + Path(), CVString::FromAnsi(file), true, nullptr, nullptr, PROTOCOL_HTTP);
  const long after = StatusKiB("VmHWM:");
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const long long size = in ? static_cast<long long>(in.tellg()) : -1;
  std::printf("memory: ok=%d body=%lld KiB peak_before=%ld KiB peak_after=%ld KiB growth=%ld KiB\n",
              ok ? 1 : 0, size / 1024, before, after, after - before);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (Host().IsEmpty()) {
    std::fprintf(stderr, "vhttp_bench: set V2_BENCH_HTTP_HOST (bench/ratio_http.sh does)\n");
    return 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return MeasureMemory(argv[2]);
  const int count = Count();
  const struct {
    const char *name;
    void (*function)(benchmark::State &, HTTP_DOWNLOAD_PROTOCOLS);
    HTTP_DOWNLOAD_PROTOCOLS protocol;
  } benchmarks[] = {{"VHttpDownload/http", BM_VHttpDownload, PROTOCOL_HTTP},
                    {"VHttpDownload/https", BM_VHttpDownload, PROTOCOL_HTTPS},
                    {"VHttpDownloadReusedBuffer/http", BM_VHttpDownloadReusedBuffer, PROTOCOL_HTTP},
                    {"VHttpDownloadReusedBuffer/https", BM_VHttpDownloadReusedBuffer, PROTOCOL_HTTPS},
                    {"VHttpDownloadToFile/http", BM_VHttpDownloadToFile, PROTOCOL_HTTP},
                    {"VHttpDownloadToFile/https", BM_VHttpDownloadToFile, PROTOCOL_HTTPS}};
  for (const auto &b : benchmarks) {
    benchmark::RegisterBenchmark(b.name, b.function, b.protocol)->Iterations(count)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
