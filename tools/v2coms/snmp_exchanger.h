// How the snmp verb reaches a device: SNMPv1 through the program's own
// exchange (requests from the library's message builder and socket,
// answers read whole), SNMPv3 through the transaction API with one
// variant, or the transaction API probing the versions in its order and
// the program's own exchange once the device turns out to speak SNMPv1.
#pragma once

#include "snmpv1_client.h"
#include "snmpv1_decode.h"

#include <v2coms/snmprecords.h>

#include <memory>
#include <string>
#include <vector>

namespace v2coms_tool {

enum class ExchangeMode { V1, V3, Probe };

// What one request gave.
enum class Outcome {
  Answered,    // variables holds the answer's variables
  NoSuchName,  // SNMPv1 noSuchName (or an SNMPv3 get of nothing): errorIndex names the variable
  EndOfView,   // an SNMPv3 get-next past the last variable
  AgentError,  // another error-status (errorStatus, errorIndex)
  Failed,      // no usable answer: why says what happened
};

struct Reply {
  Outcome outcome = Outcome::Failed;
  std::vector<VarBind> variables;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;  // from 1; 0 when the agent named none
  std::string why;
};

class Exchanger {
 public:
  virtual ~Exchanger() = default;

  // Checks the device text and prepares the exchanges; community is the
  // one of this run's operation (a read community for get, get-next and
  // walk, a write community for set). why tells the user what is wrong
  // when it fails.
  virtual bool Open(const std::string &address, const std::string &community, bool forSet,
                    std::string &why) = 0;
  // One get of all OIDs (dotted, no leading dot) in one request.
  virtual Reply Get(const std::vector<std::string> &oids) = 0;
  // The variables after the OIDs: one request over SNMPv1, one per OID
  // over SNMPv3.
  virtual Reply GetNext(const std::vector<std::string> &oids) = 0;
  // One set of all records in one request.
  virtual Reply Set(std::vector<SimpleOID> &records) = 0;
  // With --verbose, says on standard error which version was spoken.
  virtual void ReportVersion() {}
};

// mode V1 uses limits; the others keep the library's fixed waits.
std::unique_ptr<Exchanger> MakeExchanger(ExchangeMode mode, bool md5, bool authGiven, bool verbose,
                                         const ExchangeLimits &limits);

// The Reply of an SNMPv1 answer: Answered, NoSuchName or AgentError, or
// Failed with answer.why.
Reply ReplyFromV1(V1Answer &answer);

}  // namespace v2coms_tool
