// CSNMPMediator against a small UDP responder on a loopback address, run
// on a thread of the test: one wait per exchange, late datagrams dropped,
// foreign and oversized answers refused, the time-out.
#include <v2coms/snmpmediator.h>

#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmputil.h>

#include "commdll/snmp_messages.h"
#include "commdll/snmp_support.h"

#include <platform/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using snmp_test::Bytes;
using snmp_test::TakeError;
using namespace std::chrono_literals;

constexpr const char *kSysName = "1.3.6.1.2.1.1.5.0";

// What the responder does with one request: the datagrams it sends back,
// each after its delay.
struct Reply {
  std::chrono::milliseconds delay;
  Bytes bytes;
};
using Script = std::function<std::vector<Reply>(const Bytes &request, int exchange)>;

// A UDP responder on address:port (port chosen by the system) answering
// each request datagram by its script, on its own thread, until destroyed.
class Responder {
 public:
  // The thread starts last, once the socket is bound and the port is known, so m_bOk and m_nPort
  // no longer change while it runs. If a step fails there is no thread and the port stays 0; tests
  // check Ok() before they use the port.
  Responder(const char16_t *address, Script script) : m_script(std::move(script)) {
    CIPAddress local{CVString(address)};
    const sockaddr *addr = local.GetSockAddr();
    m_bOk = addr &&
            m_socket.Open(local.GetAddresFamily(), platform::kSockDgram, platform::kIpprotoUdp) == 0 &&
            m_socket.Bind(addr, static_cast<size_t>(local.GetSizeOfSockAddr())) == 0;
    uint8_t bound[platform::kSockAddrStorageSize] = {};
    size_t boundLength = 0;
    m_bOk = m_bOk && m_socket.LocalAddress(bound, boundLength) == 0;
    m_nPort = m_bOk ? platform::SockAddrPort(bound) : 0;
    if (m_bOk) m_thread = std::thread([this] { Run(); });
  }
  // The thread uses the socket and the script, so it has to end before the members are destroyed.
  // It sees the flag within about 20 ms when idle and within about 5 ms during a reply's delay.
  ~Responder() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  bool Ok() const { return m_bOk; }
  int32_t Port() const { return m_nPort; }
  int Requests() const { return m_nRequests; }

 private:
  void Run() {
    std::vector<uint8_t> buffer(65536);
    while (!m_bStop) {
      // The short wait lets the loop look at m_bStop regularly; a blocking receive could hold up
      // the destructor's join for good.
      const platform::SocketResult ready = m_socket.WaitReadable(std::chrono::microseconds(20000));
      if (!ready.Ok() || ready.value == 0) continue;
      const platform::ReceiveResult got = m_socket.RecvFrom(buffer.data(), buffer.size());
      if (!got.Ok()) continue;
      const Bytes request(buffer.begin(), buffer.begin() + got.length);
      // The script gets the number before the increment, so the first request is exchange 0. The
      // count goes up before a reply is sent.
      for (const Reply &reply : m_script(request, m_nRequests++)) {
        // The delay runs from the end of the previous send, so delays within one script add up. No
        // further request is read until the last reply has gone out; later ones wait in the
        // socket.
        const auto until = std::chrono::steady_clock::now() + reply.delay;
        while (!m_bStop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        (void)m_socket.SendTo(reply.bytes.data(), reply.bytes.size(), 0,
                              reinterpret_cast<const sockaddr *>(got.sender), got.senderLength);
      }
    }
  }

  platform::Socket m_socket;
  Script m_script;
  std::thread m_thread;
  // The flag and the counter are atomic because the test's thread and the responder's thread both
  // use them while the responder runs.
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nRequests{0};
  bool m_bOk = false;
  int32_t m_nPort = 0;
};

// The answer to a request: its own request-id, sysName = text.
Bytes Answer(const Bytes &request, const std::string &text, int32_t idOffset = 0) {
  // A request that cannot be read counts as id 0. An idOffset other than zero makes an answer that
  // is well formed but belongs to no request the test has sent.
  const int32_t id = snmp_test::RequestIdOf(request).value_or(0) + idOffset;
  return snmp_test::Encode({id, {snmp_test::StrVar(kSysName, text)}});
}

// One sysName record, a get object for it, and a mediator set up for the
// responder's port.
struct Exchange {
  // The list is non-owning and holds the address of record, and request is built on the address of
  // list. The members must therefore keep this order, and an Exchange must stay where it was
  // built. A parsed answer arrives directly in record.
  SimpleOID record{};
  CSimpleOIDList list{0};
  CSimpleSNMP request{&list, "public", "private"};
  CSNMPMediator mediator;

