// Sequential SNMPv1 gets of sysObjectID.0 against one agent on loopback:
// the library's mediator with a single-get object, net-snmp's synchronous
// API, and a bare blocking UDP send/receive loop of the same 40-byte
// datagram (the floor the agent allows). Prints the three rates and the
// ratios ours/net-snmp and ours/floor. With --memory it instead walks the
// agent with 10,000 get-next exchanges and prints the resident size after
// 1,000 and after 10,000. bench/ratio_snmproundtrip.sh starts the agent.
//
//   V2COMS_BENCH_AGENT=127.0.3.N snmproundtrip_bench [--memory] [benchmark flags]
#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmpmediator.h>
#include <v2coms/snmputil.h>
#include <v2coms/snmpwrapper.h>

#include <platform/socket.h>

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kCommunity[] = "public";
constexpr char kSysObjectIdText[] = "1.3.6.1.2.1.1.2.0";
// Binary form of the same name for net-snmp, so that BM_NetSnmp parses no text. net-snmp counts a
// name in elements, not bytes, hence the sizeof division where it is used.
const oid kSysObjectId[] = {1, 3, 6, 1, 2, 1, 1, 2, 0};
constexpr int kAgentPort = 161;

// An unset variable and one set to nothing both lead to loopback.
std::string AgentAddress() {
  const char *address = std::getenv("V2COMS_BENCH_AGENT");
  return address && *address ? address : "127.0.0.1";
}

// The record starts out zeroed and the loop fills at most kSimpleOidChars - 1 characters, so the
// text stays terminated and a longer one is cut. The plain cast is enough for digits and dots.
SimpleOID Record(const char *oid) {
  SimpleOID record{};
  for (size_t i = 0; oid[i] && i + 1 < kSimpleOidChars; ++i) record.oid[i] = static_cast<char16_t>(oid[i]);
  return record;
}

// --- ours -----------------------------------------------------------------

void BM_Ours(benchmark::State &state) {
  const CVString agent = CVString::FromAnsi(AgentAddress());
  CSNMPMediator mediator;
  if (mediator.Initialize(CVString(u"0.0.0.0"), kAgentPort) != 0) {
    state.SkipWithError("cannot set up the mediator");
    return;
  }
  // record, list and request are declared in this order, so they are destroyed in reverse and the
  // addresses passed on stay valid for the whole loop.
  SimpleOID record = Record(kSysObjectIdText);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, kCommunity, "private");
  for (auto _ : state) {
    // Anything but an object identifier counts as a failure, an answer of another type included.
    if (mediator.Execute(agent, &request) != kAsnObjectId) {
      state.SkipWithError("a get failed");
      return;
    }
  }
  // This produces the items_per_second counter that RateReporter looks up. The early returns skip
  // it, so a failed benchmark has no rate.
  state.SetItemsProcessed(state.iterations());
}

// --- net-snmp ---------------------------------------------------------------

struct SessionRelease {
  void operator()(netsnmp_session *session) const { snmp_close(session); }
};
using SessionHolder = std::unique_ptr<netsnmp_session, SessionRelease>;
struct PduRelease {
  void operator()(netsnmp_pdu *pdu) const { snmp_free_pdu(pdu); }
};
using PduHolder = std::unique_ptr<netsnmp_pdu, PduRelease>;

// The benchmark library may call BM_NetSnmp several times while it looks for an iteration count,
// so the set-up is guarded. The options have to be set before init_snmp, which acts on them.
void InitNetSnmp() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("MIBS", "", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_snmp("v2coms-roundtrip-bench");
}

