// The SNMPv1 codec against net-snmp's libsnmp on the same messages: building
// a one-variable GetRequest, and reading the variable of a sysObjectID
// GetResponse. bench/ratio_snmpcodec.sh prints the ratios. Supplementary
// runs give net-snmp the same start (dotted text) and end (dotted text) as
// the codec's callers have.
#include <v2coms/snmpwrapper.h>

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr char kCommunity[] = "public";
constexpr char kSysObjectIdText[] = "1.3.6.1.2.1.1.2.0";
const oid kSysObjectId[] = {1, 3, 6, 1, 2, 1, 1, 2, 0};
constexpr int32_t kRequestId = 0x1EC4863E;
constexpr int kBufferSize = 1734;

// An agent's answer to a get of sysObjectID (1.3.6.1.4.1.8072.3.2.10), as
// snmpd sent it (fuzz/corpus/snmp_response_* holds answers of its kind).
const uint8_t kResponse[] = {0x30, 0x33, 0x02, 0x01, 0x00, 0x04, 0x06, 0x70, 0x75, 0x62, 0x6C,
                             0x69, 0x63, 0xA2, 0x26, 0x02, 0x04, 0x1E, 0xC4, 0x86, 0x3E, 0x02,
                             0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x18, 0x30, 0x16, 0x06, 0x08,
                             0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00, 0x06, 0x0A, 0x2B,
                             0x06, 0x01, 0x04, 0x01, 0xBF, 0x08, 0x03, 0x02, 0x0A};

struct PduRelease {
  void operator()(netsnmp_pdu *pdu) const { snmp_free_pdu(pdu); }
};
using PduHolder = std::unique_ptr<netsnmp_pdu, PduRelease>;

struct FreeRelease {
  void operator()(u_char *p) const { std::free(p); }
};

// net-snmp's library state, set up once: no configuration files, no MIBs,
// no persistent state, and a v1 session record for building.
netsnmp_session *NetSnmpSession() {
  static netsnmp_session session;
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, NETSNMP_OID_OUTPUT_NUMERIC);
    init_snmp("v2coms-bench");
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(kCommunity));
    session.community_len = std::strlen(kCommunity);
  });
  return &session;
}

// One net-snmp GetRequest: create the PDU, add the NULL variable, encode,
// free. Returns the message length (the bytes end at buffer + size).
size_t NetSnmpBuild(u_char **buffer, size_t *size, const oid *name, size_t nameLength) {
  PduHolder pdu(snmp_pdu_create(SNMP_MSG_GET));
  pdu->version = SNMP_VERSION_1;  // snmp_send would take it from the session
  pdu->reqid = kRequestId;
  snmp_add_null_var(pdu.get(), name, nameLength);
  size_t used = 0;
  if (snmp_build(buffer, size, &used, NetSnmpSession(), pdu.get()) != 0) return 0;
  return used;
}

