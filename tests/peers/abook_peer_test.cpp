// VGullhaven against the address-book device emulator on its own loopback
// address: retrieval of 0, 3 and 250 entries over HTTP and HTTPS, with and
// without encryption and password, the device's refusals, and a device
// that is not there. The emulator checks every request byte for byte.
#include <v2coms/vgullhaven.h>

#include "commdll/vhttp_support.h"
#include "peers/support/abook_device.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

using vhttp_test::W;

namespace {

// Test values only: no device firmware uses them.
const std::vector<uint8_t> kTestKey = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69};
// Spelled again as text in kTestMaskHex. The password test also XORs its expected bytes with this
// array, so the array, the text and the device options must change together.
const std::vector<uint8_t> kTestMask = {0xa5, 0x5a, 0xc3, 0x3c};
// Has to spell the same bytes as kTestKey. The device is given the vector while the client parses
// this text from its settings, so a change to only one leaves the two sides with different keys.
constexpr char kTestKeyHex[] = "0f1e2d3c4b5a69";
constexpr char kTestMaskHex[] = "a5:5a:c3:3c";
constexpr char kNamespaceHost[] = "abook.example.test";
constexpr char kDriverVersion[] = "6.2.0.17";
// The tests also type this number as the text "4711" and spell out its four bytes, so a new value
// has to be carried into those places too.
constexpr uint32_t kDevicePassword = 4711;

// Numbers run from 1, so entry 1 gets the fax number "0171-555-1001". The hyphens matter: they are
// the pauses the client is expected to return as commas. A count of 0 gives an empty book.
std::vector<peers::AbookEntry> Entries(int count) {
  std::vector<peers::AbookEntry> entries;
  for (int i = 1; i <= count; ++i) {
    entries.push_back(
        {static_cast<uint16_t>(i), "Entry " + std::to_string(i), "0171-555-" + std::to_string(1000 + i)});
  }
  return entries;
}

// The baseline on which client and device agree. A test changes single fields of the result before
// StartDevice, so that a failure points at that one difference. The default book is built anew for
// each call.
peers::AbookDeviceOptions Options(std::vector<peers::AbookEntry> entries = Entries(3)) {
  peers::AbookDeviceOptions options;
  options.entries = std::move(entries);
  options.packetKey = kTestKey;
  options.passwordMask = kTestMask;
  options.namespaceHost = kNamespaceHost;
  options.driverVersion = kDriverVersion;
  return options;
}

// A test calls StartDevice first and then builds its client from Address(), which needs a device
// to exist. Deviations the device recorded turn into failures in TearDown, so a test can fail
// there even when its own expectations held.
class AbookPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the device listens on ports 80 and 443: run as root";
  }
  void TearDown() override {
    // There is no device when SetUp skipped, when a test never started one, or when a loop has
    // already dropped its last one.
    if (m_upDevice) {
      for (const std::string &deviation : m_upDevice->Deviations()) ADD_FAILURE() << "device: " << deviation;
    }
  }

  // Starts the device and writes the client's settings (the test secrets,
  // unless told otherwise, and the device's CA).
  void StartDevice(peers::AbookDeviceOptions options, bool withSecrets = true) {
    // A fresh registry too, so no protocol is remembered for the address.
    m_upEnvironment.reset();
    // The old environment is gone before this one is built. A bare assignment would construct the
    // new one first and run the old destructor last.
    m_upEnvironment = std::make_unique<vhttp_test::HttpTestEnvironment>();
    m_upDevice = std::make_unique<peers::AbookDevice>(std::move(options));
    ASSERT_TRUE(m_upDevice->Start()) << m_upDevice->Error();
    // The client's side comes from the file's constants, not from the options passed in. That lets
    // a test give the device another namespace host or driver version and have the two disagree.
    std::string settings = std::string("abook.namespace_host = ") + kNamespaceHost +
                           "\ndriver.version = " + kDriverVersion +
                           "\nhttp.ca_bundle = " + m_upDevice->CaFile() + "\n";
    // Without these two lines the client has no key to encrypt with, which
    // MissingPacketKeySendsNothing relies on.
    if (withSecrets) {
      settings +=
          std::string("abook.packet_key = ") + kTestKeyHex + "\nabook.password_mask = " + kTestMaskHex + "\n";
    }
    m_upEnvironment->WriteSettings(settings);
  }
  CVString Address() const { return CVString(W(m_upDevice->Address())); }
  // The commands the device received, as "c1c2:asked" texts.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const peers::AbookRequest &request : m_upDevice->Requests()) {
      // Command bytes 1 and 3 asking for 3 entries read "13:3". The two numbers are joined without
      // a separator, which stays unambiguous while each has one digit.
      commands.push_back(std::to_string(request.command1) + std::to_string(request.command2) + ":" +
                         std::to_string(request.entriesAsked));
    }
    return commands;
  }

  // Built with the fixture already, so a test that starts no device can still write settings.
  // Declared before the device, it is destroyed after it.
  std::unique_ptr<vhttp_test::HttpTestEnvironment> m_upEnvironment =
      std::make_unique<vhttp_test::HttpTestEnvironment>();
  std::unique_ptr<peers::AbookDevice> m_upDevice;
};

