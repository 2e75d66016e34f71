// VCloudPrintAPI against the emulated cloud service over HTTPS (a test
// CA trusted through http.ca_bundle): the whole sign-in, the service's
// alerts, the lookup path, an XML declaration, job creation and upload with
// the configuration fetched once, and the primary/secondary URL choice.
// The emulator checks every header and body; any deviation fails the test.
#include <v2coms/vcloudprintapi.h>

#include "commdll/vhttp_support.h"
#include "peers/support/cloud_emulator.h"

#include <v2coms/printingdevice.h>
#include <v2util/dataencrypter.h>
#include <v2util/productdata.h>
#include <v2util/registrykey.h>
#include <v2util/simplefile.h>
#include <v2util/textresourceloader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using vhttp_test::N;
using vhttp_test::W;

// StartService hands this version and the application id below to the emulator's options and to
// the client's settings alike. Both sides must hold the same values, so change them here and not
// on one side only.
constexpr char kDriverVersion[] = "7.2.1.9";
constexpr char kAppId[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char16_t kPrinter[] = u"Cloud Queue";

// A test calls StartService itself, because the emulator's options differ from test to test, and
// does so before it constructs a VCloudPrintAPI, which takes the login host from the settings
// written there.
class CloudPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the emulated service listens on port 443: run as root";
  }
  void TearDown() override {
    // TearDown also runs when SetUp has skipped the test, and then no service was ever created.
    if (m_upService) {
      // A client call that is expected to fail can hide a malformed request; what the service
      // noted about it comes out here.
      for (const std::string &deviation : m_upService->Deviations())
        ADD_FAILURE() << "service: " << deviation;
    }
  }

  // Starts the service and points the client's settings at it.
  void StartService(peers::CloudEmulatorOptions options = {}) {
    // These three fields are overwritten whatever the test put into its options; the others pass
    // through as given.
    options.driverVersion = kDriverVersion;
    options.appId = kAppId;
    // Taken from the running user's settings rather than fixed, so that the expected language
    // matches on a machine with another UI language.
    options.language = N(TextResourceLoader::GetCurrentUserUILanguage());
    m_upService = std::make_unique<peers::CloudEmulator>(options);
    ASSERT_TRUE(m_upService->Start()) << m_upService->Error();
    m_environment.WriteSettings(
        "http.ca_bundle = " + m_upService->CaFile() + "\ndriver.version = " + kDriverVersion +
        "\ncloud.application_id = " + kAppId + "\ncloud.login_host = " + m_upService->Address() + "\n");
  }

  // Valid only after StartService has created the service; before that the pointer is null.
  peers::CloudEmulator &Service() { return *m_upService; }

  // Answers the e-mail form and the two forms of the service.
  static bool SignIn(VCloudPrintAPI &api, const std::string &password = "s3cret&<pw>") {
    // The current form is asked for again after each successful send, because the reply has put
    // the next form in its place: e-mail, then account, then verification code.
    VCloudAPIResponse &email = api.GetVCloudAPIResponse();
    api.UpdateCloudAPIResponse(email, u"email", u"ada@example.test", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                               true);
    // Stops at the first refused step, so that the caller can still look at the response which
    // that step left behind.
    if (!api.SendToServer(email)) return false;
    VCloudAPIResponse &account = api.GetVCloudAPIResponse();
    api.UpdateCloudAPIResponse(account, u"password", CVString(W(password)),
                               VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true);
    // The company id comes from the client's constructor, so a test that signs in this way has to
    // pass one there, as the "ACME-7" tests do.
    api.UpdateCloudAPIResponse(account, u"companyid", api.GetCompanyId(),
                               VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true);
    if (!api.SendToServer(account)) return false;
    VCloudAPIResponse &verification = api.GetVCloudAPIResponse();
    api.UpdateCloudAPIResponse(verification, u"code", u"424242", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                               true);
    // A send that goes through is not enough: the token received must also be accepted by the
    // client, or the helper returns false.
    return api.SendToServer(verification) && api.IsAuthenticated();
  }

  std::string WriteDocument(const std::string &name, const std::string &bytes) {
    const std::string path = m_environment.Dir() + "/" + name;
    // Binary mode keeps the bytes as they are. The temporary stream is closed at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  vhttp_test::HttpTestEnvironment m_environment;
  // Declared after m_environment and therefore destroyed before it: the service goes while the
  // temporary directory and settings still exist.
  std::unique_ptr<peers::CloudEmulator> m_upService;
};

