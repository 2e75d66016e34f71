// "v2coms snmp -v 1" against misbehaving SNMPv1 agents: a small agent of
// the test's own on a loopback address, port 161, serving three variables
// and answering each request as the case's script says (garbage, lengths
// that overrun, foreign request-ids, late duplicates, an OID that does not
// move on, silence, error-status, answers up to the largest datagram, an
// impostor that answers from another address or port). Every walk ends in success only at the
// end of the subtree or of the agent's MIB; every other ending exits 1
// after the rows it got and names its cause.
#include "snmpv1_decode.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using v2coms_tool::OidArcs;
using v2coms_tool::SnmpV1Message;
using Bytes = std::string;

constexpr int kOwnAgentThirdOctet = 84;
constexpr int kAgentPort = 161;

// ---------------------------------------------------------------------------
// BER for the agent's answers

Bytes Tlv(uint8_t tag, const Bytes &content) {
  Bytes out(1, static_cast<char>(tag));
  const size_t length = content.size();
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
  } else if (length <= 0xFF) {
    out += {static_cast<char>(0x81), static_cast<char>(length)};
  } else {
    out += {static_cast<char>(0x82), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  }
  return out + content;
}

Bytes Int(int64_t value) {
  Bytes content;
  for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<char>((value >> shift) & 0xFF));
  while (content.size() > 1 && ((content[0] == 0 && !(content[1] & 0x80)) ||
                                (content[0] == static_cast<char>(0xFF) && (content[1] & 0x80)))) {
    content.erase(0, 1);
  }
  return Tlv(v2coms_tool::kBerInteger, content);
}

Bytes Oid(const OidArcs &arcs) {
  Bytes content(1, static_cast<char>(arcs[0] * 40 + arcs[1]));
  for (size_t i = 2; i < arcs.size(); ++i) {
    Bytes arc(1, static_cast<char>(arcs[i] & 0x7F));
    for (uint32_t rest = arcs[i] >> 7; rest; rest >>= 7)
      arc.insert(arc.begin(), static_cast<char>(0x80 | (rest & 0x7F)));
    content += arc;
  }
  return Tlv(v2coms_tool::kBerObjectId, content);
}

struct Variable {
  OidArcs name;
  Bytes value;  // the whole value element
};

Bytes Answer(int32_t requestId, const std::vector<Variable> &variables, int32_t status = 0, int32_t index = 0,
             int64_t version = 0) {
  Bytes list;
  for (const Variable &v : variables) list += Tlv(v2coms_tool::kBerSequence, Oid(v.name) + v.value);
  const Bytes pdu = Tlv(v2coms_tool::kPduGetResponse,
                        Int(requestId) + Int(status) + Int(index) + Tlv(v2coms_tool::kBerSequence, list));
  return Tlv(v2coms_tool::kBerSequence, Int(version) + Tlv(v2coms_tool::kBerOctetString, "public") + pdu);
}

// The agent's MIB: three rows of the sysORID column.
const OidArcs kColumn = {1, 3, 6, 1, 2, 1, 1, 9, 1, 2};
const std::vector<Variable> kRows = {
    {{1, 3, 6, 1, 2, 1, 1, 9, 1, 2, 1}, Oid({1, 3, 6, 1, 6, 3, 10, 3, 1, 1})},
    {{1, 3, 6, 1, 2, 1, 1, 9, 1, 2, 2}, Oid({1, 3, 6, 1, 6, 3, 11, 3, 1, 1})},
    {{1, 3, 6, 1, 2, 1, 1, 9, 1, 2, 3}, Tlv(v2coms_tool::kBerIpAddress, Bytes("\xC0\x00\x02\x2D", 4))},
};
const char kWalkLines[] =
    ".1.3.6.1.2.1.1.9.1.2.1 = OID: .1.3.6.1.6.3.10.3.1.1\n"
    ".1.3.6.1.2.1.1.9.1.2.2 = OID: .1.3.6.1.6.3.11.3.1.1\n"
    ".1.3.6.1.2.1.1.9.1.2.3 = IpAddress: 192.0.2.45\n";

int CompareArcs(const OidArcs &a, const OidArcs &b) {
  return a < b ? -1 : (a == b ? 0 : 1);
}

// The answer a correct agent gives: the row asked for (get) or the one
// after it (get-next), else noSuchName.
Bytes CorrectAnswer(const SnmpV1Message &request) {
  const OidArcs &asked = request.varbinds.at(0).name;
  for (const Variable &row : kRows) {
    const int order = CompareArcs(row.name, asked);
    if ((request.pduType == v2coms_tool::kPduGetRequest && order == 0) ||
        (request.pduType == v2coms_tool::kPduGetNextRequest && order > 0)) {
      return Answer(request.requestId, {row});
    }
  }
  return Answer(request.requestId, {{asked, Tlv(v2coms_tool::kBerNull, "")}}, v2coms_tool::kErrNoSuchName, 1);
}