std::u16string Name(const FAX_RECIPIENT &recipient) {
  return recipient.szName;
}
std::u16string Fax(const FAX_RECIPIENT &recipient) {
  return recipient.szFaxNumber;
}

// entries is what the device holds and expectedRecipients is what the caller gets. They differ for
// the 250-entry books, where the list ends at 200 although all 250 are asked for.
struct BookCase {
  const char *name;
  int entries;
  bool https;
  bool encrypted;
  size_t expectedRecipients;
};

constexpr BookCase kBookCases[] = {
    {"three entries over HTTP", 3, false, false, 3},
    {"three entries over HTTPS", 3, true, false, 3},
    {"no entries", 0, false, false, 0},
    {"250 entries give 200 recipients", 250, false, false, 200},
    {"encrypted packets over HTTPS", 3, true, true, 3},
    {"encrypted packets, 250 entries", 250, false, true, 200},
};

TEST_F(AbookPeerTest, ReadsTheAddressBookInTwoSteps) {
  for (const BookCase &c : kBookCases) {
    SCOPED_TRACE(c.name);
    peers::AbookDeviceOptions options = Options(Entries(c.entries));
    options.https = c.https;
    options.encrypted = c.encrypted;
    StartDevice(options);
    VGullhaven client(Address(), c.encrypted);
    // Two empty pointers are there beforehand, so the size check shows that the call replaces the
    // old contents instead of appending. With no entries the vector must end up empty.
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients(2);
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_SUCCESS);
    EXPECT_EQ(client.GetStatus(), VGullhaven::E_STATUS_SUCCESS);
    ASSERT_EQ(recipients.size(), c.expectedRecipients);
    for (size_t i = 0; i < recipients.size(); ++i) {
      EXPECT_EQ(recipients[i]->dwEntryNumber, i + 1);
      EXPECT_EQ(Name(*recipients[i]), W("Entry " + std::to_string(i + 1)));
      // The device's pauses come back as commas.
      EXPECT_EQ(Fax(*recipients[i]), W("0171,555," + std::to_string(1001 + i)));
      EXPECT_EQ(recipients[i]->dwSource, VGullhaven::kRecipientSource);
    }
    // The count first, then all entries it reported, each on its own
    // connection and over the protocol the device speaks.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"03:0", "13:" + std::to_string(c.entries)}));
    for (const peers::AbookRequest &request : m_upDevice->Requests()) {
      EXPECT_EQ(request.scheme, c.https ? "https" : "http");
      EXPECT_EQ(request.encrypted, c.encrypted);
      EXPECT_FALSE(request.passwordPresent);
    }
    // Called by hand so that deviations are reported for this case, while its trace is active.
    // Dropping the device afterwards keeps gtest's own TearDown from reporting the last case
    // twice.
    TearDown();
    m_upDevice.reset();
  }
}