TEST_F(CloudPeerTest, SignsInThroughLookupAndTwoFormsAndStoresTheSignIn) {
  StartService();
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  EXPECT_EQ(api.GetLoginServiceURL(), CVString(W(Service().LoginServiceUrl())));

  VCloudAPIResponse &email = api.GetVCloudAPIResponse();
  ASSERT_TRUE(api.UpdateCloudAPIResponse(email, u"email", u"ada@example.test",
                                         VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true));
  ASSERT_TRUE(api.SendToServer(email));
  EXPECT_EQ(api.GetHttpStatus(), 200u);
  VCloudAPIResponse &account = api.GetVCloudAPIResponse();
  EXPECT_EQ(account.Description, u"Sign in to Vimor Cloud Printing");
  // The form brings the address that its answers go to, so the next SendToServer reaches
  // Authenticate without the test naming a URL.
  EXPECT_EQ(account.ServiceURL,
            CVString(W("https://" + Service().Address() + "/CommonLoginService.svc/Authenticate")));
  EXPECT_EQ(account.PasswordResetLabel, u"Forgot your password?");
  ASSERT_EQ(account.UIParamGroups.size(), 1u);
  // Refers into the current form, so it is not to be used once a later send has replaced that
  // form. The size is asserted first because the indexes below rely on it.
  const std::vector<UIParam> &fields = account.UIParamGroups[0].UIParams;
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_TRUE(fields[0].IsSecure && fields[0].IsVisible && fields[0].IsRequired);
  EXPECT_EQ(fields[1].DictionaryName, u"companyid");
  EXPECT_EQ(fields[1].PlaceHolder, u"ACME-7");  // the configured company id as the hint
  EXPECT_FALSE(fields[2].IsVisible);

  // A wrong password: the service's alert, the form stays.
  api.UpdateCloudAPIResponse(account, u"password", u"wrong", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true);
  // The placeholder seen above is only a hint; the value itself has to be filled in.
  api.UpdateCloudAPIResponse(account, u"companyid", u"ACME-7", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  EXPECT_FALSE(api.SendToServer(account));
  EXPECT_EQ(api.GetHttpStatus(), 401u);
  ASSERT_TRUE(api.GetCurrentResponse().HaveAlertMessage());
  EXPECT_EQ(api.GetCurrentResponse().GetAlertMessage(), u"The password is not correct. (AUTH-1)");
  EXPECT_EQ(api.GetCurrentResponse().GetAlertTitle(), u"Sign in to Vimor Cloud Printing");
  // The refusal was read as a proper reply: a 401 with an alert still leaves a usable response.
  EXPECT_TRUE(api.IsResponseValid());

  // Only the password is replaced; the company id entered before the refusal is still in the form.
  // The characters &, < and > have a meaning in XML and must reach the service intact.
  api.UpdateCloudAPIResponse(account, u"password", u"s3cret&<pw>", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  ASSERT_TRUE(api.SendToServer(account));
  VCloudAPIResponse &verification = api.GetVCloudAPIResponse();
  // An alert does not by itself mean failure: this one came with a reply for which SendToServer
  // returned true.
  EXPECT_EQ(verification.GetAlertMessage(), u"A verification code was sent to your phone.");
  api.UpdateCloudAPIResponse(verification, u"code", u"424242", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  ASSERT_TRUE(api.SendToServer(verification));
  ASSERT_TRUE(api.IsAuthenticated());
  EXPECT_EQ(api.GetAssociatedEmailAddress(), u"ada@example.test");
  // Two requests: the wrong password and the right one. The lookup and the verification code go to
  // other paths.
  EXPECT_EQ(Service().CountRequests("/CommonLoginService.svc/Authenticate"), 2);

  // Stored where the printer check looks, it makes the printer signed in.
  const PrinterHandle printer(kPrinter);
  // Still false although api is authenticated: the printer check goes by the stored value, not by
  // a live client object.
  EXPECT_FALSE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));
  RegistryKey key;
  key.CreateRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\Walkup\\Preferences", KEY_ALL_ACCESS);
  key.SetBytesValue(VCloudPrintAPI::GetPersistedDataName(), api.GetEncryptedUserTokenData());
  EXPECT_TRUE(PrintingDevice::IsCloudAuthenticated(printer.GetHandle()));
}

TEST_F(CloudPeerTest, LookupAlertsAndPathsFollowTheService) {
  StartService();
  VCloudPrintAPI api(kPrinter, 30);
  VCloudAPIResponse &form = api.GetVCloudAPIResponse();
  // An address with "&" travels XML-escaped in the path; an unknown one
  // gets the service's error document.
  api.UpdateCloudAPIResponse(form, u"email", u"ada&bob@example.test",
                             VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE, true);
  EXPECT_FALSE(api.SendToServer(form));
  EXPECT_EQ(Service().CountRequests("/CommonLoginService.svc/EmailLookup/email=ada&amp;bob@example.test"), 1);
  EXPECT_EQ(api.GetHttpStatus(), 404u);
  EXPECT_EQ(api.GetCurrentResponse().GetAlertMessage(),
            u"No account is registered for this address. (ACC-404)");
  EXPECT_TRUE(api.GetCurrentResponse().HaveAlertMessage());
  // The lookup can simply be sent again.
  api.UpdateCloudAPIResponse(form, u"email", u"ada@example.test", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  EXPECT_TRUE(api.SendToServer(form));
  // The password reset asks the cleaned reset URL.
  EXPECT_FALSE(api.ResetPassword(api.GetVCloudAPIResponse()));
  // Here "@" is percent-encoded as %40, while the lookup path above keeps it and writes "&" as
  // "&amp;". The two paths are escaped by different rules.
  EXPECT_EQ(Service().CountRequests("/CommonLoginService.svc/PasswordReset/ada%40example.test"), 1);
  // ResetPassword returned false although the service reports the link as sent; the outcome is
  // told by the alert, not by the return value.
  EXPECT_EQ(api.GetCurrentResponse().GetAlertMessage(),
            u"A reset link was sent to your address. (RESET-SENT)");
}

TEST_F(CloudPeerTest, LookupReplyWithAnXmlDeclarationIsUnrecognised) {
  peers::CloudEmulatorOptions options;
  options.xmlDeclarationOnLookup = true;
  StartService(options);
  VCloudPrintAPI api(kPrinter, 30);
  VCloudAPIResponse &form = api.GetVCloudAPIResponse();
  api.UpdateCloudAPIResponse(form, u"email", u"ada@example.test", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  EXPECT_FALSE(api.SendToServer(form));
  EXPECT_EQ(api.GetCurrentResponse().Message.AlertMessage,
            CVString::Formatted(TextResourceLoader::LoadStringW(kIdsUnusableReply).GetString(),
                                TextResourceLoader::LoadStringW(kIdsCloudAlertTitle).GetString()));
  EXPECT_TRUE(api.IsResponseValid());
}

TEST_F(CloudPeerTest, OversizedReplyIsNotTaken) {
  peers::CloudEmulatorOptions options;
  // The padding alone is twice the limit, so the reply exceeds it whatever the rest of the
  // document adds.
  options.lookupPaddingBytes = 2 * VCloudPrintAPI::kMaxReplyBytes;
  StartService(options);
  VCloudPrintAPI api(kPrinter, 30);
  VCloudAPIResponse &form = api.GetVCloudAPIResponse();
  api.UpdateCloudAPIResponse(form, u"email", u"ada@example.test", VCloudPrintAPI::E_FIELD_DICTIONARY_VALUE,
                             true);
  EXPECT_FALSE(api.SendToServer(form));
  EXPECT_EQ(api.GetCurrentResponse().Message.AlertMessage,
            CVString::Formatted(TextResourceLoader::LoadStringW(kIdsUnusableReply).GetString(),
                                TextResourceLoader::LoadStringW(kIdsCloudAlertTitle).GetString()));
  EXPECT_EQ(api.GetCurrentResponse().UIParamGroups.size(), 1u);  // still the e-mail form
}

TEST_F(CloudPeerTest, ShortLivedTokenDoesNotSignIn) {
  peers::CloudEmulatorOptions options;
  // Five minutes of remaining life are already too few for the client, even though the service
  // itself issued the token.
  options.tokenLifetimeSeconds = 300;
  StartService(options);
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  EXPECT_FALSE(SignIn(api));
  EXPECT_FALSE(api.IsAuthenticated());
  // No form is left to fill in, so the sign-in cannot be continued from here, and there is no
  // token data to store either.
  EXPECT_TRUE(api.GetCurrentResponse().UIParamGroups.empty());
  EXPECT_TRUE(api.GetEncryptedUserTokenData().isEmpty());
}

TEST_F(CloudPeerTest, CreatesAJobAndUploadsTheDocumentWithOneConfigurationFetch) {
  // The length is given because the text holds a zero byte, at which a plain C string would end
  // after 9 characters. The pieces are 9 + 1 + 1 + 1 + 7 = 19 bytes; with the filler the document
  // has 100019, the size expected of the job part below.
  const std::string document = std::string("%PDF-1.7\n\0\x01\xff binary", 19) + std::string(100000, 'x');
  peers::CloudEmulatorOptions options;
  options.expectedJobName = "Q3 report & plan";
  options.expectedFileName = "report.PDF";
  options.expectedDocument = document;
  StartService(options);
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  ASSERT_TRUE(SignIn(api));

  // The first question about a type fetches the configuration; CreateJob and SendJob then use the
  // same copy, hence the single request counted below. The upper-case "PDF" also shows that case
  // does not matter.
  EXPECT_TRUE(api.IsMimeTypeSupported(u"PDF"));
  EXPECT_FALSE(api.IsMimeTypeSupported(u"exe"));
  ASSERT_TRUE(api.CreateJob(u"report.PDF", u"Q3 report & plan"));
  EXPECT_FALSE(api.IsAuthenticated());  // a job operation is under way
  EXPECT_EQ(api.GetJob().JobId, u"J-1001");
  EXPECT_EQ(api.GetJob().ConfirmationPin, u"8642");
  EXPECT_EQ(api.GetJobName(), u"Q3 report & plan");
  ASSERT_TRUE(api.SendJob(CVString(W(WriteDocument("report.PDF", document)))));
  ASSERT_EQ(api.GetJobParts().size(), 1u);
  EXPECT_EQ(api.GetJobParts()[0].OriginalFileSize, CVString(W(std::to_string(document.size()))));
  EXPECT_EQ(api.GetJobParts()[0].GetMimeTypeValue(), u"application/pdf");
  EXPECT_EQ(Service().CountRequests("/primary/Configuration"), 1);
  EXPECT_EQ(Service().CountRequests("/secondary/Configuration"), 0);
  // Re-validating the token brings the client back to signed in.
  EXPECT_FALSE(api.GetEncryptedUserTokenData().isEmpty());
  // GetEncryptedUserTokenData does the re-validating as a side effect, so these two checks cannot
  // change places.
  EXPECT_TRUE(api.IsAuthenticated());
  // A file that cannot be read is not sent.
  EXPECT_FALSE(api.SendJob(CVString(W(m_environment.Dir() + "/missing.pdf"))));
}

TEST_F(CloudPeerTest, SilentPrimaryMovesToTheSecondaryAndAFailingSecondaryBack) {
  peers::CloudEmulatorOptions options;
  options.expectedJobName = "doc";
  // Only the job service's primary URL is silent; the login service is separate, so the sign-in
  // still works.
  options.primary = peers::CloudBaseMode::Silent;
  StartService(options);
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  ASSERT_TRUE(SignIn(api));

  ASSERT_TRUE(api.CreateJob(u"doc.txt", u"doc"));  // primary silent, secondary answers
  EXPECT_EQ(Service().CountRequests("/primary/Job/Create"), 1);
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 1);
  ASSERT_TRUE(api.CreateJob(u"doc.txt", u"doc"));  // the choice sticks
  EXPECT_EQ(Service().CountRequests("/primary/Job/Create"), 1);
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 2);

  Service().SetPrimaryMode(peers::CloudBaseMode::Serve);
  Service().SetSecondaryMode(peers::CloudBaseMode::Silent);
  // The primary would answer by now, but a failing secondary is not replaced within the same call;
  // only the choice for the next call changes.
  EXPECT_FALSE(api.CreateJob(u"doc.txt", u"doc"));  // the secondary fails: next time the primary
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 3);
  ASSERT_TRUE(api.CreateJob(u"doc.txt", u"doc"));
  // One request from the very first call and one from this call; the failed call in between did
  // not ask the primary.
  EXPECT_EQ(Service().CountRequests("/primary/Job/Create"), 2);
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 3);
}

