// VCloudPrintAPI without a service: the per-printer settings, URL
// splitting, the posted form's bytes, reply classification and readers,
// the dialogue's state rules, the encrypted sign-in blob (round trip,
// versions, tampering, truncation, expiry) with the clock injected, the
// printer sign-in check and the MIME-type rules. Exchanges with the
// emulated service are in the peer tests.
#include <v2coms/vcloudprintapi.h>

#include "commdll/vhttp_support.h"

#include <v2coms/printingdevice.h>
#include <v2util/dataencrypter.h>
#include <v2util/productdata.h>
#include <v2util/registrykey.h>
#include <v2util/textresourceloader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Friend of VCloudPrintAPI: its private operations and fields.
class VCloudPrintAPITestPeer {
 public:
  // The reply goes in with its exact length and no terminating zero, so an empty string becomes an
  // empty buffer. The return value is half of the outcome: alert, state and parsed data stay in
  // api, and the tests read them from there afterwards.
  static bool Classify(VCloudPrintAPI &api, const std::string &reply) {
    return api.ProcessXMLResponse(ByteBuffer(reply.data(), reply.size()));
  }
  // EXPECT rather than ASSERT, because an ASSERT cannot leave a function that returns a value. A
  // failed conversion is recorded, and whatever reached body is still returned for the comparison.
  static std::string FormBody(VCloudPrintAPI &api, const VCloudAPIResponse &response) {
    ByteBuffer body;
    EXPECT_TRUE(api.ConvertToXML(response, body));
    return std::string(reinterpret_cast<const char *>(body.Bytes().data()), body.Bytes().size());
  }
  static void Split(const CVString &url, CVString &host, CVString &path) {
    VCloudPrintAPI::SplitServiceURL(url, host, path);
  }
  static VCloudPrintAPI::E_STATE State(const VCloudPrintAPI &api) { return api.GetCurrentState(); }
  static void SetState(VCloudPrintAPI &api, VCloudPrintAPI::E_STATE state) { api.SetCurrentState(state); }
  // Hands out the client's own token, not a copy: what a test writes through the reference is what
  // the client uses next. The reference must not outlive api.
  static VCloudUserToken &Token(VCloudPrintAPI &api) { return api.m_Token; }
  static bool UsePrimary(const VCloudPrintAPI &api) { return api.m_bUsePrimaryURL; }
  static const CVString &EmailDictionaryName(const VCloudPrintAPI &api) {
    return api.m_strEmailDictionaryName;
  }
  static void SetEmail(VCloudPrintAPI &api, const CVString &address) { api.m_strEmailAddress = address; }
  // Replaces the client's list of types. Lowering m_bConfigurationNeeded first makes the list
  // count as configuration already obtained, so a lookup works from these entries rather than
  // asking a service for them.
  static void SetMimeTypes(VCloudPrintAPI &api,
                           const std::vector<std::pair<const char16_t *, const char16_t *>> &types) {
    api.m_bConfigurationNeeded = false;
    api.m_vSupportedMimeTypes.clear();
    for (const auto &[extension, value] : types) {
      VCloudAPIMimeType type;
      type.FileExtension = extension;
      type.MimeTypeValue = value;
      type.SupportedType = true;
      api.m_vSupportedMimeTypes.push_back(type);
    }
  }
  static const std::vector<VCloudAPIMimeType> &MimeTypes(const VCloudPrintAPI &api) {
    return api.m_vSupportedMimeTypes;
  }
  static bool GetConfiguration(VCloudPrintAPI &api) { return api.GetConfiguration(); }
  // The helper changes no URL itself. Its name holds only if the caller has blanked the token's
  // primary URL beforehand, as the last test does.
  static bool CreateJobRequestWithoutUrls(VCloudPrintAPI &api) { return api.CreateJob(u"a.pdf", u"a"); }
};