TEST_F(AbookPeerTest, LongNamesAndNumbersAreCutToTheirFields) {
  // 34 letters are cut to 31 and 54 digits to 46. Entry numbers 9 and 10 show that the number
  // comes from the device and not from the position in the list.
  StartDevice(Options({{9, std::string(34, 'N'), std::string(54, '7')}, {10, "Kurz", "1-2"}}));
  VGullhaven client(Address(), false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_SUCCESS);
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(Name(*recipients[0]), std::u16string(31, u'N'));
  EXPECT_EQ(Fax(*recipients[0]), std::u16string(46, u'7'));
  EXPECT_EQ(recipients[1]->dwEntryNumber, 10u);
  EXPECT_EQ(Fax(*recipients[1]), u"1,2");
}

struct PasswordCase {
  const char *name;
  bool encrypted;
};

constexpr PasswordCase kPasswordCases[] = {{"plain packets, masked password", false},
                                           {"encrypted packets, password in clear inside", true}};

// The calls map to the six logged requests in order: 17 asks whether a password is needed, two 03
// requests try 1234 and 4711, one 03 without a password is refused, and the final 03 and 13 read
// the book.
TEST_F(AbookPeerTest, PasswordIsAskedForCheckedAndUsed) {
  for (const PasswordCase &c : kPasswordCases) {
    SCOPED_TRACE(c.name);
    peers::AbookDeviceOptions options = Options();
    options.password = kDevicePassword;
    options.encrypted = c.encrypted;
    options.https = true;
    StartDevice(options);
    VGullhaven client(Address(), c.encrypted);

    EXPECT_TRUE(client.IsPasswordRequired());
    // A password is tried out by sending it with an ordinary count request. The verdict follows
    // from the device's status, which GetStatus still holds afterwards.
    EXPECT_FALSE(client.IsPasswordValid(u"1234"));
    EXPECT_EQ(client.GetStatus(), peers::kAbookWrongPasswordStatus);
    EXPECT_TRUE(client.IsPasswordValid(u"4711"));
    // IsPasswordValid forgets the password: without SetPassword the device refuses.
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
    // The refusal comes on the count request, so the second step is not sent and this call adds
    // just one entry to the log.
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), peers::kAbookWrongPasswordStatus);
    EXPECT_TRUE(recipients.empty());
    client.SetPassword(u"4711");
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_SUCCESS);
    EXPECT_EQ(recipients.size(), 3u);

    const std::vector<peers::AbookRequest> requests = m_upDevice->Requests();
    // Fatal, because the checks below index up to requests[5].
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"17:0", "03:0", "03:0", "03:0", "03:0", "13:3"}));
    EXPECT_FALSE(requests[0].passwordPresent);
    EXPECT_TRUE(requests[1].passwordPresent);
    EXPECT_EQ(requests[1].password, 1234u);
    EXPECT_FALSE(requests[3].passwordPresent);
    // 4711 = 0x00001267: the four bytes from the most significant down,
    // masked when the packet is not encrypted.
    for (const size_t i : {size_t{2}, size_t{4}, size_t{5}}) {
      // With the mask the raw bytes are a5 5a d1 5b, for example 0x12 ^ 0xc3 = 0xd1. The device's
      // decoded password is 4711 in both cases.
      EXPECT_TRUE(requests[i].passwordPresent);
      EXPECT_EQ(requests[i].password, kDevicePassword);
      const uint8_t value[4] = {0x00, 0x00, 0x12, 0x67};
      for (size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(requests[i].rawPassword[b],
                  c.encrypted ? value[b] : static_cast<uint8_t>(value[b] ^ kTestMask[b]));
      }
    }
    TearDown();
    m_upDevice.reset();
  }
}

TEST_F(AbookPeerTest, DeviceWithoutPasswordSaysSo) {
  StartDevice(Options());
  VGullhaven client(Address(), false);
  EXPECT_FALSE(client.IsPasswordRequired());
  EXPECT_EQ(client.GetStatus(), VGullhaven::E_STATUS_SUCCESS);
}