TEST_F(CloudPeerTest, PrimaryErrorPageIsAnAnswerAndNotReplaced) {
  peers::CloudEmulatorOptions options;
  options.primary = peers::CloudBaseMode::ServerError;
  StartService(options);
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  ASSERT_TRUE(SignIn(api));
  EXPECT_FALSE(api.CreateJob(u"doc.txt", u"doc"));
  // Any HTTP reply, even a 500, counts as an answer. Only silence leads to the secondary, which
  // could otherwise receive the same job a second time.
  EXPECT_EQ(api.GetHttpStatus(), 500u);
  EXPECT_EQ(api.GetCurrentResponse().Message.AlertMessage,
            CVString::Formatted(TextResourceLoader::LoadStringW(kIdsUnusableReply).GetString(),
                                TextResourceLoader::LoadStringW(kIdsCloudAlertTitle).GetString()));
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 0);
}

TEST_F(CloudPeerTest, TokenThatWouldBreakAHeaderLineIsNeverSent) {
  StartService();
  // A stored sign-in whose token carries a line end: it would start a
  // header line of its own in every job request.
  std::string plain;
  // The stored sign-in is a row of texts in a fixed order, so entries must not be moved. The last
  // date lies far ahead, in 2099, so that age is no reason to refuse the token and only its line
  // end is left.
  for (const std::string &text :
       {std::string("1.1"), std::string("email"), std::string("ada@example.test"), std::string("1.0"),
        Service().PrimaryUrl(), Service().SecondaryUrl(), std::string("2024-03-07T09:05:00Z"),
        std::string("2099-03-07T09:05:00Z"), std::string("VmrToken abc\r\nX-Injected: 1")}) {
    // Each text ends with a zero byte. It is built with an explicit length, since appending the
    // literal "\0" would add nothing.
    plain += text + std::string(1, '\0');
  }
  const ByteBuffer blob = DataEncrypter().EncryptBytes(ByteBuffer(plain.data(), plain.size()));
  VCloudPrintAPI api(kPrinter, 30);
  // Restoring accepts the token; the refusal comes only in CreateJob, before either URL is
  // contacted.
  ASSERT_TRUE(api.RestoreEncryptedUserTokenData(blob, true));
  EXPECT_FALSE(api.CreateJob(u"doc.txt", u"doc"));
  EXPECT_EQ(Service().CountRequests("/primary/Job/Create"), 0);
  EXPECT_EQ(Service().CountRequests("/secondary/Job/Create"), 0);
}

TEST_F(CloudPeerTest, FailedConfigurationIsNotFetchedAgain) {
  peers::CloudEmulatorOptions options;
  options.primary = peers::CloudBaseMode::Silent;
  options.secondary = peers::CloudBaseMode::Silent;
  StartService(options);
  VCloudPrintAPI api(kPrinter, u"", u"ACME-7", 30);
  ASSERT_TRUE(SignIn(api));
  // Both URLs are silent, so the call that makes the fetch reports false. Later calls do not
  // repeat it and work with the empty list.
  EXPECT_FALSE(api.IsMimeTypeSupported(u"pdf"));
  EXPECT_TRUE(api.IsMimeTypeSupported(u"pdf"));  // an empty list accepts everything
  // With no list to look in, the type falls back to a general one instead of failing.
  EXPECT_EQ(api.GetMimeTypeOfFile(u"a.pdf"), u"application/raw");
  // One request to each URL for all three calls: the failure is remembered, so a silent service is
  // waited for only once.
  EXPECT_EQ(Service().CountRequests("/primary/Configuration"), 1);
  EXPECT_EQ(Service().CountRequests("/secondary/Configuration"), 1);
}

}  // namespace
