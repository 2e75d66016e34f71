// Child processes, address leases and the SNMP probe of the real-peer
// fixtures.
#include "peer_process.h"

#include <platform/resolver.h>
#include <platform/socket.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Starts and ends child processes, claims loopback addresses and names, and probes SNMP agents
// over UDP. A ChildProcess leads its own process group, and IsRunning() is where a child that
// ended by itself gets reaped, so callers learn of an exit by polling it. RunCommand builds on
// that with a scratch log, and WaitUntilAnswering alternates it with AgentAnswers. Both leases
// keep a flock on a file from OpenLock for as long as their descriptor stays open.
extern char **environ;

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLockDirectory[] = "/tmp/v2coms-peer-locks";

// Inherited entries whose name is in env are dropped before env is appended, so the child never
// sees a name from env twice. {"MIBS", ""} becomes "MIBS=", which is set but empty, not unset.
std::vector<std::string> MergedEnvironment(const Environment &env) {
  std::vector<std::string> merged;
  for (char **entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (env.find(name) == env.end()) merged.push_back(text);
  }
  for (const auto &[name, value] : env) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged. The closing nullptr ends the list as exec expects.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (auto &text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The umask can strip bits from mkdir's mode, hence the chmod, which only the creator of the
// directory runs. Returns -1 when the file cannot be opened.
int OpenLock(const std::string &name) {
  // Shared by every user's test runs, like /tmp itself.
  if (mkdir(kLockDirectory, 01777) == 0) chmod(kLockDirectory, 01777);
  const std::string path = std::string(kLockDirectory) + "/" + name + ".lock";
  // A flock lasts until the last descriptor of this open file is closed. Without O_CLOEXEC a
  // spawned agent would inherit it and keep the claim after the lease is gone. The file itself is
  // left in place.
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// BER length of a short or long form.
void PutLength(std::vector<uint8_t> &out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
  } else {
    // 0x82 announces two length bytes, high byte first: 300 becomes 82 01 2C. This form holds
    // lengths up to 65535.
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
  }
}

// The length comes before the value, so nested structures are built from the inside out, each
// finished before it is wrapped.
void PutTlv(std::vector<uint8_t> &out, uint8_t tag, const std::vector<uint8_t> &value) {
  out.push_back(tag);
  PutLength(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

// An SNMPv1 GetRequest for sysObjectID.0 (1.3.6.1.2.1.1.2.0).
std::vector<uint8_t> SysObjectIdRequest(const std::string &community, uint32_t requestId) {
  // The first two arcs share one byte, 1 * 40 + 3 = 0x2B; the other arcs are below 128 and take
  // one byte each.
  const std::vector<uint8_t> oid = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};
  std::vector<uint8_t> varbind;
  PutTlv(varbind, 0x06, oid);
  // A GetRequest carries NULL where the answer will have the value.
  PutTlv(varbind, 0x05, {});
  std::vector<uint8_t> varbinds;
  PutTlv(varbinds, 0x30, varbind);
  std::vector<uint8_t> pdu;
  PutTlv(pdu, 0x02,
         {static_cast<uint8_t>(requestId >> 24), static_cast<uint8_t>(requestId >> 16),
          static_cast<uint8_t>(requestId >> 8), static_cast<uint8_t>(requestId & 0x7F)});
  // Error status and error index, both zero in a request.
  PutTlv(pdu, 0x02, {0});
  PutTlv(pdu, 0x02, {0});
  PutTlv(pdu, 0x30, varbinds);
  std::vector<uint8_t> message;
  // Version 0 stands for SNMPv1. With community "public" the three parts take 3 + 8 + 30 = 41
  // bytes, so the datagram has 43.
  PutTlv(message, 0x02, {0});
  PutTlv(message, 0x04, std::vector<uint8_t>(community.begin(), community.end()));
  PutTlv(message, 0xA0, pdu);
  std::vector<uint8_t> datagram;
  PutTlv(datagram, 0x30, message);
  return datagram;
}

}  // namespace

ChildProcess::~ChildProcess() {
  Stop();
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const Environment &env,
                         const std::string &logPath, std::string &why) {
  // A child that has ended still counts as started until IsRunning() or Stop() has reaped it;
  // after that the object can start another.
  if (m_pid > 0) {
    why = "already started";
    return false;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> envTexts = MergedEnvironment(env);
  std::vector<char *> argPointers = Pointers(args);
  std::vector<char *> envPointers = Pointers(envTexts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Stderr duplicates the descriptor opened just before, so both streams share one file offset and
  // do not overwrite each other. The actions run in the order added.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that anything it starts can be ended with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's PID, which is what kill(-m_pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, argPointers[0], &actions, &attributes, argPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and does not report through errno.
  if (error != 0) {
    why = "cannot start " + argv[0] + ": " + std::strerror(error);
    return false;
  }
  m_pid = pid;
  m_nExitStatus = -1;
  return true;
}

bool ChildProcess::IsRunning() {
  if (m_pid <= 0) return false;
  // Look without reaping: while the child is a zombie its PID (and the
  // group named after it) cannot be reused, so the group kill below only
  // reaches processes of ours.
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 when the child has not ended; only si_pid, zeroed
  // beforehand, tells the two cases apart.
  if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
    return true;
  }
  kill(-m_pid, SIGKILL);  // anything the child started ends with it
  int status = 0;
  if (waitpid(m_pid, &status, 0) == m_pid) m_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m_pid = -1;
  return false;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  // Covers a child that was never started or has already ended, so the destructor can call Stop()
  // unconditionally.
  if (!IsRunning()) return;
  // Only the child itself is asked to end. The rest of its group gets SIGKILL, from IsRunning()
  // once the child has gone or below after the grace time.
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (!IsRunning()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

int RunCommand(const std::vector<std::string> &argv, const Environment &env, std::string &output,
               std::chrono::milliseconds timeout) {
  output.clear();
  // Declared before child, so it is destroyed after it: the log's directory outlives the process
  // writing there.
  TempDir scratch("v2coms-cmd-");
  if (scratch.Path().empty()) return -1;
  const std::string logPath = scratch.Path() + "/output";
  ChildProcess child;
  std::string why;
  if (!child.Start(argv, env, logPath, why)) {
    output = why;
    return -1;
  }
  const auto deadline = Clock::now() + timeout;
  while (child.IsRunning()) {
    if (Clock::now() >= deadline) {
      // With no grace the deadline has already passed, so SIGKILL follows SIGTERM at once. The log
      // is read afterwards to keep what was printed until then.
      child.Stop(std::chrono::milliseconds(0));
      output = ReadFileText(logPath);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  output = ReadFileText(logPath);
  return child.ExitStatus();
}

LoopbackLease::LoopbackLease(int thirdOctet, int port) {
  static std::atomic<unsigned> counter{0};
  constexpr unsigned kFirst = 2, kCount = 253;  // .2 to .254
  // Spreads parallel programs over the range. PID 1000 with counter 0 gives 7000 % 253 = 169, so
  // .171 is tried first; the next lease starts at 182, which is .184. After .254 the search wraps
  // to .2.
  const unsigned start = (static_cast<unsigned>(getpid()) * 7u + counter.fetch_add(1) * 13u) % kCount;
  for (unsigned step = 0; step < kCount; ++step) {
    const std::string address =
        "127.0." + std::to_string(thirdOctet) + "." + std::to_string(kFirst + (start + step) % kCount);
    const int fd = OpenLock(address + "-" + std::to_string(port));
    if (fd < 0) continue;
    // Each open() has a lock of its own, so this also keeps two leases of the same process apart.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    // Someone outside these fixtures may hold the port: check by binding.
    uint8_t addr[platform::kSockAddrStorageSize];
    size_t length = 0;
    platform::Socket probe;
    bool free = platform::TextToAddress(address, platform::kAfInet, addr, sizeof(addr), length) == 0 &&
                probe.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp) == 0;
    if (free) {
      platform::SetSockAddrPort(addr, static_cast<uint16_t>(port));
      // Any bind failure counts as taken, including missing permission for a low port such as 161.
      // In that case every address is passed over and Address() stays empty.
      free = probe.Bind(reinterpret_cast<const sockaddr *>(addr), length) == 0;
    }
    if (!free) {
      close(fd);
      continue;
    }
    m_strAddress = address;
    m_nLockFd = fd;
    return;
  }
}

LoopbackLease::~LoopbackLease() {
  // Closing the descriptor releases the lock.
  if (m_nLockFd >= 0) close(m_nLockFd);
}

NamedLease::NamedLease(const std::string &name, std::chrono::milliseconds timeout) {
  const int fd = OpenLock(name);
  if (fd < 0) return;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Polls without blocking, because a blocking flock has no time limit. The first try comes
    // before the deadline check, so a timeout of zero still tries once.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      m_nLockFd = fd;
      return;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(fd);
}

NamedLease::~NamedLease() {
  if (m_nLockFd >= 0) close(m_nLockFd);
}

bool AgentAnswers(const std::string &address, int port, const std::string &community,
                  std::chrono::milliseconds wait) {
  // Only IPv6 text contains a colon.
  const int family = address.find(':') != std::string::npos ? platform::kAfInet6 : platform::kAfInet;
  uint8_t addr[platform::kSockAddrStorageSize];
  size_t length = 0;
  if (platform::TextToAddress(address, family, addr, sizeof(addr), length) != 0) return false;
  platform::SetSockAddrPort(addr, static_cast<uint16_t>(port));
  platform::Socket socket;
  if (socket.Open(family, platform::kSockDgram, platform::kIpprotoUdp) != 0) return false;
  const std::vector<uint8_t> request = SysObjectIdRequest(community, static_cast<uint32_t>(getpid()));
  const platform::SocketResult sent =
      socket.SendTo(request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(addr), length);
  if (!sent.Ok()) return false;
  const platform::SocketResult ready = socket.WaitReadable(wait);
  if (!ready.Ok() || ready.value != 1) return false;
  uint8_t answer[2048];
  const platform::ReceiveResult received = socket.RecvFrom(answer, sizeof(answer));
  // 0x30 is the SEQUENCE tag that opens an SNMP message. Nothing else is decoded, so a response
  // carrying an error status also counts as an answer.
  return received.Ok() && received.length > 0 && answer[0] == 0x30;
}

bool WaitUntilAnswering(ChildProcess &child, const std::string &address, int port,
                        const std::string &community, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Checked before each probe, so a child that fails at startup ends the wait early instead of
    // using up the timeout.
    if (!child.IsRunning()) return false;
    if (AgentAnswers(address, port, community, std::chrono::milliseconds(100))) return true;
  }
  return false;
}

std::vector<pid_t> ProcessesMentioning(const std::string &text) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent *entry = readdir(proc)) {
    const std::string name = entry->d_name;
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadFileText("/proc/" + name + "/cmdline");
    for (char &ch : cmdline) {
      // The kernel separates arguments with NUL bytes; as spaces they let text span several
      // arguments. A process that has vanished meanwhile reads as empty.
      if (ch == '\0') ch = ' ';
    }
    if (cmdline.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  closedir(proc);
  return found;
}

// Reads to the end without asking for the size, which /proc files report as 0. An empty file and
// an unreadable one give the same result.
std::string ReadFileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFileText(const std::string &path, const std::string &text, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out) return false;
  }
  // The block above has closed the stream. chmod sets the exact mode, whatever the umask or an
  // older file's mode was.
  return chmod(path.c_str(), mode) == 0;
}

std::string FindProgram(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Appended last, so a program found in PATH's own directories wins.
  dirs += ":/usr/sbin:/sbin";
  std::stringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

}  // namespace peers
