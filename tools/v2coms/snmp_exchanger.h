// How the snmp verb reaches a device: SNMPv1 through the mediator, SNMPv3
// through the transaction API with one version, or the transaction API
// probing the versions in its order.
#pragma once

#include <v2coms/snmprecords.h>

#include <memory>
#include <string>
#include <vector>

namespace v2coms_tool {

enum class ExchangeMode { V1, V3, Probe };

class Exchanger {
 public:
  virtual ~Exchanger() = default;

  // Checks the device text and prepares the exchanges; why tells the user
  // what is wrong when it fails.
  virtual bool Open(const std::string &address, const std::string &publicCommunity,
                    const std::string &privateCommunity, std::string &why) = 0;
  // One get of all records in one request. result: the library's answer.
  virtual bool Get(std::vector<SimpleOID> &records, const std::string &community, int &result) = 0;
  // One get-next from start into row (row.oid holds start on entry).
  virtual bool GetNext(const std::string &start, SimpleOID &row, const std::string &community,
                       int &result) = 0;
  // One set of all records in one request.
  virtual bool Set(std::vector<SimpleOID> &records, const std::string &community, int &result) = 0;
  // After a failed GetNext: whether the device said there is nothing
  // after the OID (the end of a walk).
  virtual bool PastTheEnd(const SimpleOID &row, int result) = 0;
  // Why an exchange failed when the error store holds no code.
  virtual std::string Explain(int result) = 0;
  // With --verbose: which version answered, on standard error.
  virtual void ReportVersion() {}
};

// md5: -a MD5 (else SHA); authGiven: -a was on the command line.
std::unique_ptr<Exchanger> MakeExchanger(ExchangeMode mode, bool md5, bool authGiven, bool verbose);

}  // namespace v2coms_tool