namespace {

using Peer = VCloudPrintAPITestPeer;
using vhttp_test::W;

// The expiry times in the tests are reckoned from this instant: 2024-03-07T09:14:59Z, for example,
// is 599 seconds ahead of it.
constexpr int64_t kNow = 1709802300;  // 2024-03-07T09:05:00Z
int64_t FakeNow() {
  return kNow;
}
constexpr char16_t kPrinter[] = u"Office \\\\srv\\Color";
// Belongs to kPrinter and must change with it. A backslash separates levels of a registry key, so
// each one in the printer name appears as a comma here: "Office \\srv\Color" becomes "Office
// ,,srv,Color".
constexpr char16_t kCloudKey[] = u"Software\\Vimor\\PrinterDriver\\V5.0\\Office ,,srv,Color\\Cloud Printing";

// Builds the expected alert from the same text resources as the library, with the alert title
// filled into the reply text, so the tests do not depend on the wording.
CVString Unusable() {
  return CVString::Formatted(TextResourceLoader::LoadStringW(kIdsUnusableReply).GetString(),
                             TextResourceLoader::LoadStringW(kIdsCloudAlertTitle).GetString());
}

// Ends each string with a zero byte, the last one included, so {"1.0", ""} gives "1.0" and two
// zero bytes. The zero is added as a one-character string because appending the literal "\0" would
// add nothing.
std::string Plain(const std::vector<std::string> &strings) {
  std::string out;
  for (const std::string &text : strings) out += text + std::string(1, '\0');
  return out;
}

class VCloudPrintAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCloudUserToken::SetTimeSource(FakeNow);
    m_environment.WriteSettings("cloud.login_host = login.cloud.test\n");
  }
  // The static time source would outlast the fixture, so the fake clock is taken out again. This
  // also covers the test that puts in a clock of its own.
  void TearDown() override { VCloudUserToken::SetTimeSource(nullptr); }

  // The key is created even when strings is empty and timeout is null, because a key without
  // values behaves differently from no key. Callers that must not see values of an earlier step
  // delete the key first.
  static void WriteCloudKey(const std::vector<std::pair<const char16_t *, CVString>> &strings,
                            const int32_t *timeout = nullptr) {
    RegistryKey key;
    key.CreateRegistryKey(HKEY_LOCAL_MACHINE, kCloudKey, KEY_ALL_ACCESS);
    for (const auto &[name, value] : strings) key.SetStringValue(name, value);
    if (timeout) key.SetLongValue(u"CloudTimeout", *timeout);
  }

  // A client holding a token that expires secondsLeft from now.
  static void GiveToken(VCloudPrintAPI &api, int64_t secondsLeft) {
    VCloudUserToken &token = Peer::Token(api);
    token.SetPrimaryURL(CVString(u"https://eu.print.test/api"));
    token.SetSecondaryURL(CVString(u"https://us.print.test/api"));
    token.SetUserToken(CVString(u"VmrToken abc"));
    // Both times are fixed from kNow and do not follow the time source. A test that moves the
    // clock forward afterwards therefore shortens the time the token has left.
    token.CreationTime = UtcTime(kNow);
    token.ExpirationTime = UtcTime(kNow + secondsLeft);
  }

  // Encrypts a plain text laid out by the test. The blob decrypts normally in the client, so a
  // refusal comes from the layout or the times inside it and not from the cipher.
  static ByteBuffer Encrypt(const std::string &plain) {
    return DataEncrypter().EncryptBytes(ByteBuffer(plain.data(), plain.size()));
  }

  // gtest builds a new fixture for each test, and with it a new environment. The printer sign-in
  // test relies on that when it expects no registry file yet.
  vhttp_test::HttpTestEnvironment m_environment;
};

TEST_F(VCloudPrintAPITest, LoginServiceUrlComesFromRegistryCallerOrBuiltIn) {
  const CVString builtIn = u"https://login.cloud.test/CommonLoginService.svc/EmailLookup/email";
  struct Case {
    bool key;
    const char16_t *stored;  // null: no value
    const char16_t *caller;
    const char16_t *expected;
  } const cases[] = {
      {false, nullptr, u"", builtIn},
      {false, nullptr, u"https://other.test/Login.svc///", u"https://other.test/Login.svc/EmailLookup/email"},
      {false, nullptr, u"https://other.test/Login.svc/EmailLookup/email/",
       u"https://other.test/Login.svc/EmailLookup/email"},
      // A key without the value gives the built-in URL, not the caller's.
      {true, nullptr, u"https://other.test/Login.svc", builtIn},
      {true, u"https://reg.test/L/", u"https://other.test/Login.svc",
       u"https://reg.test/L/EmailLookup/email"},
      {true, u"  ", u"https://other.test/Login.svc", u"https://other.test/Login.svc/EmailLookup/email"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.expected));
    // Each row starts without the key. A CommonLoginService left from the row before would win
    // over the caller's URL and hide the rule under test.
    RegistryKey::DeleteRegistryKey(HKEY_LOCAL_MACHINE, kCloudKey);
    if (c.key) {
      std::vector<std::pair<const char16_t *, CVString>> strings;
      if (c.stored) strings.emplace_back(u"CommonLoginService", CVString(c.stored));
      WriteCloudKey(strings);
    }
    const VCloudPrintAPI api(kPrinter, c.caller, u"", 30);
    EXPECT_EQ(api.GetLoginServiceURL(), c.expected);
  }
  // A blank printer name never looks at the registry.
  WriteCloudKey({{u"CommonLoginService", CVString(u"https://reg.test")}});
  EXPECT_EQ(VCloudPrintAPI(u"", 30).GetLoginServiceURL(), builtIn);
}