TEST_F(AbookPeerTest, MismatchedCommandBytesAreIgnoredWithTheStatusKept) {
  peers::AbookDeviceOptions options = Options();
  options.mismatchCommandBytes = true;
  StartDevice(options);
  VGullhaven client(Address(), false);
  // The one element in place beforehand shows that the list is emptied even when the reply is
  // rejected. Callers therefore see success with an empty list here, the same result as for an
  // empty book.
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients(1);
  // The reply's status word is 0; the reply itself is not used.
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_SUCCESS);
  EXPECT_TRUE(recipients.empty());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"03:0"}));
  // A reply that fails a check counts as asking for a password.
  EXPECT_TRUE(client.IsPasswordRequired());
}

// IsPasswordRequired answers true for this status as well, although it is not the one for a wrong
// password. Callers need GetStatus to tell the two apart.
TEST_F(AbookPeerTest, DeviceErrorStatusIsPassedOn) {
  peers::AbookDeviceOptions options = Options();
  options.forcedStatus = 0x0203;
  StartDevice(options);
  VGullhaven client(Address(), false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), 0x0203u);
  EXPECT_TRUE(recipients.empty());
  EXPECT_TRUE(client.IsPasswordRequired());
  EXPECT_EQ(client.GetStatus(), 0x0203u);
}

TEST_F(AbookPeerTest, EncryptionTheDeviceDoesNotSpeakIsRefusedByIt) {
  peers::AbookDeviceOptions options = Options();
  options.encrypted = true;
  StartDevice(options);
  VGullhaven client(Address(), false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), peers::kAbookWrongEncryptionStatus);
}

// Unlike a reply with the wrong command bytes, this one counts as not received at all. No status
// is taken from it, and IsPasswordRequired answers false.
TEST_F(AbookPeerTest, AnAttachmentWithAnotherIdLengthIsNoReply) {
  peers::AbookDeviceOptions options = Options();
  options.contentId = "id7";
  StartDevice(options);
  VGullhaven client(Address(), false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
  EXPECT_FALSE(client.IsPasswordRequired());
}

// What decides the status is how far the client got: without a complete packet it reports no
// reply, while a packet whose lengths fail has already delivered its status. The command check
// accepts a repeated count request but no request for entries.
TEST_F(AbookPeerTest, BrokenAnswersGiveNoRecipients) {
  struct Case {
    const char *name;
    peers::AbookReplyShape shape;
    uint32_t status;
  } const cases[] = {
      {"connection closed without an answer", peers::AbookReplyShape::CloseWithoutAnswer,
       VGullhaven::E_STATUS_NO_REPLY},
      {"answer cut inside the packet", peers::AbookReplyShape::TruncatedAttachment,
       VGullhaven::E_STATUS_NO_REPLY},
      // The status word was read before the lengths failed: it stays.
      {"payload longer than the data", peers::AbookReplyShape::PayloadOverrun, VGullhaven::E_STATUS_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peers::AbookDeviceOptions options = Options();
    options.shape = c.shape;
    StartDevice(options);
    VGullhaven client(Address(), false);
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients(1);
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), c.status);
    EXPECT_TRUE(recipients.empty());
    // Only the count was asked for.
    for (const std::string &command : Commands()) EXPECT_EQ(command, "03:0");
    TearDown();
    m_upDevice.reset();
  }
}

// The device runs although nothing should reach it, so that a connection count of 0 proves the
// client gave up before connecting.
TEST_F(AbookPeerTest, MissingPacketKeySendsNothing) {
  peers::AbookDeviceOptions options = Options();
  options.encrypted = true;
  StartDevice(options, false);
  VGullhaven client(Address(), true);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
  EXPECT_FALSE(client.IsPasswordRequired());
  EXPECT_EQ(m_upDevice->Connections(), 0);
}

