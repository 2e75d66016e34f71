// Starting snmpd and snmpsimd for the agent fixtures.
#include "snmp_agent_launch.h"

#include <sys/stat.h>
#include <unistd.h>

namespace peers {

namespace {

// Holds the start sequence shared by the snmpd and snmpsimd fixtures: find the program, claim a
// loopback address, write the agent's files, spawn it and wait for an answer on port 161. The
// caller runs the steps in that order and hands their results on in a launch structure. Both start
// functions end in the same wait, which on failure stops the child and puts the tail of its log
// into the error text. The files lie in the run directory given by the caller, which has to
// outlive the child.
constexpr int kAgentPort = 161;

// Keeps the last 2000 bytes: a log of 5000 bytes is cut at offset 3000, a shorter one comes back
// whole, and an unreadable one gives empty text.
std::string LogTail(const std::string &path) {
  const std::string log = ReadFileText(path);
  constexpr size_t kTail = 2000;
  return log.size() > kTail ? log.substr(log.size() - kTail) : log;
}

// Waits until community answers at address; stops the child and fills why
// with the log's tail otherwise.
bool WaitForAgent(ChildProcess &child, const std::string &what, const std::string &address,
                  const std::string &community, std::chrono::milliseconds timeout, const std::string &log,
                  std::string &why) {
  if (WaitUntilAnswering(child, address, kAgentPort, community, timeout)) return true;
  // Stopped before the log is read, so that what the agent writes while ending is in the tail too.
  child.Stop();
  why = what + " did not answer; its log:\n" + LogTail(log);
  return false;
}

}  // namespace

bool FindAgentProgram(const std::string &name, const std::string &package, const TempDir &dir,
                      std::string &program, std::string &why) {
  program = FindProgram(name);
  if (program.empty()) {
    why = name + " is not installed (package " + package + ")";
    return false;
  }
  // With an empty path the names built from it would start at the root of the file system, as in
  // "/snmpd.conf".
  if (dir.Path().empty()) {
    why = "cannot make a temporary directory";
    return false;
  }
  return true;
}

bool ClaimAgentAddress(int thirdOctet, std::unique_ptr<LoopbackLease> &lease, std::string &address,
                       std::string &why) {
  lease = std::make_unique<LoopbackLease>(thirdOctet, kAgentPort);
  address = lease->Address();
  if (!address.empty()) return true;
  // An empty pointer means that nothing is claimed. Snmpv3Agent::Start tests it, so after a
  // failure its next call claims again instead of going on without an address.
  lease.reset();
  why = "no free address in 127.0." + std::to_string(thirdOctet) + ".0/24";
  return false;
}

bool StartSnmpd(const SnmpdLaunch &launch, ChildProcess &child, std::string &why) {
  const std::string &run = launch.runDirectory;
  const std::string persist = run + "/persist";
  const std::string conf = run + "/snmpd.conf";
  const std::string persistConf = persist + "/snmpd.conf";
  // On a restart the directory is already there; mkdir then fails and changes nothing.
  mkdir(persist.c_str(), 0700);
  // Mode 0600 because the lines hold communities and the users' passphrases.
  if (!WriteFileText(conf, JoinLines(launch.config), 0600) ||
      !WriteFileText(persistConf, JoinLines(launch.persistent), 0600)) {
    why = "cannot write the agent's configuration in " + run;
    return false;
  }

  // -C: no default configuration, so the persistent file is named too;
  // -I -smux: no SMUX listener on TCP 199.
  const std::vector<std::string> argv = {
      launch.program,     "-f", "-Lo",   "-C",           "-c", conf + "," + persistConf, "-p",
      run + "/snmpd.pid", "-I", "-smux", launch.endpoint};
  // Must be the directory of persistConf, since snmpd rewrites its persistent file here.
  const Environment env = {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", persist}};
  const std::string log = run + "/snmpd.log";
  if (!child.Start(argv, env, log, why)) return false;
  return WaitForAgent(child, "snmpd on " + launch.endpoint, launch.address, launch.community,
                      launch.startTimeout, log, why);
}

std::string PrepareSnmpsimData(const std::string &runDirectory) {
  // As root snmpsimd binds and then runs as nobody, who must read the data
  // and write the cache.
  const std::string data = runDirectory + "/data";
  const std::string cache = runDirectory + "/cache";
  // The user nobody has to pass through the run directory to reach the data and the cache below
  // it.
  chmod(runDirectory.c_str(), 0755);
  mkdir(data.c_str(), 0755);
  mkdir(cache.c_str(), 0777);
  // mkdir's mode is reduced by the umask: 0777 under umask 022 becomes 0755, which nobody could
  // not write to. chmod is not subject to the umask.
  chmod(cache.c_str(), 0777);
  return data;
}

// PrepareSnmpsimData must have run and the data files must be in place before this, as nothing
// here creates them.
bool StartSnmpsim(const SnmpsimLaunch &launch, ChildProcess &child, std::string &why) {
  const std::string &run = launch.runDirectory;
  const std::string endpoint = launch.address + ":" + std::to_string(kAgentPort);
  std::vector<std::string> argv = {launch.program, "--data-dir=" + run + "/data",
                                   "--agent-udpv4-endpoint=" + endpoint, "--cache-dir=" + run + "/cache",
                                   "--logging-method=null"};
  argv.insert(argv.end(), launch.extraArguments.begin(), launch.extraArguments.end());
  // Only root can change to another user, so for an ordinary user the two options are left out.
  if (geteuid() == 0) {
    argv.push_back("--process-user=nobody");
    argv.push_back("--process-group=nogroup");
  }
  const std::string log = run + "/snmpsim.log";
  if (!child.Start(argv, {}, log, why)) return false;
  return WaitForAgent(child, "snmpsimd on udp:" + endpoint, launch.address, launch.community,
                      launch.startTimeout, log, why);
}

Environment NetSnmpToolEnvironment(const std::string &runDirectory) {
  // Apart from snmpd's own "persist" directory, so that the tools and the agent do not write to
  // the same persistent files.
  const std::string toolDir = runDirectory + "/tools";
  mkdir(toolDir.c_str(), 0700);
  mkdir((toolDir + "/cert_indexes").c_str(), 0700);
  return {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", toolDir}, {"SNMPCONFPATH", toolDir}};
}

std::string JoinLines(const std::vector<std::string> &lines) {
  std::string text;
  // No lines give empty text, so StartSnmpd still writes a persistent file when the caller has
  // nothing for it.
  for (const auto &line : lines) text += line + "\n";
  return text;
}

}  // namespace peers