// Without the key the argument is held between 30 and 65535: 10 gives 30, 100000 gives 65535, 120
// stays. With the key the argument no longer counts: a missing value gives 30, a stored 90 beats
// 500 and a stored 12 is raised to 30. A stored -1 ends at 65535, as a large unsigned number
// would, and not at 30.
TEST_F(VCloudPrintAPITest, CompanyIdAndTimeoutFollowTheCloudPrintingKey) {
  struct TimeoutCase {
    bool key;
    bool stored;
    int32_t storedValue;
    uint32_t argument;
    uint32_t expected;
  } const cases[] = {
      {false, false, 0, 10, 30},    {false, false, 0, 100000, 65535}, {false, false, 0, 120, 120},
      {true, false, 0, 120, 30},    {true, false, 0, 5, 30},          {true, true, 90, 500, 90},
      {true, true, -1, 500, 65535}, {true, true, 12, 500, 30},
  };
  for (const TimeoutCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.argument) + " -> " + std::to_string(c.expected));
    RegistryKey::DeleteRegistryKey(HKEY_LOCAL_MACHINE, kCloudKey);
    if (c.key) WriteCloudKey({}, c.stored ? &c.storedValue : nullptr);
    EXPECT_EQ(VCloudPrintAPI(kPrinter, c.argument).GetJobTimeoutSeconds(), c.expected);
  }
  // The caller's company id is used as long as the key is missing; a CompanyId stored in the key
  // replaces it.
  RegistryKey::DeleteRegistryKey(HKEY_LOCAL_MACHINE, kCloudKey);
  EXPECT_EQ(VCloudPrintAPI(kPrinter, u"", u"CALLER", 30).GetCompanyId(), u"CALLER");
  WriteCloudKey({{u"CompanyId", CVString(u"REG-1")}});
  EXPECT_EQ(VCloudPrintAPI(kPrinter, u"", u"CALLER", 30).GetCompanyId(), u"REG-1");
  // A value of the wrong type is a registry error: swallowed, the asked
  // time-out stays.
  RegistryKey key;
  key.CreateRegistryKey(HKEY_LOCAL_MACHINE, kCloudKey, KEY_ALL_ACCESS);
  key.SetStringValue(u"CloudTimeout", u"60");
  // Compare the row where the key exists without the value and 120 gives 30. Here the value exists
  // but cannot be read as a number, and the 200 is kept.
  EXPECT_EQ(VCloudPrintAPI(kPrinter, 200).GetJobTimeoutSeconds(), 200u);
}

// A plain TEST, since splitting is static and needs neither registry nor settings. The scheme is
// matched without regard to case, and the path is empty whether or not a slash follows the host.
TEST(VCloudPrintAPISplitTest, SplitsHostAndPathWithoutLeadingOrTrailingSlashes) {
  struct Case {
    const char16_t *url;
    const char16_t *host;
    const char16_t *path;
  } const cases[] = {
      {u"https://h.test/a/b//", u"h.test", u"a/b"},
      {u"HTTP://h.test/x", u"h.test", u"x"},
      {u"https://h.test", u"h.test", u""},
      {u"https://h.test/", u"h.test", u""},
      {u"h.test/x", u"", u".test/x"},  // no scheme: no host, and the first character is dropped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.url));
    CVString host, path;
    Peer::Split(c.url, host, path);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
  }
}

// A field is posted when it is required or visible, so "hint", which is neither, is left out while
// the hidden "session" goes along. Fields of all groups follow each other in one flat list, and
// the client's address comes last.
TEST_F(VCloudPrintAPITest, FormBodyPostsRequiredAndVisibleFieldsAndTheAddressOnce) {
  VCloudPrintAPI api(u"", 30);
  // The & in the address shows that the appended address is escaped like a field value: it must
  // arrive as ada&amp;bob.
  Peer::SetEmail(api, u"ada&bob@example.test");
  // The flags come in the order required, visible; true, false is a hidden field that is posted
  // all the same.
  const auto field = [](const char16_t *name, const char16_t *value, bool required, bool visible) {
    UIParam param;
    param.DictionaryName = name;
    param.DictionaryValue = value;
    param.IsRequired = required;
    param.IsVisible = visible;
    return param;
  };
  // The comparison is byte for byte, so the CR LF pairs, the one- and two-blank indents and the
  // missing line end after the closing tag are part of the expectation.
  const std::string open =
      "<ArrayOfKeyValueOfstringstring "
      "xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\">\r\n";
  const auto entry = [](const std::string &key, const std::string &value) {
    return " <KeyValueOfstringstring>\r\n  <Key>" + key + "</Key>\r\n  <Value>" + value +
           "</Value>\r\n </KeyValueOfstringstring>\r\n";
  };
  const std::string close = "</ArrayOfKeyValueOfstringstring>";

  VCloudAPIResponse response;
  response.UIParamGroups.resize(2);
  response.UIParamGroups[0].UIParams = {field(u"password", u"a<b>&\"c'", true, true),
                                        field(u"hint", u"x", false, false)};
  response.UIParamGroups[1].UIParams = {field(u"session", u"s1", true, false),
                                        field(u"note", u"n", false, true)};
  EXPECT_EQ(Peer::FormBody(api, response), open + entry("password", "a&lt;b&gt;&amp;&quot;c&apos;") +
                                               entry("session", "s1") + entry("note", "n") +
                                               entry("email", "ada&amp;bob@example.test") + close);

  // The form carries the address itself: not appended again.
  response.UIParamGroups[1].UIParams.push_back(field(u"email", u"form@example.test", true, false));
  // The form's own value stands at the field's place in the list, and the address set on the
  // client does not appear.
  EXPECT_EQ(Peer::FormBody(api, response), open + entry("password", "a&lt;b&gt;&amp;&quot;c&apos;") +
                                               entry("session", "s1") + entry("note", "n") +
                                               entry("email", "form@example.test") + close);
  // A form with nothing to post still carries the address.
  EXPECT_EQ(Peer::FormBody(api, VCloudAPIResponse()),
            open + entry("email", "ada&amp;bob@example.test") + close);
}