void BM_NetSnmp(benchmark::State &state) {
  InitNetSnmp();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = "udp:" + AgentAddress() + ":" + std::to_string(kAgentPort);
  settings.version = SNMP_VERSION_1;
  settings.community = reinterpret_cast<u_char *>(const_cast<char *>(kCommunity));
  settings.community_len = std::strlen(kCommunity);
  settings.peername = peer.data();
  settings.timeout = 2000000;  // the same 2 s as the mediator
  // Without retries a lost datagram shows up as a failed get instead of one slow get hidden in the
  // rate.
  settings.retries = 0;
  SessionHolder session(snmp_open(&settings));
  if (!session) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  for (auto _ : state) {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, kSysObjectId, sizeof(kSysObjectId) / sizeof(kSysObjectId[0]));
    netsnmp_pdu *reply = nullptr;
    const int status = snmp_synch_response(session.get(), pdu, &reply);  // frees pdu
    // The reply belongs to the caller. Taking it over before the checks frees it on the error
    // return too; a null reply is fine, as unique_ptr does not call its deleter then.
    PduHolder response(reply);
    // STAT_SUCCESS only says that a reply came; an error reported by the agent itself is in
    // errstat.
    if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
      state.SkipWithError("a net-snmp get failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// --- the floor: one datagram out, one in ------------------------------------

void BM_BareUdp(benchmark::State &state) {
  // Built once with the fixed request-id 1 and sent again in every iteration, so the loop holds no
  // encoding cost.
  uint8_t request[64];
  const int length = CSNMPWrapper::BuildGetRequest(request, sizeof(request), kCommunity, kSysObjectIdText, 1);
  CIPAddress agent(CVString::FromAnsi(AgentAddress()));
  agent.SetPortW(kAgentPort);
  platform::Socket socket;
  // The length follows from the encoding: 2 + 3 + 8 for the outer header, version and community, 2
  // + 3 + 3 + 3 for the PDU header and its three integers, 2 + 2 + 10 + 2 for the variable, 40 in
  // all.
  if (length != 40 || socket.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp) != 0) {
    state.SkipWithError("cannot set up the socket");
    return;
  }
  uint8_t answer[1472];
  for (auto _ : state) {
    const platform::SocketResult sent =
        socket.SendTo(request, static_cast<size_t>(length), 0, agent.GetSockAddr(),
                      static_cast<size_t>(agent.GetSizeOfSockAddr()));
    const platform::ReceiveResult got = socket.RecvFrom(answer, sizeof(answer));
    // Only the success of the two calls is checked. The answer is not decoded, so the rate stays
    // free of parsing cost.
    if (!sent.Ok() || !got.Ok()) {
      state.SkipWithError("send or receive failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall-clock time is used because a get is mostly waiting for the agent, which CPU time would
// leave out. main looks the rates up by these function names.
BENCHMARK(BM_Ours)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NetSnmp)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareUdp)->MinTime(1.0)->UseRealTime();

// Keeps each benchmark's rate (gets per second) besides the usual output:
// the median of repetitions when there are some, else the single run.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // With three repetitions, each single run overwrites the rate in turn, then the median replaces
  // it and sets the flag in m_medians. From then on single runs are ignored, so the result does
  // not depend on the order of the reports.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      // The bare function name, without the suffixes for minimum time and real time that the
      // printed name carries; main relies on that.
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median) {
        m_rates[name] = it->second.value;
        m_medians[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !m_medians[name]) {
        m_rates[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Gives 0 for a benchmark that was filtered out or failed, which main tests before it divides.
  double Rate(const std::string &name) const {
    const auto it = m_rates.find(name);
    return it == m_rates.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_rates;
  std::map<std::string, bool> m_medians;
};

// --- memory of a long walk ---------------------------------------------------

// VmRSS of this process in KiB, from the kernel's status file.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // 6 is the length of "VmRSS:". strtol skips the blanks and stops at the unit, so "VmRSS:
    // 5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int MeasureWalkMemory() {
  const CVString agent = CVString::FromAnsi(AgentAddress());
  CSNMPMediator mediator;
  if (mediator.Initialize(CVString(u"0.0.0.0"), kAgentPort) != 0) {
    std::fprintf(stderr, "cannot set up the mediator\n");
    return 1;
  }
  constexpr int kExchanges = 10000;
  constexpr const char *kRoot = "1.3.6.1.2.1";
  long afterFirstThousand = 0;
  int walks = 1;
  // The position of the walk. The loop itself writes it only to start over, so a step forward can
  // come only through the pointer given to list.
  SimpleOID row = Record(kRoot);
  for (int i = 1; i <= kExchanges; ++i) {
    // A new request object and list per exchange, as a caller's walk does.
    CSimpleOIDList list(0);
    list.AddItem(&row);
    CSimpleGetNextSNMP request(nullptr, &list, kCommunity, "private");
    const int result = mediator.Execute(agent, &request);
    SVError error{};
    CErrorMap::GetInstance()->GetErrorObj(error);
    // A positive result counts as success whatever the error map holds, so both conditions are
    // needed to detect the end of a walk.
    if (result <= 0 && error.code != 0) {
      // Past the last variable (noSuchName): start the walk again.
      if (error.code != static_cast<uint32_t>(V2Error::SnmpParse)) {
        // Other errors stop the measurement; restarting on them would count a silent agent as many
        // finished walks.
        std::fprintf(stderr, "exchange %d failed with %u\n", i, error.code);
        return 1;
      }
      row = Record(kRoot);
      ++walks;
    }
    if (i == 1000) afterFirstThousand = ResidentKiB();
  }
  const long afterAll = ResidentKiB();
  std::printf("get-next exchanges: %d (%d walks of %s)\n", kExchanges, walks, kRoot);
  // The growth covers the last 9,000 exchanges, with set-up already in the first reading. A growth
  // of 90 KiB would be about 10 bytes per exchange.
  std::printf("resident size after 1,000: %ld KiB, after 10,000: %ld KiB, growth %ld KiB\n",
              afterFirstThousand, afterAll, afterAll - afterFirstThousand);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Checked before benchmark::Initialize, since the benchmark library does not know this flag and
  // would report it. The other arguments have no effect in this mode.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory") == 0) return MeasureWalkMemory();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.Rate("BM_Ours");
  const double netSnmp = reporter.Rate("BM_NetSnmp");
  const double floor = reporter.Rate("BM_BareUdp");
  std::printf("\nagent %s: ours %.0f gets/s, net-snmp %.0f gets/s, bare UDP floor %.0f gets/s\n",
              AgentAddress().c_str(), ours, netSnmp, floor);
  // With a filter that leaves out BM_NetSnmp or BM_BareUdp a divisor is 0, and the ratio line is
  // left out.
  if (netSnmp > 0 && floor > 0) {
    std::printf("ratio ours/net-snmp %.3f (target >= 1.0), ours/floor %.3f (target >= 0.95)\n",
                ours / netSnmp, ours / floor);
  }
  return 0;
}
