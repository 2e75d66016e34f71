// What the real-peer fixtures share: a temporary directory removed at the
// end, a child process killed by its PID, a command run to completion with
// its output, a loopback address claimed for this process, and a probe
// that asks an SNMP agent for sysObjectID.0.
#pragma once

#include "common/temporary_directory.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace peers {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents in
// the destructor. Empty Path() when it could not be made.
using TempDir = test_support::TemporaryDirectory;

// Extra or replaced environment variables of a child.
using Environment = std::map<std::string, std::string>;

// A child process started with posix_spawn; stdout and stderr go to
// logPath. Stop() (and the destructor) sends SIGTERM, waits a bounded time
// and then SIGKILLs, always reaping the child.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // False with why filled when the program could not be started.
  bool Start(const std::vector<std::string> &argv, const Environment &env, const std::string &logPath,
             std::string &why);
  // Still running (reaps it when it has exited).
  bool IsRunning();
  pid_t Pid() const { return m_pid; }
  // Exit status after it ended (-1 when unknown or killed by a signal).
  int ExitStatus() const { return m_nExitStatus; }
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  pid_t m_pid = -1;
  int m_nExitStatus = -1;
};

// Runs argv to completion within timeout; output gets stdout and stderr.
// Returns the exit status, or -1 when it could not start or was killed at
// the time-out.
int RunCommand(const std::vector<std::string> &argv, const Environment &env, std::string &output,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Claims one address of 127.0.<thirdOctet>.2-254 for this process through a
// lock file per address (in /tmp/v2coms-peer-locks), so that fixtures of
// parallel test programs never share one; the candidates start at an
// offset derived from the process id and a per-process counter, and an
// address whose UDP port is taken by someone else is passed over. The
// claim ends with the object.
class LoopbackLease {
 public:
  LoopbackLease(int thirdOctet, int port);
  ~LoopbackLease();
  LoopbackLease(const LoopbackLease &) = delete;
  LoopbackLease &operator=(const LoopbackLease &) = delete;

  // Empty when every address was taken.
  const std::string &Address() const { return m_strAddress; }

 private:
  std::string m_strAddress;
  int m_nLockFd = -1;
};

// An exclusive claim on a name shared by all test processes (e.g. the one
// [::1]:161 endpoint), waited for up to timeout.
class NamedLease {
 public:
  NamedLease(const std::string &name, std::chrono::milliseconds timeout);
  ~NamedLease();
  NamedLease(const NamedLease &) = delete;
  NamedLease &operator=(const NamedLease &) = delete;

  bool Held() const { return m_nLockFd >= 0; }

 private:
  int m_nLockFd = -1;
};

// Sends one SNMPv1 GetRequest for sysObjectID.0 with community to
// address:port (IPv4 or IPv6 text) and waits up to wait for any answer.
bool AgentAnswers(const std::string &address, int port, const std::string &community,
                  std::chrono::milliseconds wait);

// Polls AgentAnswers until it answers, the child ends or timeout passes.
bool WaitUntilAnswering(ChildProcess &child, const std::string &address, int port,
                        const std::string &community, std::chrono::milliseconds timeout);

// Processes whose command line contains text (from /proc).
std::vector<pid_t> ProcessesMentioning(const std::string &text);

// Whole file as text ("" when unreadable).
std::string ReadFileText(const std::string &path);
bool WriteFileText(const std::string &path, const std::string &text, unsigned mode = 0644);

// The full path of a program on PATH (or in /usr/sbin, /sbin, which a test
// runner's PATH may leave out); empty when there is none.
std::string FindProgram(const std::string &name);

}  // namespace peers
