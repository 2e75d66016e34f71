// The CUPS backend's test bed.
#include "netns/support/cups_bed.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace netns {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// SNMPv3 user of the secure printer (the library's settings give the same).
constexpr char kV3User[] = "shades";
// SNMPv3 passphrases need at least eight characters. The same constants feed the library's
// settings, snmpd's createUser line and the snmpget check, so all three stay in step.
constexpr char kV3Auth[] = "shaauthpass1";
constexpr char kV3Priv[] = "shaprivpass1";

// The first field is the namespace name that later calls to Start and StartSink must repeat. The
// two printers with Agent::None get their agents from StartSecureAgent and StartHostileAgent
// instead.
std::vector<DiscoveryDevice> Printers() {
  using Agent = DiscoveryDevice::Agent;
  return {
      {"colour", kCupsColour, Agent::Snmpsim, "testprinter.snmprec", {}},
      {"mono", kCupsMono, Agent::Snmpsim, "monolaser.snmprec", {}},
      {"label", kCupsLabel, Agent::Snmpsim, "labelprinter.snmprec", {}},
      {"refuse", kCupsRefuse, Agent::Snmpsim, "monolaser.snmprec", {}},
      {"secure", kCupsSecure, Agent::None, "", {}},
      {"hostile", kCupsHostile, Agent::None, "", {}},
  };
}

// A file that cannot be opened reads as empty text, so the polling loops below can call this
// before the log exists.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// False when the stream reports an error or the mode cannot be set.
bool WriteText(const std::string &path, const std::string &text, fs::perms perms) {
  {
    // The inner scope closes the file before its mode is set. permissions() replaces the whole
    // mode, so the result does not depend on the umask.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code error;
  fs::permissions(path, perms, error);
  return !error;
}

}  // namespace

std::string BackendPath() {
  return std::string(V2_BINARY_DIR) + "/cups/backend/v2coms";
}