// What the agent sends for request number n (from 0), given the correct
// answer and the answer it sent before.
using Script = std::function<std::vector<Bytes>(int n, const SnmpV1Message &request, const Bytes &correct,
                                                const Bytes &previous)>;

// A UDP socket bound to address:port (port 0: one the system picks), or -1.
int BoundUdpSocket(const std::string &address, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) == 1 &&
      bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// Where an impostor sends its datagrams from: port 161 of another claimed
// loopback address, or another port of the agent's own address.
enum class Impostor { None, OtherAddress, OtherPort };

// The agent: one UDP socket on a claimed loopback address and a thread that
// answers by the script until stopped. With an impostor, the impostor's
// script is played first for each request, from the impostor's socket.
class ScriptedAgent {
 public:
  explicit ScriptedAgent(Script script, Impostor impostor = Impostor::None, Script impostorScript = nullptr)
      : m_script(std::move(script)),
        m_impostorScript(std::move(impostorScript)),
        m_eImpostor(impostor),
        m_lease(kOwnAgentThirdOctet, kAgentPort) {
    if (impostor == Impostor::OtherAddress) {
      m_upImpostorLease = std::make_unique<peers::LoopbackLease>(kOwnAgentThirdOctet, kAgentPort);
    }
  }
  ~ScriptedAgent() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
    if (m_nImpostorFd >= 0) close(m_nImpostorFd);
  }
  ScriptedAgent(const ScriptedAgent &) = delete;
  ScriptedAgent &operator=(const ScriptedAgent &) = delete;

  bool Start() {
    if (m_lease.Address().empty()) return false;
    m_fd = BoundUdpSocket(m_lease.Address(), kAgentPort);
    if (m_fd < 0) return false;
    if (m_eImpostor == Impostor::OtherAddress) {
      if (m_upImpostorLease->Address().empty()) return false;
      m_nImpostorFd = BoundUdpSocket(m_upImpostorLease->Address(), kAgentPort);
    } else if (m_eImpostor == Impostor::OtherPort) {
      m_nImpostorFd = BoundUdpSocket(m_lease.Address(), 0);
    }
    if (m_eImpostor != Impostor::None && m_nImpostorFd < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
  }
  const std::string &Address() const { return m_lease.Address(); }
  int Requests() const { return m_nRequests; }

 private:
  void Serve() {
    Bytes previous;
    while (!m_bStop) {
      pollfd ready{m_fd, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      char buffer[2048];
      sockaddr_in from{};
      socklen_t fromLength = sizeof(from);
      const ssize_t got =
          recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
      if (got <= 0) continue;
      SnmpV1Message request;
      std::string why;
      if (!v2coms_tool::DecodeSnmpV1Message(reinterpret_cast<const uint8_t *>(buffer),
                                            static_cast<size_t>(got), request, why) ||
          request.varbinds.empty()) {
        continue;
      }
      const Bytes correct = CorrectAnswer(request);
      const int n = m_nRequests++;
      if (m_nImpostorFd >= 0) {
        for (const Bytes &datagram : m_impostorScript(n, request, correct, previous)) {
          sendto(m_nImpostorFd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from),
                 fromLength);
        }
      }
      for (const Bytes &datagram : m_script(n, request, correct, previous)) {
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
      }
      previous = correct;
    }
  }

  Script m_script;
  Script m_impostorScript;
  Impostor m_eImpostor;
  peers::LoopbackLease m_lease;
  std::unique_ptr<peers::LoopbackLease> m_upImpostorLease;
  int m_fd = -1;
  int m_nImpostorFd = -1;
  std::thread m_thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nRequests{0};
};

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun RunProgram(const std::vector<std::string> &args) {
  ToolRun run;
  char errFile[] = "/tmp/v2coms-faults-XXXXXX";
  const int fd = mkstemp(errFile);
  if (fd < 0) return run;
  close(fd);
  std::vector<std::string> argv = {"sh", "-c",    "f=$1; shift; exec \"$@\" 2>\"$f\"",
                                   "sh", errFile, std::string(V2_BINARY_DIR) + "/bin/v2coms"};
  argv.insert(argv.end(), args.begin(), args.end());
  run.status = peers::RunCommand(argv, {}, run.out, 20s);
  run.err = peers::ReadFileText(errFile);
  unlink(errFile);
  return run;
}

// Scripts.
std::vector<Bytes> Correctly(int, const SnmpV1Message &, const Bytes &correct, const Bytes &) {
  return {correct};
}

Script AfterRows(int good, Script then) {
  return [good, then](int n, const SnmpV1Message &request, const Bytes &correct, const Bytes &previous) {
    return n < good ? std::vector<Bytes>{correct} : then(n, request, correct, previous);
  };
}

