// What the SNMP agent fixtures (snmp_agents.h, snmpv3_agents.h) share:
// the checks before a start, the loopback address claim, the snmpd and
// snmpsimd processes started with their files and waited for, and the
// environment of net-snmp's tools.
#pragma once

#include "peer_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// Finds program on PATH (package: the Debian package that has it) and
// checks that the agent's temporary directory was made. False with why.
bool FindAgentProgram(const std::string &name, const std::string &package, const TempDir &dir,
                      std::string &program, std::string &why);

// Claims an address of 127.0.<thirdOctet>.0/24 with port 161 free into
// lease and address; on failure the lease is dropped and why filled.
bool ClaimAgentAddress(int thirdOctet, std::unique_ptr<LoopbackLease> &lease, std::string &address,
                       std::string &why);

struct SnmpdLaunch {
  std::string program;
  std::string runDirectory;  // the agent's TempDir
  std::string address;       // probed on port 161
  std::string endpoint;      // snmpd's listening address ("udp:127.0.3.N:161")
  std::vector<std::string> config;
  std::vector<std::string> persistent;
  std::string community;  // read community that answers once snmpd is up
  std::chrono::milliseconds startTimeout{10000};
};

// Writes runDirectory/snmpd.conf and the persistent file (both written
// afresh: snmpd rewrites the persistent one at exit), starts snmpd in the
// foreground and waits until the community answers; false (snmpd stopped,
// its log in why) when it does not.
bool StartSnmpd(const SnmpdLaunch &launch, ChildProcess &child, std::string &why);

// The data directory of snmpsimd in runDirectory ("<run>/data"), made
// readable for the user it runs as.
std::string PrepareSnmpsimData(const std::string &runDirectory);

struct SnmpsimLaunch {
  std::string program;
  std::string runDirectory;  // holds the data PrepareSnmpsimData made
  std::string address;       // listens on port 161 there
  std::vector<std::string> extraArguments;
  std::string community;  // a data file's community that answers once snmpsimd is up
  std::chrono::milliseconds startTimeout{30000};
};

// Starts snmpsimd (as nobody when we are root) and waits until the
// community answers; false (snmpsimd stopped, its log in why) when it
// does not.
bool StartSnmpsim(const SnmpsimLaunch &launch, ChildProcess &child, std::string &why);

// Environment of net-snmp tools run against an agent: no MIB files, no
// user configuration, and persistent directories of their own in
// runDirectory, made beforehand so the tools do not announce making them.
Environment NetSnmpToolEnvironment(const std::string &runDirectory);

// Lines, each ending in a newline.
std::string JoinLines(const std::vector<std::string> &lines);

}  // namespace peers
