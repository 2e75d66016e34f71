// The namespace test bed: a bridge in a network namespace of its own, host
// namespaces attached to it by veth pairs with addresses from a private
// test range, per-namespace hosts files, nftables rules, and programs run
// inside the namespaces. Every namespace of a bed is named
// "v2t-<pid>-<bed>-<name>", so stale ones of dead test processes can be
// found and removed; a bed tears down what it built in its destructor, and
// on SIGINT/SIGTERM as far as a signal handler can.
//
// Only root can build a bed; tests call TestBed::Available first and skip
// when it says no. Every packet stays inside the bed's namespaces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace netns {

// The project's prefix of namespace names.
inline constexpr char kNamePrefix[] = "v2t-";

// Extra environment variables of a command (added to the test's own).
using Environment = std::map<std::string, std::string>;

// The outcome of one command.
struct CommandResult {
  int status = -1;     // exit status; -1 when it could not start, was killed or timed out
  std::string output;  // stdout and stderr together
  bool Ok() const { return status == 0; }
};

// Runs argv (argv[0] searched on PATH and in /usr/sbin, /sbin) to
// completion within timeout; killed (and reaped) when it takes longer.
CommandResult Run(const std::vector<std::string> &argv, const Environment &env = {},
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// The value of "key=value" lines in probe output ("" when missing) and all
// values of a key in order.
std::string Field(const std::string &output, const std::string &key);
std::vector<std::string> Fields(const std::string &output, const std::string &key);
// The first word of each value of a key, in order: the addresses of
// "found=ADDRESS type=..." lines.
std::vector<std::string> FieldWords(const std::string &output, const std::string &key);

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// The environment a program of the library gets in a test: settings file
// (written with settingsText), registry, lock and data directories all in
// dir, so nothing of the machine's own is read or written, and a system
// bus address in dir that nobody listens on (a bed with an Avahi daemon of
// its own replaces it).
Environment LibraryEnvironment(const ScratchDir &dir, const std::string &settingsText);

// The path of a helper program of the build (build/bin/NAME).
std::string HelperPath(const std::string &name);

// A program started inside a namespace, stopped (SIGTERM, then SIGKILL
// after a bounded wait) and reaped when the object ends.
class BackgroundProcess {
 public:
  BackgroundProcess(pid_t pid, std::string name) : m_pid(pid), m_strName(std::move(name)) {}
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  pid_t Pid() const { return m_pid; }
  bool IsRunning();
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t m_pid;
  std::string m_strName;
};

class TestBed {
 public:
  // Root, `ip netns` works and nft is there (when needNft); otherwise why
  // not, for GTEST_SKIP.
  static bool Available(std::string &why, bool needNft = true);

  // Removes namespaces (and their /etc/netns folders) of the project's
  // prefix whose test process is gone, ending what still runs in them.
  static void RemoveStale();

  // Creates the bridge namespace (RemoveStale first). Check Ok().
  TestBed();
  ~TestBed();
  TestBed(const TestBed &) = delete;
  TestBed &operator=(const TestBed &) = delete;

  bool Ok() const { return m_strError.empty(); }
  const std::string &Error() const { return m_strError; }

  // Full name of the bed's namespace name ("scanner" -> "v2t-123-0-scanner").
  std::string Ns(const std::string &name) const;

  // A namespace with lo up and no other link.
  bool AddNamespace(const std::string &name);
  // A namespace with lo up and eth0 on the bridge carrying addresses (each
  // "A.B.C.D/LEN" or an IPv6 "X::Y/LEN", added in this order; IPv6 without
  // duplicate address detection, so it is usable at once).
  bool AddHost(const std::string &name, const std::vector<std::string> &addresses);

  // Runs argv inside the namespace (ip netns exec: the namespace's hosts
  // file applies). env is added to the test's environment.
  CommandResult Exec(const std::string &name, const std::vector<std::string> &argv,
                     const Environment &env = {},
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // ip -n NS followed by args.
  bool Ip(const std::string &name, const std::vector<std::string> &args);
  bool Sysctl(const std::string &name, const std::string &assignment);

  // /etc/netns/NS/hosts with the localhost lines and then entries
  // ("ADDRESS NAME" lines); resolv.conf empty, so no name server outside
  // is ever asked.
  bool SetHosts(const std::string &name, const std::vector<std::string> &entries);

  // Loads an nftables ruleset (nft -f) in the namespace.
  bool Nft(const std::string &name, const std::string &ruleset);
  // Drops incoming ICMP and ICMPv6 echo requests.
  bool DropEcho(const std::string &name);
  // Drops percent of incoming packets that match (an nft match such as
  // "udp dport 161"), at random.
  bool AddPacketLoss(const std::string &name, const std::string &match, int percent);

  // Starts argv inside the namespace in the background (output to
  // logPath); it is stopped when the returned object or the bed ends.
  std::shared_ptr<BackgroundProcess> Start(const std::string &name, const std::vector<std::string> &argv,
                                           const std::string &logPath, const Environment &env = {});

  // Starts a private snmpsim agent in the namespace on address:161 that
  // serves the data file (an .snmprec path) under community, its data and
  // cache in scratch (which must outlive the agent). Waits up to wait for
  // it to answer a GET of sysObjectID.0 from fromNs. Null (with Error())
  // when it cannot start or does not answer.
  std::shared_ptr<BackgroundProcess> StartSnmpsim(
      const std::string &name, const std::string &address, const std::string &dataFile,
      const std::string &community, const ScratchDir &scratch, const std::string &fromNs,
      std::chrono::milliseconds wait = std::chrono::milliseconds(15000));
  // Whether an SNMPv1 agent at address answers community, asked once from
  // the namespace fromNs with the net-snmp command-line tool.
  bool SnmpAnswers(const std::string &fromNs, const std::string &address, const std::string &community);

  // Removes everything the bed built. Called by the destructor.
  void TearDown();

 private:
  bool Fail(const std::string &what, const CommandResult &result);
  bool Attach(const std::string &name);

  std::string m_strPrefix;
  std::string m_strBridgeNs;
  std::string m_strError;
  std::vector<std::string> m_vNamespaces;
  std::vector<std::weak_ptr<BackgroundProcess>> m_vProcesses;
  int m_nNextPort = 0;
};

}  // namespace netns