// Builds in order of need: settings, agents, sinks, and cupsd last. The first failure returns with
// m_strError set and the later steps are not run; when the discovery bed itself failed, Error()
// passes on its message.
CupsBed::CupsBed() : m_discovery(Printers()) {
  if (!m_discovery.Ok()) return;
  // cupsd runs filters as lp, who must reach them in the scratch directory.
  std::error_code ignored;
  // The mode comes to 0755, so lp can enter and read but not write.
  fs::permissions(Scratch(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ignored);
  // The backend's settings: the bed's networks only (no USB of the
  // machine), and the SNMPv3 user of the secure printer.
  const Environment &env = m_discovery.Env();
  // This path reaches the backend through the SetEnv lines that StartCupsd writes from the same
  // environment.
  std::ofstream(env.at("V2COMS_SETTINGS"), std::ios::trunc)
      << "cups.discovery_types = sweep, broadcast\n"
      << "cups.discovery_seconds = 15\n"
      << "snmpv3.user = " << kV3User << "\nsnmpv3.auth_passphrase = " << kV3Auth
      << "\nsnmpv3.priv_passphrase = " << kV3Priv << "\n";
  if (!StartSecureAgent() || !StartHostileAgent()) return;
  // The hostile printer is absent here because StartHostileAgent starts its sink. The label and
  // refuse printers get none, so nothing of the bed listens on their port 9100.
  for (const auto &[name, address] : std::vector<std::pair<std::string, std::string>>{
           {"colour", kCupsColour}, {"mono", kCupsMono}, {"secure", kCupsSecure}}) {
    if (!StartSink(name, address)) return;
  }
  StartCupsd();
}

// Runs snmpd on two configuration files, one with the access rule and the fixed answers, one with
// the user's keys, then polls until an authenticated and encrypted request succeeds.
bool CupsBed::StartSecureAgent() {
  const std::string dir = Scratch() + "/secure";
  std::error_code ignored;
  fs::create_directories(dir + "/persist", ignored);
  // An SNMPv3-only printer: no community at all.
  std::ofstream(dir + "/snmpd.conf")
      << "rouser " << kV3User << " priv\n"
      << "sysobjectid .1.3.6.1.4.1.99999.1.5.610\n"
      << "sysName " << kSecureSysName << "\nsysLocation Vault\n"
      << "override .1.3.6.1.2.1.25.3.2.1.3.1 octet_str \"V2Test SecureLaser 610\"\n"
      // hrPrinterDetectedErrorState 0x40 ('@'): noPaper.
      << "override .1.3.6.1.2.1.25.3.5.1.2.1 octet_str \"@\"\n"
      << "dontLogTCPWrappersConnects yes\n";
  // The user stands in a file of its own in the persistent directory, where net-snmp keeps user
  // keys.
  std::ofstream(dir + "/persist/snmpd.conf")
      << "createUser " << kV3User << " SHA \"" << kV3Auth << "\" DES \"" << kV3Priv << "\"\n";
  // -C makes snmpd ignore its default and persistent configuration, so both files must be named
  // after -c or the user would not exist. -Lo sends the log to standard output, and the empty MIBS
  // loads no MIB files.
  auto agent = m_discovery.Bed().Start(
      "secure",
      {"snmpd", "-f", "-Lo", "-C", "-c", dir + "/snmpd.conf," + dir + "/persist/snmpd.conf", "-p",
       dir + "/snmpd.pid", "-I", "-smux", std::string("udp:") + kCupsSecure + ":161"},
      dir + "/snmpd.log", {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", dir + "/persist"}});
  if (!agent) {
    m_strError = "cannot start snmpd: " + m_discovery.Bed().Error();
    return false;
  }
  // Stored before the wait, so the bed holds the process even when the agent never answers.
  m_vProcesses.push_back(agent);
  // Wait until it answers the user.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // Each try waits half a second without a retry, leaving the pacing to the loop. An answer to
    // this authPriv request for sysName shows that the user and both passphrases work. The client
    // gets a persistent directory apart from the agent's.
    const CommandResult got = m_discovery.Bed().Exec(
        "scanner", {"snmpget", "-v3", "-l",    "authPriv", "-u",   kV3User,     "-a",
                    "SHA",     "-A",  kV3Auth, "-x",       "DES",  "-X",        kV3Priv,
                    "-t",      "0.5", "-r",    "0",        "-Oqv", kCupsSecure, "1.3.6.1.2.1.1.5.0"},
        {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", dir + "/client"}});
    if (got.Ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_strError = "the SNMPv3 agent does not answer: " + ReadText(dir + "/snmpd.log");
  return false;
}

// Composes the printer's data file, serves it with snmpsim and adds a sink, so one result tells
// the constructor whether the whole printer is up.
bool CupsBed::StartHostileAgent() {
  // Data lines end at a newline, so a value containing one must be written in hexadecimal under
  // tag 4x: a newline becomes 0a, a double quote 22. The unsigned char keeps the digit index
  // within 0 to 15 for bytes above 127.
  auto hex = [](const std::string &text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  // The lines stand in ascending OID order, which snmpsim relies on to find the next variable. A
  // new line must be put in its place, not just at the end.
  std::string data = "1.3.6.1.2.1.1.1.0|4|hostile\n1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.99999.1.6.666\n";
  data += "1.3.6.1.2.1.1.4.0|4|nobody\n";
  data += "1.3.6.1.2.1.1.5.0|4x|" + hex("bad\"name\\") + "\n";
  data += "1.3.6.1.2.1.1.6.0|4x|" + hex("Room \"1\"\nnetwork v2coms://6.6.6.6") + "\n";
  data += "1.3.6.1.2.1.25.3.2.1.2.1|6|1.3.6.1.2.1.25.3.1.5\n";
  data += "1.3.6.1.2.1.25.3.2.1.3.1|4x|" + hex("V2Test \"Evil\"\nModel\\ 9") + "\n";
  // hrPrinterDetectedErrorState 0x84: lowPaper and jammed.
  data += "1.3.6.1.2.1.25.3.5.1.2.1|4x|84\n";
  data += "1.3.6.1.2.1.43.5.1.1.1.1|65|4\n";
  // Descriptions (column 6) and levels (column 9) need a loop each: a single loop would put 9.1
  // before 6.2 and break the order. Supply 7, for example, gets the level 7.
  for (int i = 1; i <= 40; ++i)
    data += "1.3.6.1.2.1.43.11.1.1.6.1." + std::to_string(i) + "|4|Supply " + std::to_string(i) + "\n";
  for (int i = 1; i <= 40; ++i)
    data += "1.3.6.1.2.1.43.11.1.1.9.1." + std::to_string(i) + "|2|" + std::to_string(i) + "\n";
  data += "1.3.6.1.2.1.43.15.1.1.2.1.1|2|6\n";
  const std::string file = Scratch() + "/hostile.snmprec";
  if (!WriteText(file, data, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read)) {
    m_strError = "cannot write the hostile printer's data";
    return false;
  }
  auto agent = m_discovery.Bed().StartSnmpsim("hostile", kCupsHostile, file, "public", m_discovery.Scratch(),
                                              "scanner");
  if (!agent) {
    m_strError = "cannot start the hostile printer: " + m_discovery.Bed().Error();
    return false;
  }
  m_vProcesses.push_back(agent);
  return StartSink("hostile", kCupsHostile);
}

// The folder carries the port unless it is 9100, which keeps the jobs of two sinks of one printer
// apart: sink-refuse for 9100, sink-refuse-9101 for 9101. Job() reaches the second under the name
// refuse-9101.
bool CupsBed::StartSink(const std::string &name, const std::string &address, int port, bool stall) {
  const std::string dir = Scratch() + "/sink-" + name + (port == 9100 ? "" : "-" + std::to_string(port));
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  std::vector<std::string> argv = {HelperPath("tcp_sink"), address, std::to_string(port), dir};
  if (stall) argv.push_back("stall");
  auto sink = m_discovery.Bed().Start(name, argv, dir + "/sink.log");
  if (!sink) {
    m_strError = "cannot start the sink of " + name;
    return false;
  }
  m_vProcesses.push_back(sink);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // rfind with position 0 tests only the start of the log, so "ready" must be the helper's first
    // output. An empty log gives npos and the wait goes on.
    if (ReadText(dir + "/sink.log").rfind("ready", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_strError = "the sink of " + name + " did not start: " + ReadText(dir + "/sink.log");
  return false;
}

// The file's existence counts as the job's arrival, so the sink must use this name only for a
// complete job. A timeout of zero returns nothing without looking.
std::optional<std::string> CupsBed::Job(const std::string &name, int n, std::chrono::milliseconds timeout) {
  const std::string path = Scratch() + "/sink-" + name + "/job-" + std::to_string(n) + ".bin";
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    std::error_code error;
    if (fs::exists(path, error)) return ReadText(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// StartCupsd writes this file, so it exists only once the bed has come that far.
std::string CupsBed::SideChannelPpd() const {
  return Scratch() + "/sidechannel.ppd";
}

// The second file holds what cupsd printed itself, such as complaints from before it opened its
// error log. A missing file adds nothing.
std::string CupsBed::CupsdLog() const {
  return ReadText(Scratch() + "/cupsd/log/error_log") + ReadText(Scratch() + "/cupsd/log/cupsd.out");
}

// Gives cupsd a directory tree, a ServerBin and configuration files of its own under the scratch
// directory, then starts it and waits until a client reaches it.
bool CupsBed::StartCupsd() {
  const std::string dir = Scratch() + "/cupsd";
  const std::string serverBin = dir + "/serverbin";
  std::error_code error;
  for (const char *sub :
       {"state", "cache", "tmp", "spool", "log", "ppd", "serverbin/backend", "serverbin/filter"})
    fs::create_directories(dir + "/" + sub, error);
  // The system's helper daemons and filters; our backend only. A backend
  // that others may not read or run (0700) is run as root, as installed.
  fs::create_directory_symlink("/usr/lib/cups/daemon", serverBin + "/daemon", error);
  // The filters are linked one by one, not as a directory, so that the bed's own filter can be
  // added beside them without touching the system's folder. With the error argument a missing
  // folder makes the loop run zero times.
  for (const fs::directory_entry &filter : fs::directory_iterator("/usr/lib/cups/filter", error))
    fs::create_symlink(filter.path(), serverBin + "/filter/" + filter.path().filename().string(), error);
  // The PPD names its filter without a path, and cupsd looks such names up in ServerBin/filter.
  fs::create_symlink(HelperPath("cups_sc_filter"), serverBin + "/filter/cups_sc_filter", error);
  // exec keeps the process cupsd started, so its signals reach the backend, and "$@" hands over
  // the arguments unsplit.
  if (!WriteText(serverBin + "/backend/v2coms", "#!/bin/sh\nexec " + BackendPath() + " \"$@\"\n",
                 fs::perms::owner_all)) {
    m_strError = "cannot write the backend";
    return false;
  }
  // Set before the wait below, since Client() reads it through ClientEnv(). A Unix socket path is
  // limited to about 108 bytes on Linux, so the scratch path must stay short.
  m_strSocket = dir + "/cups.sock";
  const Environment &env = m_discovery.Env();
  // With retry-job a failed job is tried again after two seconds instead of stopping its queue.
  // The debug level brings the backend's debug messages into the log that CupsdLog() returns.
  std::string conf = "Listen " + m_strSocket +
                     "\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType None\nWebInterface No\n"
                     "LogLevel debug\nJobRetryInterval 2\nErrorPolicy retry-job\n"
                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  // These directives belong in cups-files.conf, not cupsd.conf, hence the second file. Each path
  // lies under dir, away from the machine's own cupsd.
  std::string files = "ServerRoot " + dir + "\nServerBin " + serverBin + "\nStateDir " + dir +
                      "/state\nCacheDir " + dir + "/cache\nTempDir " + dir + "/tmp\nRequestRoot " + dir +
                      "/spool\nErrorLog " + dir + "/log/error_log\nAccessLog " + dir +
                      "/log/access_log\nPageLog " + dir +
                      "/log/page_log\nSystemGroup root\nSandboxing Relaxed\n";
  // The library's environment for the backend (cupsd passes nothing else).
  for (const auto &[key, value] : env) files += "SetEnv " + key + " " + value + "\n";
  // The cupsFilter line sends text/plain jobs through cups_sc_filter at cost 0. The page is A4 in
  // points: 210 mm / 25.4 * 72 is about 595, and 297 mm gives 842.
  const std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"V2SC.PPD\"\n*Manufacturer: \"V2Test\"\n"
      "*Product: \"(V2Test)\"\n*ModelName: \"V2Test Side Channel\"\n*ShortNickName: \"V2Test Side Channel\"\n"
      "*NickName: \"V2Test Side Channel\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
      "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
      "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n*cupsFilter: \"text/plain 0 cups_sc_filter\"\n"
      "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n"
      "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n*DefaultPaperDimension: A4\n"
      "*PaperDimension A4: \"595 842\"\n";
  // The configuration files get mode 0600; the PPD gets 0644, so that other users can read it.
  if (!WriteText(dir + "/cupsd.conf", conf, fs::perms::owner_read | fs::perms::owner_write) ||
      !WriteText(dir + "/cups-files.conf", files, fs::perms::owner_read | fs::perms::owner_write) ||
      !WriteText(
          SideChannelPpd(), ppd,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)) {
    m_strError = "cannot write the cupsd configuration";
    return false;
  }
  auto cupsd = m_discovery.Bed().Start(
      "scanner", {"cupsd", "-f", "-c", dir + "/cupsd.conf", "-s", dir + "/cups-files.conf"},
      dir + "/log/cupsd.out");
  if (!cupsd) {
    m_strError = "cannot start cupsd";
    return false;
  }
  m_vProcesses.push_back(cupsd);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // lpstat can report a scheduler that is "not running" without failing, so its text is checked
    // as well as its status. A try begun just before the deadline may add its own two seconds to
    // the ten.
    const CommandResult status = Client({"lpstat", "-r"}, std::chrono::milliseconds(2000));
    if (status.Ok() && status.output.find("not running") == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_strError = "cupsd did not answer: " + CupsdLog();
  return false;
}

// The socket path is empty until StartCupsd has set it, so this is of use only after that.
Environment CupsBed::ClientEnv() const {
  return {{"CUPS_SERVER", m_strSocket}};
}

// Uses Run rather than the bed's Exec, so the program stays outside the scanner namespace and
// finds cupsd by the socket's path.
CommandResult CupsBed::Client(const std::vector<std::string> &argv, std::chrono::milliseconds timeout) {
  return Run(argv, ClientEnv(), timeout);
}

// Shell takes only a command line, so the input goes through a file. That file is the same for
// every call, so calls must not overlap. Arguments are wrapped in single quotes and must contain
// none: {"1", "user"} becomes '1' 'user'.
CommandResult CupsBed::Backend(const std::vector<std::string> &args, const Environment &extra,
                               const std::string &input, std::chrono::milliseconds timeout) {
  const std::string inputPath = Scratch() + "/backend-input";
  std::ofstream(inputPath, std::ios::binary | std::ios::trunc) << input;
  std::string command = "exec " + BackendPath();
  for (const std::string &arg : args) command += " '" + arg + "'";
  command += " < '" + inputPath + "'";
  return Shell(command, extra, timeout);
}

// Works on a copy of the bed's environment, in which an entry of extra replaces one with the same
// key.
CommandResult CupsBed::Shell(const std::string &command, const Environment &extra,
                             std::chrono::milliseconds timeout) {
  Environment env = m_discovery.Env();
  for (const auto &[key, value] : extra) env[key] = value;
  return m_discovery.Bed().Exec("scanner", {"sh", "-c", command}, env, timeout);
}

}  // namespace netns