// The marker must stand at the very first byte, so an XML declaration or a leading blank makes a
// reply unusable. A marker is only a beginning: <ErrorDocument/> is treated as an error reply, and
// without a Detail it raises no alert.
TEST_F(VCloudPrintAPITest, RepliesAreClassifiedByTheirFirstBytes) {
  struct Case {
    const char *reply;
    bool result;
    bool unusableAlert;
  } const cases[] = {
      {"", false, true},
      {"<?xml version=\"1.0\"?><AuthenticationResponse/>", false, true},
      {" <AuthenticationResponse/>", false, true},
      {"<Fault/>", false, true},
      {"<AuthenticationResponse><Description>D</Description></AuthenticationResponse>", true, false},
      {"<AuthenticationResponse", false, true},  // looks like one, is not XML
      {"<SystemConfiguration xmlns=\"n\"/>", true, false},
      {"<SystemConfiguration/>", false, true},  // the marker needs its blank
      {"<Error><Detail>Gone</Detail></Error>", false, false},
      {"<ErrorDocument/>", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    VCloudPrintAPI api(u"", 30);
    EXPECT_EQ(Peer::Classify(api, c.reply), c.result);
    const VCloudAPIResponse &response = api.GetCurrentResponse();
    // False in this column means only that the alert is not the "unusable" text. The error row
    // with a Detail has an alert of its own, "Gone".
    EXPECT_EQ(response.Message.AlertMessage == Unusable(), c.unusableAlert);
  }
}

// The alert text is put together from Detail and, in brackets, VmrErrorCode. An error reply leaves
// the state alone, so the user stays on the e-mail form.
TEST_F(VCloudPrintAPITest, ErrorReplyFillsTheAlertOnlyWithADetail) {
  VCloudPrintAPI api(u"", 30);
  api.GetVCloudAPIResponse();  // the e-mail form: its description titles the alert
  EXPECT_FALSE(Peer::Classify(
      api,
      "<Error xmlns=\"n\"><Detail>Unknown account.</Detail><VmrErrorCode>ACC-404</VmrErrorCode></Error>"));
  EXPECT_TRUE(api.GetCurrentResponse().HaveAlertMessage());
  EXPECT_EQ(api.GetCurrentResponse().GetAlertMessage(), u"Unknown account. (ACC-404)");
  EXPECT_EQ(api.GetCurrentResponse().GetAlertTitle(), TextResourceLoader::LoadStringW(kIdsCloudAlertTitle));
  EXPECT_EQ(Peer::State(api), VCloudPrintAPI::E_STATE_EMAIL_FORM);

  // The client still holds the first alert at this point. A reply with a code but no Detail must
  // remove it and not leave the old text standing.
  EXPECT_FALSE(Peer::Classify(api, "<Error><VmrErrorCode>E1</VmrErrorCode></Error>"));
  EXPECT_FALSE(api.GetCurrentResponse().HaveAlertMessage());
}

TEST_F(VCloudPrintAPITest, AuthenticationStepReadsGroupsInOrderAndFillsTheCompanyHint) {
  // The same three fields go into both groups, so a reader that mixed the groups would show in the
  // counts of 3 and 4. KeyboardType 9 is read as the default, as in fields that give none. " TRUE
  // " counts as true despite its blanks and capitals; "yes" does not.
  const std::string fields =
      "<UIParam><DictionaryName>a1</DictionaryName><IsVisible>true</IsVisible><KeyboardType>9</"
      "KeyboardType></UIParam>"
      "<UIParam><DictionaryName>a2</DictionaryName><DictionaryValue>v &amp;amp; w</DictionaryValue>"
      "<IsVisible> TRUE </IsVisible><IsSecure>true</IsSecure></UIParam>"
      "<UIParam><DictionaryName>a3</DictionaryName><IsRequired>yes</IsRequired><Label>L3</Label></UIParam>";
  const std::string reply =
      "<AuthenticationResponse "
      "xmlns=\"n\"><Alert>Check</Alert><Description>Top</Description><IsStep>true</IsStep>"
      "<PasswordReset><Label>Forgot?</Label><URL> https://r.test/reset/ </URL></PasswordReset>"
      "<ServiceURL>https://s.test/next//</ServiceURL><UIParamGroups>"
      "<UIParamGroup><Description>G1</Description><UIParams>" +
      fields +
      "</UIParams></UIParamGroup>"
      "<UIParamGroup><Description>G2</Description><UIParams>" +
      fields +
      "<UIParam><DictionaryName>companyid</DictionaryName><IsVisible>true</IsVisible></UIParam>"
      "</UIParams></UIParamGroup></UIParamGroups></AuthenticationResponse>";
  // The id given to the constructor must turn up as the placeholder of the field named companyid,
  // the fourth of the second group. With an empty id the placeholder stays empty.
  for (const char16_t *companyId : {u"ACME-7", u""}) {
    SCOPED_TRACE(v2util::Narrow(companyId));
    VCloudPrintAPI api(u"", u"", companyId, 30);
    ASSERT_TRUE(Peer::Classify(api, reply));
    EXPECT_EQ(Peer::State(api), VCloudPrintAPI::E_STATE_SERVICE_FORM);
    const VCloudAPIResponse &response = api.GetCurrentResponse();
    EXPECT_EQ(response.Message.AlertMessage, u"Check");
    EXPECT_EQ(response.Description, u"Top");
    EXPECT_TRUE(response.IsStep);
    EXPECT_EQ(response.PasswordResetLabel, u"Forgot?");
    // Blanks around the URL and the closing slash are gone; the two closing slashes of ServiceURL
    // go the same way.
    EXPECT_EQ(response.PasswordResetURL, u"https://r.test/reset");
    EXPECT_EQ(response.ServiceURL, u"https://s.test/next");
    // The sizes are asserted before the elements are used, because indexing past the end of a
    // shorter vector would be undefined behaviour and not a plain test failure.
    ASSERT_EQ(response.UIParamGroups.size(), 2u);
    EXPECT_EQ(response.UIParamGroups[0].Description, u"G1");
    ASSERT_EQ(response.UIParamGroups[0].UIParams.size(), 3u);
    ASSERT_EQ(response.UIParamGroups[1].UIParams.size(), 4u);
    const std::vector<UIParam> &first = response.UIParamGroups[0].UIParams;
    EXPECT_EQ(first[0].DictionaryName, u"a1");
    EXPECT_EQ(first[2].DictionaryName, u"a3");
    for (const UIParam &field : first) EXPECT_EQ(field.KeyboardType, UIParam::E_KEYBOARDTYPE_DEFAULT);
    EXPECT_TRUE(first[1].IsVisible && first[1].IsSecure);
    EXPECT_FALSE(first[2].IsRequired);  // only "true" is true
    EXPECT_EQ(response.UIParamGroups[1].UIParams[3].PlaceHolder, companyId);
  }
}

// GetVCloudAPIResponse is not a plain getter: it changes the visible values it returns. Code that
// needs a stable value should call it once and keep the result, or read GetCurrentResponse, which
// the other tests use to inspect replies.
TEST_F(VCloudPrintAPITest, EveryResponseCallUnescapesVisibleValuesOnceMore) {
  VCloudPrintAPI api(u"", 30);
  ASSERT_TRUE(Peer::Classify(
      api,
      "<AuthenticationResponse><UIParamGroups><UIParamGroup><UIParams>"
      "<UIParam><DictionaryName>v</DictionaryName><DictionaryValue>&amp;amp;amp;</DictionaryValue>"
      "<IsVisible>true</IsVisible></UIParam>"
      "<UIParam><DictionaryName>h</DictionaryName><DictionaryValue>&amp;amp;</DictionaryValue>"
      "</UIParam></UIParams></UIParamGroup></UIParamGroups></AuthenticationResponse>"));
  // Read as "&amp;amp;"; each call takes one level off the visible value.
  EXPECT_EQ(api.GetVCloudAPIResponse().UIParamGroups[0].UIParams[0].DictionaryValue, u"&amp;");
  EXPECT_EQ(api.GetVCloudAPIResponse().UIParamGroups[0].UIParams[0].DictionaryValue, u"&");
  // This is the third call, and the hidden field still has the text the XML reader gave it:
  // unescaping is limited to visible fields.
  EXPECT_EQ(api.GetVCloudAPIResponse().UIParamGroups[0].UIParams[1].DictionaryValue, u"&amp;");
}

TEST_F(VCloudPrintAPITest, EmailFormAndUpdateFollowTheDialogueRules) {
  VCloudPrintAPI api(u"", 30);
  EXPECT_FALSE(api.IsResponseValid());
  // The first call on a fresh client makes the e-mail form and moves the state to
  // E_STATE_EMAIL_FORM. Before it the response does not count as valid.
  VCloudAPIResponse &form = api.GetVCloudAPIResponse();
  EXPECT_EQ(Peer::State(api), VCloudPrintAPI::E_STATE_EMAIL_FORM);
  ASSERT_EQ(form.UIParamGroups.size(), 1u);
  EXPECT_EQ(form.UIParamGroups[0].Description, TextResourceLoader::LoadStringW(kIdsEmailGroup));
  // at() throws if the group came back without a field, where [] would read outside the vector.
  const UIParam &email = form.UIParamGroups[0].UIParams.at(0);
  EXPECT_EQ(email.DictionaryName, u"email");
  EXPECT_EQ(email.KeyboardType, UIParam::E_KEYBOARDTYPE_EMAIL);
  EXPECT_TRUE(email.IsRequired && email.IsVisible && !email.IsSecure);
  EXPECT_EQ(email.Label, TextResourceLoader::LoadStringW(kIdsEmailLabel));
  EXPECT_EQ(email.PlaceHolder, TextResourceLoader::LoadStringW(kIdsEmailPlaceHolder));
  EXPECT_EQ(form.ServiceURL, api.GetLoginServiceURL());

  EXPECT_TRUE(api.UpdateCloudAPIResponse(form, u"email", u"ada@example.test",
                                         VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true));
  // The result says that the field was found, not that something was written. The field number 9
  // selects nothing, and the check further down shows that "hint" did not replace the address.
  EXPECT_TRUE(
      api.UpdateCloudAPIResponse(form, u"email", u"hint", static_cast<VCloudPrintAPI::E_FIELD>(9), true));
  // Names are compared with regard to case, so "Email" is not found even though the last argument
  // is false. When that argument is true, hidden fields are passed over, as the next calls show.
  EXPECT_FALSE(
      api.UpdateCloudAPIResponse(form, u"Email", u"x", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, false));
  form.UIParamGroups[0].UIParams[0].IsVisible = false;
  EXPECT_FALSE(api.UpdateCloudAPIResponse(form, u"email", u"x", VCloudPrintAPI::E_FIELD_PLACEHOLDER, true));
  EXPECT_TRUE(api.UpdateCloudAPIResponse(form, u"email", u"x", VCloudPrintAPI::E_FIELD_PLACEHOLDER, false));
  EXPECT_EQ(form.UIParamGroups[0].UIParams[0].DictionaryValue, u"ada@example.test");
  EXPECT_EQ(form.UIParamGroups[0].UIParams[0].PlaceHolder, u"x");

  // Nothing to send in state 0: the internal response is emptied.
  api.Invalidate(true);
  api.GetVCloudAPIResponse();
  // The form is made first so that there is something to empty. The state is then forced back,
  // since making the form has moved it on.
  Peer::SetState(api, VCloudPrintAPI::E_STATE_RESET);
  EXPECT_FALSE(api.SendToServer(form));
  EXPECT_TRUE(api.GetCurrentResponse().UIParamGroups.empty());
}

TEST_F(VCloudPrintAPITest, TokenReplySignsInOnlyWithTenMinutesLeft) {
  // Builds a token reply that expires secondsLeft after kNow: 600 gives 09:15:00, just enough, and
  // 599 gives 09:14:59, one second too few. The URLs carry blanks and closing slashes that the
  // reader must remove.
  const auto reply = [](int64_t secondsLeft) {
    return "<AuthenticationResult xmlns=\"n\"><PrimaryURL> https://p.test/api/ </PrimaryURL><ReturnToken>T "
           "k</ReturnToken>"
           "<SecondaryURL>https://s.test//</SecondaryURL><TokenCreationDate>2024-03-07T09:05:00Z</"
           "TokenCreationDate>"
           "<TokenExpirationDate>" +
           v2util::Narrow(UtcTime(kNow + secondsLeft).GetAsIso8601String().Str()) +
           "</TokenExpirationDate></AuthenticationResult>";
  };
  VCloudPrintAPI api(u"", 30);
  api.GetVCloudAPIResponse();
  ASSERT_TRUE(Peer::Classify(api, reply(600)));
  EXPECT_TRUE(api.IsAuthenticated());
  EXPECT_EQ(Peer::Token(api).PrimaryURL, u"https://p.test/api");
  EXPECT_EQ(Peer::Token(api).SecondaryURL, u"https://s.test");
  EXPECT_EQ(Peer::Token(api).UserTokenData, u"T k");

  VCloudPrintAPI late(u"", 30);
  // The form is made before the reply so that the empty groups checked below prove something:
  // refusing the token also clears the form that was there.
  late.GetVCloudAPIResponse();
  EXPECT_FALSE(Peer::Classify(late, reply(599)));
  EXPECT_FALSE(late.IsAuthenticated());
  EXPECT_TRUE(late.GetCurrentResponse().UIParamGroups.empty());
}

TEST_F(VCloudPrintAPITest, SignInBlobRoundTripsAndRefusesWhatItDidNotWrite) {
  VCloudPrintAPI api(u"", 30);
  Peer::SetEmail(api, u"ada@example.test");
  GiveToken(api, 3600);
  EXPECT_TRUE(VCloudPrintAPI(u"", 30).GetEncryptedUserTokenData().isEmpty());  // no token
  const ByteBuffer blob = api.GetEncryptedUserTokenData();
  ASSERT_FALSE(blob.isEmpty());
  EXPECT_TRUE(api.IsAuthenticated());

  // A client that knows neither address nor token, so whatever it holds after the restore came out
  // of the blob. The second argument asks for the expiry check.
  VCloudPrintAPI back(u"", 30);
  ASSERT_TRUE(back.RestoreEncryptedUserTokenData(blob, true));
  EXPECT_TRUE(back.IsAuthenticated());
  EXPECT_EQ(back.GetAssociatedEmailAddress(), u"ada@example.test");
  EXPECT_EQ(Peer::Token(back).UserTokenData, u"VmrToken abc");
  EXPECT_EQ(Peer::Token(back).ExpirationTime.GetSecondsSinceEpoch(), kNow + 3600);

  // Any changed byte fails; so does an empty blob.
  ByteBuffer tampered = blob;
  // One flipped bit in the middle of the blob is enough. back was signed in up to here, so the
  // checks that follow also show that a failed restore ends the earlier sign-in, clears the
  // address and sets status 401.
  tampered.getLpbyte()[tampered.getDword() / 2] ^= 0x01;
  EXPECT_FALSE(back.RestoreEncryptedUserTokenData(tampered, true));
  EXPECT_FALSE(back.IsAuthenticated());
  EXPECT_EQ(back.GetHttpStatus(), 401u);
  EXPECT_TRUE(back.GetAssociatedEmailAddress().IsEmpty());
  EXPECT_FALSE(back.RestoreEncryptedUserTokenData(ByteBuffer(), true));
}

TEST_F(VCloudPrintAPITest, SignInBlobVersionsShapesAndExpiry) {
  // The plain layout of a token: its format, primary URL, secondary URL, creation, expiry and the
  // token text, each closed by a zero byte. In the blob it follows the outer version, the
  // dictionary name and the address.
  const std::string token =
      Plain({"1.0", "https://p.test", "", "2024-03-07T09:05:00Z", "2024-03-07T10:05:00Z", "tok"});
  const std::string late =
      Plain({"1.0", "https://p.test", "", "2024-03-07T09:05:00Z", "2024-03-07T09:14:59Z", "tok"});
  struct Case {
    const char *name;
    std::string plain;
    bool restored;
    // A refusal because of the layout leaves no address, but one because of the expiry keeps it:
    // by then the blob has been read completely and just the token is too old.
    bool emailKept;
  } const cases[] = {
      {"1.1", Plain({"1.1", "mail", "ada@x.test"}) + token + std::string(2, '\0'), true, true},
      {"above 1.1", Plain({"1.25", "mail", "ada@x.test"}) + token, true, true},
      {"outer 1.0", Plain({"1.0", "mail", "ada@x.test"}) + token, false, false},
      {"not a number", Plain({"v1.1", "mail", "ada@x.test"}) + token, false, false},
      {"token of another format", Plain({"1.1", "mail", "ada@x.test"}) + "1.1" + token.substr(3), false,
       false},
      {"cut inside the token", Plain({"1.1", "mail", "ada@x.test"}) + token.substr(0, token.size() - 2),
       false, false},
      {"cut inside the address", Plain({"1.1", "mail"}) + "ada@x", false, false},
      {"expires in 599 s", Plain({"1.1", "mail", "ada@x.test"}) + late, false, true},
  };
  // The outer version must be a number of at least 1.1, so 1.25 passes and 1.0 does not, while the
  // token inside must say 1.0. Extra zero bytes at the end do no harm. The token cut by two bytes
  // loses its terminator and its last letter, and is refused.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VCloudPrintAPI api(u"", 30);
    EXPECT_EQ(api.RestoreEncryptedUserTokenData(Encrypt(c.plain), true), c.restored);
    EXPECT_EQ(api.IsAuthenticated(), c.restored);
    EXPECT_EQ(api.GetAssociatedEmailAddress() == u"ada@x.test", c.emailKept);
    EXPECT_EQ(api.GetHttpStatus(), c.restored ? 200u : 401u);
    // The dictionary name is the stored one only after a success.
    EXPECT_EQ(Peer::EmailDictionaryName(api), c.restored ? u"mail" : u"email");
  }
  // Without the expiry check, the late token restores.
  VCloudPrintAPI api(u"", 30);
  EXPECT_TRUE(api.RestoreEncryptedUserTokenData(Encrypt(Plain({"1.1", "mail", "a"}) + late), false));
}

