// A process of its own for the SNMPv3 tests: does N gets of one OID from a
// device through CSNMPTransaction and logs, for every hold of the
// machine-wide SNMPv3 mutex, "enter <ns>" and "leave <ns>" with the
// monotonic clock (machine-wide, so two workers' logs compare).
//
//   snmpv3_worker --device D [--count N] [--version 0|1|2|probe]
//                 [--oid OID] [--log FILE] [--start-at NS] [--multi 1]
//                 [--pause-us N]
//
// --multi 1: each exchange is a multiple get of the OID and sysName.0.
// --pause-us N: sleep N microseconds between exchanges (outside the mutex),
// so that workers take turns.
// --start-at: begin at that monotonic time (nanoseconds), so that several
// workers start together.
//
// Prints "ok <successes> of <count>" (and "version <v>" after probing) and
// exits 0 when every exchange succeeded, 1 otherwise, 2 on bad arguments.
#include <v2coms/snmptransaction.h>

#include "snmptransaction_internal.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
  std::string strDevice;
  std::string strOid = "1.3.6.1.2.1.1.2.0";
  std::string strLog;
  std::string strVersion = "1";
  long nCount = 1;
  long long nStartAt = 0;
  bool bMulti = false;
  long nPauseUs = 0;
};

FILE *g_log = nullptr;

void LogMutex(void *, bool held) {
  if (!g_log) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  std::fprintf(g_log, "%s %lld\n", held ? "enter" : "leave", ns);
  std::fflush(g_log);
}

bool ParseArguments(int argc, char **argv, Options &options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--device") {
      options.strDevice = value;
    } else if (name == "--count") {
      options.nCount = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "--version") {
      options.strVersion = value;
    } else if (name == "--oid") {
      options.strOid = value;
    } else if (name == "--log") {
      options.strLog = value;
    } else if (name == "--pause-us") {
      options.nPauseUs = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "--multi") {
      options.bMulti = value == "1";
    } else if (name == "--start-at") {
      options.nStartAt = std::strtoll(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return !options.strDevice.empty() && options.nCount > 0 && options.nCount <= 100000 && argc % 2 == 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: snmpv3_worker --device D [--count N] [--version 0|1|2|probe] [--oid OID] [--log "
                 "FILE] [--start-at NS] [--multi 1] [--pause-us N]\n");
    return 2;
  }
  if (!options.strLog.empty()) {
    g_log = std::fopen(options.strLog.c_str(), "a");
    if (!g_log) return 2;
  }
  snmp_detail::SetSnmpV3MutexObserver(LogMutex, nullptr);

  const CVString device = CVString::FromAnsi(options.strDevice);
  const CVString oid = CVString::FromAnsi(options.strOid);
  CSNMPTransaction transaction;
  if (options.nStartAt > 0) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(options.nStartAt)));
  }
  long successes = 0;
  for (long i = 0; i < options.nCount; ++i) {
    SimpleOID records[2] = {};
    v2util::CopyToField(records[0].oid, kSimpleOidChars, oid.Str());
    v2util::CopyToField(records[1].oid, kSimpleOidChars, u"1.3.6.1.2.1.1.5.0");
    CSimpleOIDList list(0);
    list.AddItem(&records[0]);
    list.AddItem(&records[1]);
    bool ok = false;
    if (options.strVersion == "probe") {
      ok = (options.bMulti ? transaction.ExecuteMultOID(device, &list)
                           : transaction.ExecuteOneOID(device, &records[0])) == 1;
    } else {
      const auto version =
          static_cast<SNMP_VERSION_SUPPORTED>(std::strtol(options.strVersion.c_str(), nullptr, 10));
      ok = (options.bMulti
                ? transaction.ExecuteMultOID(device, &list, version)
                : transaction.ExecuteOneOID(device, &records[0], version)) == CSNMPTransaction::kSnmpSuccess;
    }
    if (ok) ++successes;
    if (options.nPauseUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(options.nPauseUs));
  }
  std::printf("ok %ld of %ld\n", successes, options.nCount);
  if (options.strVersion == "probe")
    std::printf("version %d\n", static_cast<int>(transaction.GetSnmpVersion()));
  if (g_log) std::fclose(g_log);
  return successes == options.nCount ? 0 : 1;
}