void BM_BuildGetRequest_Ours(benchmark::State &state) {
  uint8_t buffer[kBufferSize];
  for (auto _ : state) {
    const int n =
        CSNMPWrapper::BuildGetRequest(buffer, kBufferSize, kCommunity, kSysObjectIdText, kRequestId);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildGetRequest_Ours);

void BM_BuildGetRequest_NetSnmp(benchmark::State &state) {
  size_t size = kBufferSize;
  std::unique_ptr<u_char, FreeRelease> buffer(static_cast<u_char *>(std::malloc(size)));
  for (auto _ : state) {
    u_char *raw = buffer.release();
    const size_t n = NetSnmpBuild(&raw, &size, kSysObjectId, OID_LENGTH(kSysObjectId));  // may reallocate
    buffer.reset(raw);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildGetRequest_NetSnmp);

// The same, starting like ours from the dotted text (snmp_parse_oid).
void BM_BuildGetRequest_NetSnmpFromText(benchmark::State &state) {
  NetSnmpSession();
  size_t size = kBufferSize;
  std::unique_ptr<u_char, FreeRelease> buffer(static_cast<u_char *>(std::malloc(size)));
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLength = MAX_OID_LEN;
    snmp_parse_oid(kSysObjectIdText, name, &nameLength);
    u_char *raw = buffer.release();
    const size_t n = NetSnmpBuild(&raw, &size, name, nameLength);
    buffer.reset(raw);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildGetRequest_NetSnmpFromText);

// What a get caller reads: the request-id, the name as text, and the value.
void BM_ParseGetResponse_Ours(benchmark::State &state) {
  char name[512];
  char value[1024];
  for (auto _ : state) {
    int32_t requestId = 0;
    const int tag =
        CSNMPWrapper::ResponseType(kResponse, sizeof(kResponse), 0, &requestId, name, sizeof(name));
    const int n = CSNMPWrapper::ResponseData(kResponse, sizeof(kResponse), 0, value, sizeof(value));
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParseGetResponse_Ours);

// net-snmp decodes the whole message into a PDU with its variable list
// (names and values as binary OID arrays, no text).
void BM_ParseGetResponse_NetSnmp(benchmark::State &state) {
  netsnmp_session *session = NetSnmpSession();
  std::vector<u_char> data(kResponse, kResponse + sizeof(kResponse));
  for (auto _ : state) {
    PduHolder pdu(static_cast<netsnmp_pdu *>(std::calloc(1, sizeof(netsnmp_pdu))));
    const int rc = snmp_parse(nullptr, session, pdu.get(), data.data(), data.size());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(pdu->variables);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParseGetResponse_NetSnmp);

// The same, ending like ours with the name and the value as dotted text
// (snprint_objid, numeric output).
void BM_ParseGetResponse_NetSnmpText(benchmark::State &state) {
  netsnmp_session *session = NetSnmpSession();
  std::vector<u_char> data(kResponse, kResponse + sizeof(kResponse));
  char name[512];
  char value[1024];
  for (auto _ : state) {
    PduHolder pdu(static_cast<netsnmp_pdu *>(std::calloc(1, sizeof(netsnmp_pdu))));
    const int rc = snmp_parse(nullptr, session, pdu.get(), data.data(), data.size());
    const netsnmp_variable_list *variable = pdu->variables;
    if (rc == 0 && variable) {
      snprint_objid(name, sizeof(name), variable->name, variable->name_length);
      snprint_objid(value, sizeof(value), variable->val.objid, variable->val_len / sizeof(oid));
    }
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParseGetResponse_NetSnmpText);

// Both libraries must agree on the bytes before their speed means anything.
bool SameResults() {
  uint8_t ours[kBufferSize];
  const int n = CSNMPWrapper::BuildGetRequest(ours, kBufferSize, kCommunity, kSysObjectIdText, kRequestId);
  size_t size = kBufferSize;
  std::unique_ptr<u_char, FreeRelease> theirs(static_cast<u_char *>(std::malloc(size)));
  u_char *raw = theirs.release();
  const size_t used = NetSnmpBuild(&raw, &size, kSysObjectId, OID_LENGTH(kSysObjectId));
  theirs.reset(raw);
  const bool buildsAgree =
      n > 0 && used == static_cast<size_t>(n) && std::memcmp(ours, theirs.get() + size - used, used) == 0;

  std::vector<u_char> data(kResponse, kResponse + sizeof(kResponse));
  PduHolder pdu(static_cast<netsnmp_pdu *>(std::calloc(1, sizeof(netsnmp_pdu))));
  const int rc = snmp_parse(nullptr, NetSnmpSession(), pdu.get(), data.data(), data.size());
  char value[64];
  const int chars = CSNMPWrapper::ResponseData(kResponse, sizeof(kResponse), 0, value, sizeof(value));
  char theirText[64] = "";
  if (rc == 0 && pdu->variables) {
    snprint_objid(theirText, sizeof(theirText), pdu->variables->val.objid,
                  pdu->variables->val_len / sizeof(oid));
  }
  const bool parsesAgree = rc == 0 && pdu->variables && pdu->variables->type == ASN_OBJECT_ID &&
                           pdu->reqid == kRequestId && chars == 23 &&
                           std::strcmp(value, "1.3.6.1.4.1.8072.3.2.10") == 0 &&
                           std::strcmp(theirText, ".1.3.6.1.4.1.8072.3.2.10") == 0;
  if (!buildsAgree || !parsesAgree) {
    std::fprintf(stderr, "codec and net-snmp disagree: build %d, parse %d\n", buildsAgree, parsesAgree);
  }
  return buildsAgree && parsesAgree;
}

}  // namespace

int main(int argc, char **argv) {
  if (!SameResults()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