TEST_F(VCloudPrintAPITest, PrinterSignInCheckReadsTheStoredBlob) {
  // The invalid handles give false before the registry is opened.
  EXPECT_FALSE(PrintingDevice::IsCloudAuthenticated(nullptr));
  EXPECT_FALSE(PrintingDevice::IsCloudAuthenticated(InvalidPrinterHandle()));
  // That the file does not exist is the proof that the two calls above returned before touching
  // the registry.
  EXPECT_FALSE(std::filesystem::exists(m_environment.Dir() + "/registry/current_user.sqlite"));

  const PrinterHandle printer(u"Office Color");
  EXPECT_FALSE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));
  VCloudPrintAPI api(u"Office Color", 30);
  GiveToken(api, 3600);
  // The blob goes to the place where the check looks for it: the current user's Walkup
  // preferences, under the name the client itself gives.
  RegistryKey key;
  key.CreateRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\Walkup\\Preferences", KEY_ALL_ACCESS);
  key.SetBytesValue(VCloudPrintAPI::GetPersistedDataName(), api.GetEncryptedUserTokenData());
  EXPECT_TRUE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));

  // With 700 seconds the token passes now. After the clock moves on by 101 seconds 599 remain, one
  // below the 600 needed, although the stored blob has not changed.
  GiveToken(api, 700);
  key.SetBytesValue(VCloudPrintAPI::GetPersistedDataName(), api.GetEncryptedUserTokenData());
  EXPECT_TRUE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));
  // 101 seconds later the stored token has less than ten minutes left.
  VCloudUserToken::SetTimeSource([] { return kNow + 101; });
  EXPECT_FALSE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));
}