  explicit Exchange(int32_t port, const char16_t *local = u"0.0.0.0") {
    // The name is ASCII, so widening it char by char gives correct UTF-16. The record was zeroed,
    // which leaves the copied text terminated.
    const std::u16string oid(kSysName, kSysName + std::strlen(kSysName));
    std::copy(oid.begin(), oid.end(), record.oid);
    list.AddItem(&record);
    EXPECT_EQ(mediator.Initialize(CVString(local), port), 0);
  }
  int Run(const char16_t *device = u"127.0.0.1") {
    // Without this a value from an earlier run would still be there, and a failed exchange could
    // look like one that delivered it.
    record.value[0] = 0;
    return mediator.Execute(CVString(device), &request);
  }
  std::u16string Value() const { return record.value; }
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A successful exchange returns the type of the value it received, here an octet string, and
// leaves no error code pending.
TEST(CSNMPMediatorTest, ExchangesOneRequestAndAnswer) {
  Responder agent(u"127.0.0.1", [](const Bytes &request, int) {
    return std::vector<Reply>{{0ms, Answer(request, "printer-1")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_EQ(x.Run(), kAsnOctetString);
  EXPECT_EQ(x.Value(), u"printer-1");
  EXPECT_EQ(TakeError(), 0u);
}

// The local address has to be of the same family as the device, hence the IPv6 wildcard in place
// of the IPv4 default. On a host without an IPv6 loopback the responder cannot bind and the test
// is skipped.
TEST(CSNMPMediatorTest, ExchangesOverIPv6) {
  Responder agent(u"::1", [](const Bytes &request, int) {
    return std::vector<Reply>{{0ms, Answer(request, "printer-6")}};
  });
  if (!agent.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
  Exchange x(agent.Port(), u"::");
  EXPECT_EQ(x.Run(u"::1"), kAsnOctetString);
  EXPECT_EQ(x.Value(), u"printer-6");
}

// The answer is well formed but its id is one too high. The record must stay empty, and code 14000
// tells this case from a time-out, which gives 14005.
TEST(CSNMPMediatorTest, AnswerWithAnotherRequestIdIsNotTaken) {
  Responder agent(u"127.0.0.1", [](const Bytes &request, int) {
    return std::vector<Reply>{{0ms, Answer(request, "not yours", 1)}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_LE(x.Run(), 0);
  EXPECT_EQ(x.Value(), u"");
  EXPECT_EQ(TakeError(), 14000u);
}

TEST(CSNMPMediatorTest, ExtraDatagramIsDroppedBeforeTheNextSend) {
  // The first request is answered twice, the second copy carrying a stale
  // value: the second exchange must not take it for its own answer.
  Responder agent(u"127.0.0.1", [](const Bytes &request, int exchange) {
    // Both copies carry the first request's id. The first exchange takes one of them and leaves
    // the other in the mediator's socket.
    if (exchange == 0)
      return std::vector<Reply>{{0ms, Answer(request, "first")}, {0ms, Answer(request, "stale")}};
    return std::vector<Reply>{{0ms, Answer(request, "second")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_EQ(x.Run(), kAsnOctetString);
  EXPECT_EQ(x.Value(), u"first");
  std::this_thread::sleep_for(50ms);  // the stale copy is waiting now
  EXPECT_EQ(x.Run(), kAsnOctetString);
  EXPECT_EQ(x.Value(), u"second");
}

// The first wait ends after about 2 s, the late answer leaves at 2.3 s, and the second exchange
// starts at about 2.5 s. By then the late datagram is queued and must be thrown away before the
// new request is sent.
TEST(CSNMPMediatorTest, AnswerAfterTheWaitIsDroppedByTheNextExchange) {
  Responder agent(u"127.0.0.1", [](const Bytes &request, int exchange) {
    if (exchange == 0) return std::vector<Reply>{{2300ms, Answer(request, "late")}};
    return std::vector<Reply>{{0ms, Answer(request, "fresh")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_EQ(x.Run(), 0);
  EXPECT_EQ(TakeError(), 14005u);
  std::this_thread::sleep_for(500ms);  // the late answer has arrived
  EXPECT_EQ(x.Run(), kAsnOctetString);
  EXPECT_EQ(x.Value(), u"fresh");
}

// No test responder runs at this address and port, so the whole wait has to pass. The bounds of
// 1.9 s and 2.6 s leave room for timer steps and a busy machine around the expected two seconds.
TEST(CSNMPMediatorTest, SilentAddressTimesOutAfterTwoSecondsWith14005) {
  Exchange x(16161);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.Run(u"127.0.9.9"), 0);
  const double waited = Seconds(std::chrono::steady_clock::now() - start);
  // The error object is read directly because TakeError hands back just the code, and the message
  // text is checked here too.
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  EXPECT_EQ(error.code, 14005u);
  EXPECT_EQ(
      std::u16string(error.message),
      u"No data available on the receive socket, printer did not respond or packet got lost on the network");
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 2.6);
}

// The result is -1 and no code is pending, which sets this case apart from a time-out (0 with
// 14005) and from a foreign answer (14000).
TEST(CSNMPMediatorTest, OversizedDatagramIsRefusedWithoutAPendingCode) {
  Responder agent(u"127.0.0.1", [](const Bytes &request, int) {
    // A well-formed answer padded past the largest datagram read.
    const int32_t id = snmp_test::RequestIdOf(request).value_or(0);
    return std::vector<Reply>{
        {0ms, snmp_test::Encode({id, {snmp_test::StrVar(kSysName, std::string(1500, 'x'))}})}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_EQ(x.Run(), -1);
  EXPECT_EQ(TakeError(), 0u);
  EXPECT_EQ(x.Value(), u"");
}

// Both cases return 0, as a time-out does. They are told apart by the error code and by the
// elapsed time, which must stay far below the two-second wait.
TEST(CSNMPMediatorTest, NothingToSendGivesZeroAtOnce) {
  Responder agent(u"127.0.0.1", [](const Bytes &request, int) {
    return std::vector<Reply>{{0ms, Answer(request, "x")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());

  // A single get of two records builds nothing.
  SimpleOID second{};
  // The request was built on this list, so the added record also changes what the request object
  // sees. Both records outlive the call, as the non-owning list requires.
  x.list.AddItem(&second);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.Run(), 0);
  EXPECT_EQ(TakeError(), 0u);
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 0.5);

  // A set that cannot be built keeps its 14002.
  SimpleOID bad{};
  // Object-identifier type with an empty value text: there is no identifier to encode, so building
  // the set fails.
  bad.type = kAsnObjectId;
  CSimpleOIDList setList(0);
  setList.AddItem(&bad);
  CSetMultiSNMP set(&setList, "public", "private");
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.mediator.Execute(CVString(u"127.0.0.1"), &set), 0);
  EXPECT_EQ(TakeError(), 14002u);
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 0.5);
  // Covers both cases above: neither of them put a datagram on the wire.
  EXPECT_EQ(agent.Requests(), 0);
}

// A mediator without Initialize answers -1 to both calls. An initialised one answers 0 when the
// device text is empty or the request is null.
TEST(CSNMPMediatorTest, SendRequestRefusesWhatItCannotUse) {
  CSimpleSNMP request;
  CSNMPMediator fresh;
  EXPECT_EQ(fresh.SendRequest(CVString(u"127.0.0.1"), &request), -1);  // never initialised
  EXPECT_EQ(fresh.GetResponse(&request), -1);

  Exchange x(16161);
  EXPECT_EQ(x.mediator.SendRequest(CVString(u""), &x.request), 0);
  EXPECT_EQ(x.mediator.SendRequest(CVString(u"127.0.0.1"), nullptr), 0);
}

// Initialize has three results: 1 when the local address is empty and nothing is bound, 0 when the
// bind worked, and -1 when it failed.
TEST(CSNMPMediatorTest, InitializeResultTellsBoundFromUnbound) {
  CSNMPMediator unbound;
  EXPECT_EQ(unbound.Initialize(CVString(u""), 161), 1);
  CSNMPMediator bound;
  EXPECT_EQ(bound.Initialize(CVString(u"127.0.0.1"), 161), 0);
  CSNMPMediator foreign;
  // An address of no interface here cannot be bound.
  EXPECT_EQ(foreign.Initialize(CVString(u"192.0.2.1"), 161), -1);
  // Takes any code the failed bind left for this thread, so that a later test does not find it.
  TakeError();
}

TEST(CSNMPMediatorTest, SeparateRequestObjectsDoNotTakeEachOthersAnswers) {
  // Object B's exchange receives an answer addressed to object A first.
  std::atomic<int32_t> idOfA{0};
  Responder agent(u"127.0.0.1", [&idOfA](const Bytes &request, int exchange) {
    if (exchange == 0) {
      idOfA = snmp_test::RequestIdOf(request).value_or(0);
      return std::vector<Reply>{{0ms, Answer(request, "for A")}};
    }
    const Bytes forA = snmp_test::Encode({idOfA.load(), {snmp_test::StrVar(kSysName, "for A again")}});
    // B's own answer follows 10 ms later, but an exchange makes a single wait and reads one
    // datagram. A's answer uses that up, so B ends with 0 and code 14000.
    return std::vector<Reply>{{0ms, forA}, {10ms, Answer(request, "for B")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange x(agent.Port());
  EXPECT_EQ(x.Run(), kAsnOctetString);
  // Shares the list and the mediator with x.request, so the request ids are what keeps the two
  // apart.
  CSimpleSNMP other(&x.list, "public", "private");
  EXPECT_EQ(x.mediator.Execute(CVString(u"127.0.0.1"), &other), 0);  // the one datagram was A's
  EXPECT_EQ(TakeError(), 14000u);
}

// A get whose parse first runs an exchange of its own on another mediator.
class NestingGet : public CSimpleSNMP {
 public:
  NestingGet(CSimpleOIDList *list, int32_t port) : CSimpleSNMP(list, "public", "private"), m_inner(port) {}
  // The inner exchange runs while info still describes the outer answer. If the mediators shared a
  // receive buffer, the inner answer would overwrite it and the base class would then parse
  // "inner" into the outer record.
  int32_t ParseResponse(RecvFromInfo *info, uint32_t *requestId) override {
    m_nInnerResult = m_inner.Run();
    return CSimpleSNMP::ParseResponse(info, requestId);
  }
  // Has its own record, list, request and mediator; with the outer test it shares just the
  // responder's port.
  Exchange m_inner;
  int m_nInnerResult = 0;
};

TEST(CSNMPMediatorTest, ExchangeInsideAParseLeavesTheOuterAnswerAlone) {
  // The inner request is not sent until the outer answer has arrived and is being parsed, so
  // exchange 0 is always the outer one and exchange 1 the inner.
  Responder agent(u"127.0.0.1", [](const Bytes &request, int exchange) {
    return std::vector<Reply>{{0ms, Answer(request, exchange == 0 ? "outer" : "inner")}};
  });
  ASSERT_TRUE(agent.Ok());
  Exchange outer(agent.Port());
  NestingGet nesting(&outer.list, agent.Port());
  EXPECT_EQ(outer.mediator.Execute(CVString(u"127.0.0.1"), &nesting), kAsnOctetString);
  EXPECT_EQ(nesting.m_nInnerResult, kAsnOctetString);
  EXPECT_EQ(nesting.m_inner.Value(), u"inner");
  EXPECT_EQ(outer.Value(), u"outer");
}

}  // namespace
