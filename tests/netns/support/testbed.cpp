// The namespace test bed: commands with bounded waits, namespaces on a
// private bridge, hosts files, nftables, background programs and the
// clean-up of what a bed (or a dead test process) left.
#include "netns/support/testbed.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// Runs commands as child processes with bounded waits and builds throw-away networks from them.
// Children start through Spawn: Run collects the output through a pipe and returns when the
// command ends or its time is up, while Start leaves the program running with its output in a log.
// A TestBed first makes a bridge namespace, then joins each host to it by a veth pair. Namespace
// names carry the pid of the test process, by which RemoveStale and the signal handler tell whose
// they are. A failed step returns false or null and leaves its text in m_strError.
extern char **environ;

namespace netns {

namespace {

using Clock = std::chrono::steady_clock;

// ip netns keeps one entry here for each named namespace, so listing the folder lists the
// namespaces.
constexpr char kRunNetnsDir[] = "/run/netns";
// ip netns exec shows the files of /etc/netns/<namespace> to the program in place of those in
// /etc; SetHosts relies on this.
constexpr char kEtcNetnsDir[] = "/etc/netns";
// Output kept of one command: enough for any probe, bounded for a runaway.
constexpr size_t kMaxOutput = 1 << 20;

// Tells apart the beds of one process: with pid 4711 the first two have the prefixes v2t-4711-0-
// and v2t-4711-1-.
std::atomic<int> g_nextBed{0};

// A name with a slash is returned as it is, without a check; a name that is not found gives an
// empty string. For Exec and Start the program looked up here is ip, which then finds the inner
// program itself.
std::string FindProgram(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // ip, nft and sysctl often live in the sbin folders, which may be absent from PATH.
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry would mean the current directory; it is not searched.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// The test's environment with env added (replacing variables of the same
// name).
std::vector<std::string> MergedEnvironment(const Environment &env) {
  std::vector<std::string> merged;
  for (char **entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // A replaced variable is left out here rather than listed twice, since with duplicates it
    // would be up to the child which one counts.
    if (env.count(name) == 0) merged.push_back(text);
  }
  for (const auto &[name, value] : env) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until posix_spawn has returned. The null at the end is how the child finds the end of the list.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn of argv with stdin from /dev/null and stdout/stderr to outFd,
// in a process group of its own (so a time-out can end its children too).
pid_t Spawn(const std::vector<std::string> &argv, const Environment &env, int outFd) {
  // argv must not be empty: its first element is replaced by the full path, because posix_spawn
  // does not search PATH.
  std::vector<std::string> args = argv;
  args[0] = FindProgram(argv[0]);
  if (args[0].empty()) return -1;
  std::vector<std::string> envStrings = MergedEnvironment(env);
  std::vector<char *> argPointers = Pointers(args);
  std::vector<char *> envPointers = Pointers(envStrings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 survive exec, while outFd itself closes there, as both callers open it
  // with O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose number is the child's pid. Reap and Stop depend on that when
  // they signal -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  // A blocked or ignored signal would be inherited across exec. With a blocked SIGTERM, for
  // example, Stop would have to wait out its grace time and kill.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number, not -1 with errno.
  return rc == 0 ? pid : -1;
}

// Waits for pid until deadline; kills its process group at the deadline.
int Reap(pid_t pid, Clock::time_point deadline) {
  // Polls because waitpid has no time limit. The state is looked at before the clock, so a process
  // that has already ended gives its exit status even when the deadline is past. Exit code 3 gives
  // 3; an end by signal, a failed wait and a time-out all give -1.
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // This wait may block, but SIGKILL cannot be caught, and without it the child would stay a
      // zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The pid a namespace name of ours was made by: "v2t-<pid>-...".
pid_t OwnerOf(const std::string &name) {
  // "v2t-4711-0-bridge" gives 4711. A name with another prefix, without a dash after the number,
  // or with no digits or other characters in its place gives -1.
  const size_t prefixLength = std::strlen(kNamePrefix);
  if (name.compare(0, prefixLength, kNamePrefix) != 0) return -1;
  const size_t end = name.find('-', prefixLength);
  if (end == std::string::npos || end == prefixLength) return -1;
  pid_t pid = 0;
  for (size_t i = prefixLength; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    pid = pid * 10 + (name[i] - '0');
    // Checked after each digit, so the number cannot overflow: at most 4194304 enters the next
    // step, and ten times that plus 9 still fits. 4194304 is also the highest pid limit of Linux.
    if (pid > 1 << 22) return -1;
  }
  return pid;
}

std::vector<std::string> OurNamespaces() {
  std::vector<std::string> names;
  DIR *dir = opendir(kRunNetnsDir);
  // The folder may not exist before the first ip netns add; that counts as no namespaces.
  if (!dir) return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (OwnerOf(name) > 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Ends whatever runs in the namespace, then removes it and its /etc/netns
// folder.
void DeleteNamespace(const std::string &ns) {
  // The processes go first because a namespace lives on, even without its name, while a process is
  // still in it.
  const CommandResult pids = Run({"ip", "netns", "pids", ns}, {}, std::chrono::milliseconds(5000));
  std::stringstream lines(pids.output);
  std::string line;
  while (std::getline(lines, line)) {
    char *end = nullptr;
    const long pid = std::strtol(line.c_str(), &end, 10);
    // The output may hold an error text instead of pids; strtol turns such a line into 0. Sending
    // a signal to 0 would hit the test's own process group, and pid 1 is init.
    if (pid > 1 && end != line.c_str()) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  (void)Run({"ip", "netns", "del", ns}, {}, std::chrono::milliseconds(5000));
  std::error_code ignored;
  std::filesystem::remove_all(std::string(kEtcNetnsDir) + "/" + ns, ignored);
}

// The signal-time clean-up: a shell command made while nothing is in a
// hurry, run from the handler with fork and exec only.
char g_cleanupCommand[512];
// Once per process is enough, since the command matches by pid and so covers later beds too.
std::once_flag g_handlersOnce;

void OnFatalSignal(int signalNumber) {
  const pid_t child = fork();
  if (child == 0) {
    const char *shArgs[] = {"/bin/sh", "-c", g_cleanupCommand, nullptr};
    execv("/bin/sh", const_cast<char *const *>(shArgs));
    // _exit skips the exit handlers and static destructors, which belong to the parent.
    _exit(127);
  }
  if (child > 0) {
    int status;
    // The test process stays until the clean-up is done; only then does the signal end it.
    waitpid(child, &status, 0);
  }
  // With the default action back, the raised signal ends the process once the handler returns, so
  // its parent sees the true cause of death.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void InstallSignalCleanup() {
  std::call_once(g_handlersOnce, [] {
    // The dash after the pid in the pattern matters: "^v2t-471-" does not match the namespaces of
    // process 4711. The text has to fit the 512 bytes of the buffer, as snprintf would cut it off.
    std::snprintf(g_cleanupCommand, sizeof(g_cleanupCommand),
                  "for n in $(ls %s 2>/dev/null | grep '^%s%d-'); do "
                  "for p in $(ip netns pids $n 2>/dev/null); do kill -9 $p; done; "
                  "ip netns del $n; rm -rf %s/$n; done",
                  kRunNetnsDir, kNamePrefix, static_cast<int>(getpid()), kEtcNetnsDir);
    for (const int signalNumber : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      sigaction(signalNumber, nullptr, &current);
      // This also leaves an ignored signal ignored.
      if (current.sa_handler != SIG_DFL) continue;  // someone else handles it
      struct sigaction action {};
      action.sa_handler = OnFatalSignal;
      sigemptyset(&action.sa_mask);
      sigaction(signalNumber, &action, nullptr);
    }
  });
}

}  // namespace

CommandResult Run(const std::vector<std::string> &argv, const Environment &env,
                  std::chrono::milliseconds timeout) {
  CommandResult result;
  if (argv.empty()) return result;
  int fds[2];
  // O_CLOEXEC keeps the pipe out of programs that another thread starts meanwhile; one that held
  // the write end would delay the end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const pid_t pid = Spawn(argv, env, fds[1]);
  // The parent's own write end must go, or the read below would never see the end of file.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }
  // Read until the pipe closes (the command and everything it started
  // ended) or the deadline passes.
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    // Rounded up, so the last fraction of a millisecond still counts: 0.4 ms left gives a poll of
    // 1 ms, not an early end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{fds[0], POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(fds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    // When the writers are gone, poll reports the hang-up as ready and read returns 0, which ends
    // the loop here.
    if (got <= 0) break;
    // The size is tested before appending, so the output can pass the limit by up to 4095 bytes.
    // Beyond it the data is still read and thrown away, since a full pipe would block the command.
    if (result.output.size() < kMaxOutput) result.output.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  // The same deadline holds for both waits, so a command that closes its output early has only the
  // remaining time to exit. One that has exited while a child of its own held the pipe open still
  // gives its own status.
  result.status = Reap(pid, deadline);
  return result;
}

std::vector<std::string> Fields(const std::string &output, const std::string &key) {
  std::vector<std::string> values;
  std::stringstream lines(output);
  std::string line;
  // The "=" belongs to the comparison, so key "model" does not match "modelname=x". Only the first
  // "=" separates: "model=a=b" gives "a=b". Repeated keys give one value each, in the order of the
  // output.
  const std::string prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::vector<std::string> FieldWords(const std::string &output, const std::string &key) {
  std::vector<std::string> words;
  for (const std::string &value : Fields(output, key)) words.push_back(value.substr(0, value.find(' ')));
  return words;
}

std::string Field(const std::string &output, const std::string &key) {
  const std::vector<std::string> values = Fields(output, key);
  // A missing key and an empty value look the same here; Fields tells them apart.
  return values.empty() ? std::string() : values.front();
}

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
  char pattern[] = "/tmp/v2t-scratch-XXXXXX";
  if (mkdtemp(pattern)) {
    m_strPath = pattern;
    // mkdtemp makes the folder for its owner only, but snmpsim runs as nobody and has to reach its
    // data below it.
    chmod(pattern, 0755);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // An empty path means that no folder was made, so there is nothing to remove.
  if (!m_strPath.empty()) std::filesystem::remove_all(m_strPath, ignored);
}

// The result holds only paths, so dir must outlive every program started with it. A second call
// for the same folder replaces the settings and keeps the contents of the other folders.
Environment LibraryEnvironment(const ScratchDir &dir, const std::string &settingsText) {
  const std::string settings = dir.Path() + "/settings.conf";
  std::ofstream(settings, std::ios::trunc) << settingsText;
  std::error_code ignored;
  std::filesystem::create_directories(dir.Path() + "/registry", ignored);
  std::filesystem::create_directories(dir.Path() + "/run", ignored);
  std::filesystem::create_directories(dir.Path() + "/data", ignored);
  return {{"V2COMS_SETTINGS", settings},
          {"V2COMS_REGISTRY_DIR", dir.Path() + "/registry"},
          {"V2COMS_RUN_DIR", dir.Path() + "/run"},
          {"XDG_DATA_HOME", dir.Path() + "/data"},
          // No system bus: a DNS-SD browse never reaches the host's Avahi.
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.Path() + "/no-system-bus"}};
}

std::string HelperPath(const std::string &name) {
  // The slashes in the result keep the program from being searched on PATH.
  return std::string(V2_BINARY_DIR) + "/bin/" + name;
}

BackgroundProcess::~BackgroundProcess() {
  // Whoever drops the last shared pointer to a process thereby ends the program.
  Stop();
}

bool BackgroundProcess::IsRunning() {
  if (m_pid <= 0) return false;
  int status;
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
    // waitpid has collected the process, so its pid may be given to another one. Forgetting it
    // keeps a later Stop from signalling a stranger.
    m_pid = -1;
    return false;
  }
  return true;
}

void BackgroundProcess::Stop(std::chrono::milliseconds grace) {
  if (m_pid <= 0) return;
  kill(-m_pid, SIGTERM);
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  (void)Reap(m_pid, deadline);
  // Makes a second call harmless: TearDown and the destructor may both come here.
  m_pid = -1;
}

bool TestBed::Available(std::string &why, bool needNft) {
  if (geteuid() != 0) {
    why = "network namespace tests need root";
    return false;
  }
  for (const char *program : {"ip", "sysctl"}) {
    if (FindProgram(program).empty()) {
      why = std::string(program) + " is not installed";
      return false;
    }
  }
  if (needNft && FindProgram("nft").empty()) {
    why = "nft is not installed (Debian package nftables)";
    return false;
  }
  // A namespace of our own that goes again at once shows `ip netns` works.
  const std::string probe = std::string(kNamePrefix) + std::to_string(getpid()) + "-avail";
  const CommandResult added = Run({"ip", "netns", "add", probe});
  if (!added.Ok()) {
    why = "ip netns is not available: " + added.output;
    return false;
  }
  (void)Run({"ip", "netns", "del", probe});
  return true;
}

void TestBed::RemoveStale() {
  for (const std::string &ns : OurNamespaces()) {
    const pid_t owner = OwnerOf(ns);
    // Namespaces with our own pid may belong to another bed of this process that is still in use.
    if (owner == getpid()) continue;
    // Signal 0 only asks whether the process exists. Of the failures only ESRCH means it is gone;
    // EPERM, for example, comes from a living process of another user.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    DeleteNamespace(ns);
  }
  // /etc/netns folders whose namespace went without them.
  std::error_code error;
  // With the error argument a missing folder gives an empty loop instead of an exception.
  for (const auto &entry : std::filesystem::directory_iterator(kEtcNetnsDir, error)) {
    const std::string name = entry.path().filename().string();
    const pid_t owner = OwnerOf(name);
    // Leaves folders that do not follow our naming alone, and keeps 0 and -1 away from kill, where
    // they stand for groups of processes.
    if (owner <= 0 || owner == getpid()) continue;
    if (kill(owner, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), error);
  }
}

TestBed::TestBed() {
  RemoveStale();
  // Installed before the first namespace is made, so an interrupt during the set-up is covered as
  // well.
  InstallSignalCleanup();
  m_strPrefix = std::string(kNamePrefix) + std::to_string(getpid()) + "-" + std::to_string(g_nextBed++) + "-";
  m_strBridgeNs = m_strPrefix + "bridge";
  if (!AddNamespace("bridge")) return;
  if (Ip("bridge", {"link", "add", "br0", "type", "bridge"}))
    (void)Ip("bridge", {"link", "set", "br0", "up"});
}

TestBed::~TestBed() {
  TearDown();
}

std::string TestBed::Ns(const std::string &name) const {
  return m_strPrefix + name;
}

// Keeps an error that is already there, as later failures often follow from the first. It returns
// false so that callers can end with "return Fail(...)" or "ok || Fail(...)".
bool TestBed::Fail(const std::string &what, const CommandResult &result) {
  if (m_strError.empty()) m_strError = what + ": " + result.output;
  return false;
}

bool TestBed::AddNamespace(const std::string &name) {
  const std::string ns = Ns(name);
  const CommandResult added = Run({"ip", "netns", "add", ns});
  if (!added.Ok()) return Fail("ip netns add " + ns, added);
  // Recorded before the next step, so that TearDown removes the namespace even if that step fails.
  m_vNamespaces.push_back(ns);
  return Ip(name, {"link", "set", "lo", "up"});
}

bool TestBed::Attach(const std::string &name) {
  // The bridge end is named after a counter: names are local to the
  // bridge namespace, so they never meet other beds' names.
  const std::string port = "p" + std::to_string(m_nNextPort++);
  // The peer is created straight inside the host's namespace as eth0. As that name is fixed, a
  // host can be attached only once.
  if (!Ip("bridge", {"link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", Ns(name)}) ||
      !Ip("bridge", {"link", "set", port, "master", "br0", "up"}) ||
      !Ip(name, {"link", "set", "eth0", "up"})) {
    return false;
  }
  return true;
}

bool TestBed::AddHost(const std::string &name, const std::vector<std::string> &addresses) {
  if (!AddNamespace(name) || !Attach(name)) return false;
  for (const std::string &address : addresses) {
    std::vector<std::string> args = {"addr", "add", address, "dev", "eth0"};
    // A colon marks an IPv6 address. Without nodad it would stay tentative during duplicate
    // address detection, and a program could not bind to it at once.
    if (address.find(':') != std::string::npos) args.push_back("nodad");
    if (!Ip(name, args)) return false;
  }
  return true;
}

CommandResult TestBed::Exec(const std::string &name, const std::vector<std::string> &argv,
                            const Environment &env, std::chrono::milliseconds timeout) {
  // The hosts files are put in place when ip starts the program, so SetHosts has to come before
  // Exec or Start.
  std::vector<std::string> full = {"ip", "netns", "exec", Ns(name)};
  full.insert(full.end(), argv.begin(), argv.end());
  return Run(full, env, timeout);
}

bool TestBed::Ip(const std::string &name, const std::vector<std::string> &args) {
  // With -n, ip itself works on the namespace, so no netns exec is needed around it.
  std::vector<std::string> full = {"ip", "-n", Ns(name)};
  full.insert(full.end(), args.begin(), args.end());
  const CommandResult result = Run(full);
  if (!result.Ok()) {
    std::string text;
    for (const std::string &word : full) text += word + " ";
    return Fail(text, result);
  }
  return true;
}

bool TestBed::Sysctl(const std::string &name, const std::string &assignment) {
  const CommandResult result = Exec(name, {"sysctl", "-q", "-w", assignment});
  return result.Ok() || Fail("sysctl " + assignment, result);
}

bool TestBed::SetHosts(const std::string &name, const std::vector<std::string> &entries) {
  const std::string dir = std::string(kEtcNetnsDir) + "/" + Ns(name);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::ofstream hosts(dir + "/hosts", std::ios::trunc);
  hosts << "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
  for (const std::string &entry : entries) hosts << entry << "\n";
  std::ofstream resolv(dir + "/resolv.conf", std::ios::trunc);
  resolv << "# no name server: look-ups stay inside the namespace\n";
  // A stream that failed to open stays in the failed state through the writes, so one test here
  // covers both.
  if (!hosts || !resolv) {
    m_strError = "cannot write " + dir;
    return false;
  }
  return true;
}

bool TestBed::Nft(const std::string &name, const std::string &ruleset) {
  char path[] = "/tmp/v2t-nft-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    m_strError = "mkstemp failed";
    return false;
  }
  const ssize_t written = write(fd, ruleset.data(), ruleset.size());
  close(fd);
  CommandResult result;
  // nft runs only after a complete write, so a cut-off rule set is never loaded. The path is valid
  // inside the namespace too, since only the network is separate. nft applies the file as a whole
  // or not at all.
  if (written == static_cast<ssize_t>(ruleset.size())) result = Exec(name, {"nft", "-f", path});
  unlink(path);
  return result.Ok() || Fail("nft -f in " + Ns(name), result);
}

bool TestBed::DropEcho(const std::string &name) {
  // The inet family covers IPv4 and IPv6 in one table. Only echo requests are dropped; the host
  // still answers everything else.
  return Nft(name,
             "table inet v2t_noecho {\n"
             "  chain in {\n"
             "    type filter hook input priority 0; policy accept;\n"
             "    icmp type echo-request drop\n"
             "    icmpv6 type echo-request drop\n"
             "  }\n"
             "}\n");
}

bool TestBed::AddPacketLoss(const std::string &name, const std::string &match, int percent) {
  if (percent <= 0) return true;
  // numgen's comparison takes 0-99: all packets need no random number.
  const std::string which = percent >= 100 ? "" : " numgen random mod 100 < " + std::to_string(percent);
  // nft adds to a table that already exists, so losses combine: two calls with 50 for the same
  // match let about a quarter through.
  return Nft(name,
             "table inet v2t_loss {\n"
             "  chain in {\n"
             "    type filter hook input priority 0; policy accept;\n"
             "    " +
                 match + which +
                 " drop\n"
                 "  }\n"
                 "}\n");
}

std::shared_ptr<BackgroundProcess> TestBed::Start(const std::string &name,
                                                  const std::vector<std::string> &argv,
                                                  const std::string &logPath, const Environment &env) {
  // O_TRUNC empties an old log before the program starts, so a reader that waits for a line cannot
  // find one from an earlier run.
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    m_strError = "cannot open " + logPath;
    return nullptr;
  }
  std::vector<std::string> full = {"ip", "netns", "exec", Ns(name)};
  full.insert(full.end(), argv.begin(), argv.end());
  const pid_t pid = Spawn(full, env, fd);
  close(fd);
  if (pid < 0) {
    m_strError = "cannot start " + argv[0];
    return nullptr;
  }
  // ip netns exec replaces itself with the program, so this pid is the program's own.
  auto process = std::make_shared<BackgroundProcess>(pid, argv[0]);
  // This reference is weak, as TearDown shows with lock(): the caller has to keep the returned
  // pointer for as long as the program should run. Start does not wait until the program is ready.
  m_vProcesses.push_back(process);
  return process;
}

std::shared_ptr<BackgroundProcess> TestBed::StartSnmpsim(const std::string &name, const std::string &address,
                                                         const std::string &dataFile,
                                                         const std::string &community,
                                                         const ScratchDir &scratch, const std::string &fromNs,
                                                         std::chrono::milliseconds wait) {
  // snmpsim binds as root, then runs as nobody, who must read the data and
  // write the cache.
  const std::string dir = scratch.Path() + "/snmpsim-" + Ns(name) + "-" + address;
  std::error_code error;
  std::filesystem::create_directories(dir + "/data", error);
  std::filesystem::create_directories(dir + "/cache", error);
  // snmpsim chooses the data file by community: requests with "public" are answered from
  // public.snmprec.
  std::filesystem::copy_file(dataFile, dir + "/data/" + community + ".snmprec",
                             std::filesystem::copy_options::overwrite_existing, error);
  // A data folder that could not be made shows up here too, because the copy into it then fails.
  if (error) {
    m_strError = "cannot copy " + dataFile + ": " + error.message();
    return nullptr;
  }
  (void)Run({"chown", "-R", "nobody:nogroup", dir});
  auto agent = Start(name,
                     {"snmpsimd", "--data-dir=" + dir + "/data", "--cache-dir=" + dir + "/cache",
                      "--agent-udpv4-endpoint=" + address + ":161", "--process-user=nobody",
                      "--process-group=nogroup", "--logging-method=null"},
                     dir + "/snmpsim.log");
  if (!agent) return nullptr;
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    // An agent that has already ended will not answer any more, so the rest of the wait is saved.
    if (!agent->IsRunning()) break;
    // Asking from fromNs tests the way over the bridge as well; that namespace must already exist
    // and have an address in reach.
    if (SnmpAnswers(fromNs, address, community)) return agent;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_strError = "snmpsim on " + address + " in " + Ns(name) + " does not answer (log " + dir + "/snmpsim.log)";
  // The local pointer is the last one to the agent, so returning null also stops it.
  return nullptr;
}

bool TestBed::SnmpAnswers(const std::string &fromNs, const std::string &address,
                          const std::string &community) {
  // One request with 0.3 seconds and no retry, so an unanswered call returns quickly; the callers
  // repeat it in their own loops.
  return Exec(fromNs,
              {"snmpget", "-v1", "-c", community, "-t", "0.3", "-r", "0", "-Oqv", address,
               "1.3.6.1.2.1.1.2.0"},
              {{"MIBS", ""}}, std::chrono::milliseconds(3000))
      .Ok();
}

void TestBed::TearDown() {
  for (const std::weak_ptr<BackgroundProcess> &weak : m_vProcesses) {
    // A pointer that cannot be locked belongs to a process whose owner has already let go of it.
    // Stopping here first gives the programs a chance to end by SIGTERM before DeleteNamespace
    // kills what is left.
    if (const auto process = weak.lock()) process->Stop();
  }
  m_vProcesses.clear();
  // Hosts first, the bridge last (deleting a host takes its veth pair
  // with it).
  for (auto it = m_vNamespaces.rbegin(); it != m_vNamespaces.rend(); ++it) DeleteNamespace(*it);
  // With both lists empty, a second call, such as the destructor's after an explicit TearDown,
  // does nothing.
  m_vNamespaces.clear();
}

}  // namespace netns