// Extensions are compared without regard to case. A name whose only dot is its first character
// counts as having no extension, and so does one that ends in a dot; these and unknown extensions
// give application/raw.
TEST_F(VCloudPrintAPITest, MimeTypesFollowTheExtensionAfterTheLastDot) {
  VCloudPrintAPI api(u"", 30);
  Peer::SetMimeTypes(api, {{u"pdf", u"application/pdf"}, {u"TXT", u"text/plain"}});
  struct Case {
    const char16_t *fileName;
    const char16_t *type;
  } const cases[] = {
      {u"report.PDF", u"application/pdf"}, {u"notes.v2.txt", u"text/plain"},
      {u".pdf", u"application/raw"},       {u"README", u"application/raw"},
      {u"photo.jpg", u"application/raw"},  {u"trail.", u"application/raw"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.fileName));
    EXPECT_EQ(api.GetMimeTypeOfFile(c.fileName), c.type);
  }
  EXPECT_TRUE(api.IsMimeTypeSupported(u"Pdf"));
  EXPECT_FALSE(api.IsMimeTypeSupported(u"jpg"));
  // An empty list accepts every type.
  Peer::SetMimeTypes(api, {});
  EXPECT_TRUE(api.IsMimeTypeSupported(u"jpg"));
  // Accepting a type and naming it are separate: with an empty list pdf is accepted, but there is
  // no entry to take its MIME type from.
  EXPECT_EQ(api.GetMimeTypeOfFile(u"report.pdf"), u"application/raw");
}