std::vector<Bytes> Garbage(int, const SnmpV1Message &, const Bytes &, const Bytes &) {
  return {"\x30\x03\x02\x01"};
}

// The outer length says 40 bytes more than the datagram has.
std::vector<Bytes> OverrunLength(int, const SnmpV1Message &, const Bytes &correct, const Bytes &) {
  Bytes bytes = correct;
  bytes[1] = static_cast<char>(static_cast<unsigned char>(bytes[1]) + 40);
  return {bytes};
}

std::vector<Bytes> ForeignRequestId(int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
  return {Answer(request.requestId + 1, {kRows[0]})};
}

std::vector<Bytes> VersionTwoC(int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
  return {Answer(request.requestId, {kRows[0]}, 0, 0, 1)};
}

// The answer to the previous request again, then the right one.
std::vector<Bytes> LateDuplicateFirst(int, const SnmpV1Message &, const Bytes &correct,
                                      const Bytes &previous) {
  if (previous.empty()) return {correct};
  return {previous, correct};
}

// Request 1 (the second) gets the first row again, with its own id.
std::vector<Bytes> FirstRowAgainOnce(int n, const SnmpV1Message &request, const Bytes &correct,
                                     const Bytes &) {
  if (n == 1) return {Answer(request.requestId, {kRows[0]})};
  return {correct};
}

std::vector<Bytes> AlwaysTheFirstRow(int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
  return {Answer(request.requestId, {kRows[0]})};
}

std::vector<Bytes> Silent(int, const SnmpV1Message &, const Bytes &, const Bytes &) {
  return {};
}

std::vector<Bytes> GenErr(int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
  return {Answer(request.requestId, {{request.varbinds[0].name, Tlv(v2coms_tool::kBerNull, "")}},
                 v2coms_tool::kErrGenErr, 1)};
}

// The answer of the agent with its first row's value replaced.
std::vector<Bytes> FirstRowValued(int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
  return {Answer(request.requestId, {{kRows[0].name, Tlv(v2coms_tool::kBerOctetString, "impostor")}})};
}

// A string of length bytes, whole, and a binary one.
std::vector<Bytes> LongValues(size_t length, const SnmpV1Message &request) {
  return {Answer(request.requestId,
                 {{{1, 3, 6, 1, 2, 1, 1, 1, 0}, Tlv(v2coms_tool::kBerOctetString, Bytes(length, 'a'))},
                  {{1, 3, 6, 1, 2, 1, 1, 5, 0}, Tlv(v2coms_tool::kBerOctetString, Bytes("a\0b", 3))}})};
}

bool IsRoot() {
  return geteuid() == 0;
}

