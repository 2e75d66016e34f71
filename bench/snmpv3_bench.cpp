// Sequential SNMPv3 authPriv (SHA, DES) gets of sysObjectID.0 from one
// agent: through CSNMPTransaction (a session per exchange, the machine-wide
// mutex, the version cache), through the bare adapter CVmrSNMPV3, and
// through net-snmp's own synchronous API with one long-lived session.
//
// The agent address comes from V2COMS_BENCH_AGENT; the credentials from the
// settings file (V2COMS_SETTINGS). bench/ratio_snmpv3.sh sets both up.
#include <v2coms/snmptransaction.h>
#include <v2coms/vmrsnmpv3.h>

#include <platform/settings.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/library/snmp_parse_args.h>

namespace {

constexpr char16_t kOid[] = u"1.3.6.1.2.1.1.2.0";

std::string Agent() {
  const char *agent = std::getenv("V2COMS_BENCH_AGENT");
  return agent ? agent : "";
}

SimpleOID Record() {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, kOid);
  return record;
}

void BM_Transaction(benchmark::State &state) {
  const CVString device = CVString::FromAnsi(Agent());
  CSNMPTransaction transaction;
  SimpleOID record = Record();
  // The first exchange sets up the adapter (key derivation) and learns the
  // engine: not part of the steady state.
  if (transaction.ExecuteOneOID(device, &record, SNMP_VERSION_3_SHA) != CSNMPTransaction::kSnmpSuccess) {
    state.SkipWithError("the agent did not answer");
    return;
  }
  for (auto _ : state) {
    record = Record();
    if (transaction.ExecuteOneOID(device, &record, SNMP_VERSION_3_SHA) != CSNMPTransaction::kSnmpSuccess) {
      state.SkipWithError("an exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Adapter(benchmark::State &state) {
  const CVString device = CVString::FromAnsi(Agent());
  CVmrSNMPV3 adapter;
  SimpleOID record = Record();
  if (!adapter.initialize(SNMP_VERSION_3_SHA) || !adapter.getOneOID(device, &record)) {
    state.SkipWithError("the agent did not answer");
    return;
  }
  for (auto _ : state) {
    record = Record();
    if (!adapter.getOneOID(device, &record)) {
      state.SkipWithError("an exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// net-snmp on its own: the same security settings, one session for all
// gets.
void BM_NetSnmpOneSession(benchmark::State &state) {
  {
    // Starts net-snmp the way the library does (no configuration or MIB
    // files), so both sides run on the same set-up.
    CVmrSNMPV3 starter;
    starter.initialize(SNMP_VERSION_3_SHA);
  }
  std::vector<std::string> texts = {"bench",
                                    "-v",
                                    "3",
                                    "-u",
                                    platform::Settings::GetOr(platform::kSettingSnmpV3User, ""),
                                    "-l",
                                    "authPriv",
                                    "-a",
                                    "SHA",
                                    "-A",
                                    platform::Settings::GetOr(platform::kSettingSnmpV3AuthPassphrase, ""),
                                    "-x",
                                    "DES",
                                    "-X",
                                    platform::Settings::GetOr(platform::kSettingSnmpV3PrivPassphrase, ""),
                                    Agent()};
  std::vector<char *> argv;
  for (std::string &text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  netsnmp_session settings;
  if (netsnmp_parse_args(static_cast<int>(texts.size()), argv.data(), &settings, nullptr, nullptr,
                         NETSNMP_PARSE_ARGS_NOLOGGING | NETSNMP_PARSE_ARGS_NOZERO) < 0) {
    state.SkipWithError("net-snmp refused the settings");
    return;
  }
  netsnmp_session *session = snmp_open(&settings);
  if (!session) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  oid name[MAX_OID_LEN];
  size_t nameLength = MAX_OID_LEN;
  snmp_parse_oid("1.3.6.1.2.1.1.2.0", name, &nameLength);
  auto get = [&]() {
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(request, name, nameLength);
    netsnmp_pdu *response = nullptr;
    const bool ok = snmp_synch_response(session, request, &response) == STAT_SUCCESS && response &&
                    response->errstat == SNMP_ERR_NOERROR;
    if (response) snmp_free_pdu(response);
    return ok;
  };
  if (!get()) {
    state.SkipWithError("the agent did not answer");
  } else {
    for (auto _ : state) {
      if (!get()) {
        state.SkipWithError("an exchange failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  snmp_close(session);
}

BENCHMARK(BM_Transaction)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Adapter)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NetSnmpOneSession)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