TEST_F(AbookPeerTest, EmulatorRefusesRequestsThatDifferFromTheExpectedBytes) {
  struct Case {
    const char *name;
    const char *namespaceHost;
    const char *driverVersion;
    const char *deviation;
  } const cases[] = {
      {"another namespace host in the envelope", "other.example.test", kDriverVersion, "multipart body"},
      {"another driver version in the User-Agent", kNamespaceHost, "9.9", "User-Agent"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peers::AbookDeviceOptions options = Options();
    options.namespaceHost = c.namespaceHost;
    options.driverVersion = c.driverVersion;
    StartDevice(options);
    VGullhaven client(Address(), false);
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
    // The caller cannot see why the device refused. To the client it looks like no reply, and the
    // reason is found only in the device's deviations.
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
    m_upDevice->Stop();
    const std::vector<std::string> deviations = m_upDevice->Deviations();
    ASSERT_FALSE(deviations.empty());
    EXPECT_NE(deviations.front().find(c.deviation), std::string::npos) << deviations.front();
    // No TearDown call in this loop: the deviations are wanted here, and dropping the device keeps
    // gtest's TearDown from turning them into failures.
    m_upDevice.reset();
  }
}

TEST_F(AbookPeerTest, CommandLineListsTheBookAndExitsWithTheDeviceStatus) {
  const std::string program = std::string(V2_BINARY_DIR) + "/bin/v2coms";
  // The u-umlaut takes two bytes in UTF-8 but one column. The table below pads that name with
  // three spaces to line up with "Zentrale", so widths are counted in characters, not bytes.
  peers::AbookDeviceOptions options =
      Options({{1, "Zentrale", "030-1234"}, {12, "M\xc3\xbcller", "089-55-0"}});
  options.password = kDevicePassword;
  StartDevice(options);
  std::string output;
  EXPECT_EQ(peers::RunCommand({program, "abook", m_upDevice->Address(), "--password", "4711"}, {}, output), 0)
      << output;
  EXPECT_EQ(output,
            "ENTRY  NAME     FAX NUMBER\n"
            "1      Zentrale 030,1234\n"
            "12     M\xc3\xbcller   089,55,0\n");
  // Also covers the --password=VALUE form and the global option in front of the verb.
  EXPECT_EQ(
      peers::RunCommand({program, "--json", "abook", m_upDevice->Address(), "--password=4711"}, {}, output),
      0);
  EXPECT_EQ(output,
            "{\"address\":\"" + m_upDevice->Address() +
                "\",\"status\":0,\"entries\":[{\"entry\":1,\"name\":\"Zentrale\",\"fax\":\"030,1234\"},"
                "{\"entry\":12,\"name\":\"M\xc3\xbcller\",\"fax\":\"089,55,0\"}]}\n");
  // Without the password the device refuses, and says it wants one.
  EXPECT_EQ(peers::RunCommand({program, "abook", m_upDevice->Address()}, {}, output), 1);
  EXPECT_NE(output.find("the device refused: status 0x0102; it asks for a password"), std::string::npos)
      << output;
  // This request lacks the password as well, yet the status is 0x0103 and not 0x0102: the device
  // objects to the encryption first. The key in the settings is needed, since without it nothing
  // would be sent.
  EXPECT_EQ(peers::RunCommand({program, "abook", m_upDevice->Address(), "--encrypt"}, {}, output), 1);
  EXPECT_NE(output.find("status 0x0103"), std::string::npos) << output;
  // A password that is not a number is a usage error with exit status 2, distinct from the 1 of a
  // refusal by the device.
  EXPECT_EQ(peers::RunCommand({program, "abook", m_upDevice->Address(), "--password", "12x"}, {}, output), 2);
}

TEST_F(AbookPeerTest, DeviceThatIsNotThereGivesNoReply) {
  // Declared before the claim and in scope until the test ends, so it outlives the last client
  // call.
  peers::FixtureLock lock;
  const std::string address = peers::ClaimLoopbackAddress(peers::kAbookDeviceThirdOctet, {80, 443}, lock);
  ASSERT_FALSE(address.empty());
  m_upEnvironment->WriteSettings(std::string("abook.packet_key = ") + kTestKeyHex + "\n");
  VGullhaven client(CVString(W(address)), false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients(1);
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
  EXPECT_TRUE(recipients.empty());
  EXPECT_FALSE(client.IsPasswordRequired());
  // False here means only that nobody confirmed the password. An unreachable device and a wrong
  // password give the same answer.
  EXPECT_FALSE(client.IsPasswordValid(u"1"));
}

}  // namespace