TEST(SnmpFaultsPeerTest, WalkSucceedsOnlyAtTheEndAndNamesEveryOtherEnding) {
  if (!IsRoot()) GTEST_SKIP() << "the agent listens on port 161: run as root";
  const std::string walkRoot = ".1.3.6.1.2.1.1.9.1.2";
  const std::string rows = kWalkLines;
  const std::string firstRow = rows.substr(0, rows.find('\n') + 1);
  const std::string twoRows = rows.substr(0, rows.find('\n', firstRow.size()) + 1);
  struct Case {
    const char *name;
    Script script;
    int status;
    std::string out;
    const char *err;  // contained in standard error
  };
  const Case cases[] = {
      {"EndOfTheAgentsMib", Correctly, 0, rows + "End of MIB\n", ""},
      {"Garbage", Garbage, 1, "",
       "no answer that parses came within 0.3 s, 1 attempt; the last datagram was refused"},
      {"GarbageAfterTwoRows", AfterRows(2, Garbage), 1, twoRows, "the last datagram was refused"},
      {"LengthOverrun", OverrunLength, 1, "", "the message is longer than the bytes that hold it"},
      {"ForeignRequestId", ForeignRequestId, 1, "", "only foreign answers came within 0.3 s, 1 attempt"},
      {"NotSnmpV1", VersionTwoC, 1, "", "not SNMPv1"},
      {"LateDuplicatesPassedOver", LateDuplicateFirst, 0, rows + "End of MIB\n", ""},
      {"RepeatedOidAskedOnceMore", FirstRowAgainOnce, 0, rows + "End of MIB\n", ""},
      {"OidThatNeverMovesOn", AlwaysTheFirstRow, 1, firstRow + firstRow,
       "OID not increasing: .1.3.6.1.2.1.1.9.1.2.1 after .1.3.6.1.2.1.1.9.1.2.1"},
      {"SilenceAfterOneRow", AfterRows(1, Silent), 1, firstRow,
       "timed out: no answer within 0.3 s, 1 attempt"},
      {"GenErr", AfterRows(1, GenErr), 1, firstRow,
       "the agent answered genErr for OID .1.3.6.1.2.1.1.9.1.2.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(c.script);
    ASSERT_TRUE(agent.Start()) << "no free loopback address with port 161";
    const ToolRun run = RunProgram({"snmp", "walk", "-v", "1", "-t", "0.3", agent.Address(), walkRoot});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind("v2coms: " + agent.Address() + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

TEST(SnmpFaultsPeerTest, RetriesSendTheRequestAgain) {
  if (!IsRoot()) GTEST_SKIP() << "the agent listens on port 161: run as root";
  // The first two sendings of each request get no answer.
  ScriptedAgent agent([](int n, const SnmpV1Message &, const Bytes &correct, const Bytes &) {
    return n % 3 == 2 ? std::vector<Bytes>{correct} : std::vector<Bytes>{};
  });
  ASSERT_TRUE(agent.Start());
  ToolRun run = RunProgram(
      {"snmp", "get", "-v", "1", "-t", "0.2", "-r", "2", agent.Address(), "1.3.6.1.2.1.1.9.1.2.2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ".1.3.6.1.2.1.1.9.1.2.2 = OID: .1.3.6.1.6.3.11.3.1.1\n");
  EXPECT_EQ(agent.Requests(), 3);
  run = RunProgram(
      {"snmp", "get", "-v", "1", "-t", "0.2", "-r", "1", agent.Address(), "1.3.6.1.2.1.1.9.1.2.2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("timed out: no answer within 0.2 s, 2 attempts"), std::string::npos) << run.err;
}

TEST(SnmpFaultsPeerTest, ValuesArriveWholeUpToTheLargestDatagram) {
  if (!IsRoot()) GTEST_SKIP() << "the agent listens on port 161: run as root";
  // A string of 600 bytes, one past the 1472 bytes of an Ethernet frame,
  // and (0) the one that makes the answer the largest UDP payload over
  // IPv4. Every length in the answer takes three bytes from 600 on; the
  // request-id's own length varies, so the agent measures with it.
  constexpr size_t kLargestDatagram = 65507;
  for (const size_t asked : {size_t{600}, size_t{1500}, size_t{0}}) {
    SCOPED_TRACE(asked);
    std::atomic<size_t> sent{0};
    ScriptedAgent agent([asked, &sent](int, const SnmpV1Message &request, const Bytes &, const Bytes &) {
      const size_t length = asked ? asked : kLargestDatagram - (LongValues(600, request)[0].size() - 600);
      std::vector<Bytes> answer = LongValues(length, request);
      sent = length;
      if (!asked && answer[0].size() != kLargestDatagram) answer.clear();
      return answer;
    });
    ASSERT_TRUE(agent.Start());
    const ToolRun run =
        RunProgram({"snmp", "get", "-v", "1", agent.Address(), "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ".1.3.6.1.2.1.1.1.0 = STRING: \"" + std::string(sent, 'a') +
                           "\"\n.1.3.6.1.2.1.1.5.0 = Hex-STRING: 61 00 62 \n");
  }
}

TEST(SnmpFaultsPeerTest, OnlyTheAgentAskedAnswers) {
  if (!IsRoot()) GTEST_SKIP() << "the agent listens on port 161: run as root";
  // An impostor sends an answer with the right request-id first: from
  // port 161 of another loopback address, or from another port of the
  // agent's own address. It is passed over, within the same wait.
  const std::string row = ".1.3.6.1.2.1.1.9.1.2.1 = OID: .1.3.6.1.6.3.10.3.1.1\n";
  struct Case {
    const char *name;
    Impostor impostor;
    Script agentScript;
    int status;
    const char *out;
    const char *err;  // contained in standard error
  };
  const Case cases[] = {
      {"OtherAddressThenTheAgent", Impostor::OtherAddress, Correctly, 0, row.c_str(), ""},
      {"OtherPortThenTheAgent", Impostor::OtherPort, Correctly, 0, row.c_str(), ""},
      {"OtherAddressOnly", Impostor::OtherAddress, Silent, 1, "",
       "no answer from the agent within 0.3 s, 1 attempt; 1 datagram from other senders passed over (the "
       "last "
       "from 127.0.84."},
      {"OtherPortOnly", Impostor::OtherPort, Silent, 1, "",
       "no answer from the agent within 0.3 s, 1 attempt; 1 datagram from other senders passed over"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(c.agentScript, c.impostor, FirstRowValued);
    ASSERT_TRUE(agent.Start()) << "no free loopback addresses with port 161";
    const ToolRun run =
        RunProgram({"snmp", "get", "-v", "1", "-t", "0.3", agent.Address(), "1.3.6.1.2.1.1.9.1.2.1"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

}  // namespace