TEST_F(VCloudPrintAPITest, JobReadersTakeEveryPartAndTypeInOrder) {
  VCloudPrintAPI api(u"", 30);
  ASSERT_TRUE(Peer::Classify(
      api,
      "<ArrayOfJobPart xmlns=\"n\"><JobPart><ConversionBlobId>b1</ConversionBlobId><FileName>a.pdf</FileName>"
      "<IsAdvertisement>false</IsAdvertisement><JobPartId>P-1</JobPartId><JobPartNumber>1</JobPartNumber>"
      "<MimeType><FileExtension>pdf</FileExtension><MimeTypeId>7</MimeTypeId><MimeTypeValue>application/pdf"
      "</MimeTypeValue><SupportedType>true</SupportedType></MimeType><OriginalFileSize>10</OriginalFileSize>"
      "</JobPart><JobPart><JobPartId>P-2</JobPartId><IsAdvertisement>true</IsAdvertisement></JobPart>"
      "</ArrayOfJobPart>"));
  const std::vector<VCloudAPIJobPart> &parts = api.GetJobParts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].JobPartId, u"P-1");
  EXPECT_EQ(parts[0].ConversionBlobId, u"b1");
  EXPECT_EQ(parts[0].GetMimeTypeValue(), u"application/pdf");
  EXPECT_TRUE(parts[0].GetSupportedType());
  EXPECT_EQ(parts[0].OriginalFileSize, u"10");
  EXPECT_EQ(parts[1].JobPartId, u"P-2");
  EXPECT_TRUE(parts[1].IsAdvertisement);
  // The second part has no MimeType element. Its value must be empty and not carried over from the
  // part before.
  EXPECT_TRUE(parts[1].GetMimeTypeValue().IsEmpty());

  ASSERT_TRUE(
      Peer::Classify(api,
                     "<SystemConfiguration xmlns=\"n\"><SupportedMimeTypes><MimeType><FileExtension>pdf"
                     "</FileExtension><MimeTypeValue>application/pdf</MimeTypeValue></MimeType>"
                     "<MimeType><MimeTypeValue>text/plain</MimeTypeValue></MimeType>"
                     "</SupportedMimeTypes></SystemConfiguration>"));
  const std::vector<VCloudAPIMimeType> &types = Peer::MimeTypes(api);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].FileExtension, u"pdf");
  EXPECT_TRUE(types[1].FileExtension.IsEmpty());
  EXPECT_EQ(types[1].MimeTypeValue, u"text/plain");
  // A type without a SupportedType element counts as supported, while its missing id stays empty.
  EXPECT_TRUE(types[1].SupportedType && types[1].MimeTypeId.IsEmpty());
  // A configuration that lists no types is still a valid reply, and it replaces the earlier list
  // with an empty one.
  ASSERT_TRUE(Peer::Classify(api, "<SystemConfiguration xmlns=\"n\"><Other/></SystemConfiguration>"));
  EXPECT_TRUE(Peer::MimeTypes(api).empty());

  ASSERT_TRUE(
      Peer::Classify(api,
                     "<Job xmlns=\"n\"><ConfirmationPin>8642</ConfirmationPin><JobId>J-1</JobId>"
                     "<Name>Q3 report</Name><SubmissionDate>2024-03-07T09:05:00Z</SubmissionDate></Job>"));
  EXPECT_EQ(api.GetJob().ConfirmationPin, u"8642");
  EXPECT_EQ(api.GetJobName(), u"Q3 report");
  EXPECT_EQ(api.GetJob().SubmissionDate.GetSecondsSinceEpoch(), kNow);
}

TEST_F(VCloudPrintAPITest, BlankPrimaryUrlMakesNoRequestAndKeepsTheChoice) {
  VCloudPrintAPI api(u"", 30);
  GiveToken(api, 3600);
  // The secondary URL stays set, yet it is not tried: a blank primary URL fails on the spot, and
  // the client goes on preferring the primary.
  Peer::Token(api).SetPrimaryURL(CVString());
  EXPECT_FALSE(Peer::CreateJobRequestWithoutUrls(api));
  EXPECT_TRUE(Peer::UsePrimary(api));
  EXPECT_EQ(api.GetCurrentResponse().Message.AlertMessage, Unusable());
  // The configuration is fetched once, even when that failed.
  EXPECT_FALSE(Peer::GetConfiguration(api));
  // True here means that no fetch is due any more, not that one succeeded. The list is still
  // empty, which is why pdf is accepted next.
  EXPECT_TRUE(Peer::GetConfiguration(api));
  EXPECT_TRUE(api.IsMimeTypeSupported(u"pdf"));
}

}  // namespace
