// The cloud records: token validity with the clock injected, the token
// blob's exact bytes, round trips and refusals (each blob in a buffer of
// exactly its size, so a read past the end is caught under ASan), and the
// alert, response, job, MIME type and part records.
#include <v2coms/cloudrecords.h>

#include <v2util/textresourceloader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pins down how cloud tokens, jobs, alerts, responses and job parts behave when filled,
// serialized, refused and reset. Tests on the fixture replace the process-wide time source, so
// default and reset times can be compared with this constant, while the plain tests at the end
// check only results that do not depend on the present time. Token tests mostly start from one
// fully filled token, turn it into a blob, copy that into a tightly sized heap block and parse it
// back. Refusal tests fill the token again before each attempt, so an empty field afterwards shows
// that the refusal itself cleared it.
constexpr int64_t kNow = 1709802300;  // 2024-03-07T09:05:00Z
int64_t FakeNow() {
  return kNow;
}

// The time source is static state set through the token class, but job records read it too.
// TearDown removes the fake so it does not leak into tests that run later in the same process.
class CloudClockTest : public ::testing::Test {
 protected:
  void SetUp() override { VCloudUserToken::SetTimeSource(FakeNow); }
  void TearDown() override { VCloudUserToken::SetTimeSource(nullptr); }
};

// Built from pointer and length, because the blob holds zero bytes between its strings and a
// C-string constructor would stop at the first one.
std::string Bytes(const ByteBuffer &buffer) {
  return std::string(reinterpret_cast<const char *>(buffer.Bytes().data()), buffer.Bytes().size());
}

// A copy of bytes in a heap block of exactly their size.
std::unique_ptr<uint8_t[]> Exact(const std::string &bytes) {
  // Empty input still gets a one-byte block, so a parse of length 0 receives a real pointer and is
  // refused for its size, not for being null.
  auto block = std::make_unique<uint8_t[]>(bytes.size() == 0 ? 1 : bytes.size());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

// Both times differ from kNow (creation is 08:00, the fake clock says 09:05), so a field that was
// reset can be told from one left alone. The accented token text exercises the character
// conversion, and the .9 second shows what the blob does with fractions.
VCloudUserToken FullToken() {
  VCloudUserToken token;
  token.SetPrimaryURL(CVString(u"https://eu.print.example/api"));
  token.SetSecondaryURL(CVString(u"https://us.print.example/api"));
  token.SetUserToken(CVString(u"VmrToken \u00e9t\u00e9.42"));
  token.SetCreationTime(CVString(u"2024-03-07T08:00:00Z"));
  token.SetExpirationTime(CVString(u"2024-03-08T08:00:00.9Z"));
  return token;
}

TEST_F(CloudClockTest, TokenValidityFollowsTextUrlsAndTenMinutesOfLife) {
  struct Case {
    const char16_t *primary;
    const char16_t *secondary;
    const char16_t *token;
    int64_t secondsLeft;
    bool validWithExpiry;
    bool validWithoutExpiry;
  } const cases[] = {
      {u"", u"https://b", u"tok", 3600, true, true},            // only the secondary URL
      {u"https://a", u"", u"tok", 600, true, true},             // exactly ten minutes: valid
      {u"https://a", u"", u"tok", 599, false, true},            // one second less: not
      {u"https://a", u"", u"tok", -5, false, true},             // expired, still well formed
      {u" ", u"\t", u"tok", 3600, false, false},                // blank URLs
      {u"https://a", u"https://b", u"  ", 3600, false, false},  // blank token text
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.primary) + "|" + v2util::Narrow(c.secondary) + " " +
                 std::to_string(c.secondsLeft));
    VCloudUserToken token;
    token.SetPrimaryURL(CVString(c.primary));
    token.SetSecondaryURL(CVString(c.secondary));
    token.SetUserToken(CVString(c.token));
    // Assigned directly as a time, so the remaining life is exactly secondsLeft: 600 still passes
    // the expiry check and 599 does not.
    token.ExpirationTime = UtcTime(kNow + c.secondsLeft);
    EXPECT_EQ(token.GetNumberOfSecondsTilExpiration(), c.secondsLeft);
    EXPECT_EQ(token.IsTokenValid(true), c.validWithExpiry);
    EXPECT_EQ(token.IsTokenValid(false), c.validWithoutExpiry);
  }
}

TEST_F(CloudClockTest, NewAndInvalidatedRecordsTakeTheInjectedTime) {
  VCloudUserToken token = FullToken();
  token.Invalidate();
  EXPECT_TRUE(token.PrimaryURL.IsEmpty() && token.SecondaryURL.IsEmpty() && token.UserTokenData.IsEmpty());
  EXPECT_EQ(token.CreationTime.GetSecondsSinceEpoch(), kNow);
  EXPECT_EQ(token.ExpirationTime.GetSecondsSinceEpoch(), kNow);
  EXPECT_EQ(VCloudUserToken().CreationTime.GetSecondsSinceEpoch(), kNow);

  // Jobs have no time source of their own here; the one injected through VCloudUserToken supplies
  // their default submission date.
  VCloudAPIJob job;
  EXPECT_EQ(job.SubmissionDate.GetSecondsSinceEpoch(), kNow);
  job.SetJobId(CVString(u"J-1"));
  job.SetSubmissionDate(CVString(u"2020-01-01T00:00:00Z"));
  job.SetSubmissionDate(CVString(u"not a date"));  // ignored
  // This is 2020-01-01T00:00:00Z, the earlier good value: a text that does not parse neither
  // clears the date nor moves it to now.
  EXPECT_EQ(job.SubmissionDate.GetSecondsSinceEpoch(), 1577836800);
  job.Invalidate();
  EXPECT_TRUE(job.JobId.IsEmpty());
  EXPECT_EQ(job.SubmissionDate.GetSecondsSinceEpoch(), kNow);
}

TEST_F(CloudClockTest, EmptyTokenBlobIsSixTerminatedStrings) {
  const VCloudUserToken token;
  const std::string time = "2024-03-07T09:05:00Z";
  // The order is version, primary URL, secondary URL, creation time, expiration time, token text,
  // each ended by a zero byte. With empty URLs and text that makes 4 + 2 + 21 + 21 + 1 = 49 bytes.
  // The explicit lengths keep the zero bytes inside the literals.
  const std::string expected = std::string("1.0\0", 4) + std::string("\0\0", 2) + time +
                               std::string("\0", 1) + time + std::string("\0", 1) + std::string("\0", 1);
  EXPECT_EQ(Bytes(token.GetUserTokenDataBlob()), expected);
}

TEST_F(CloudClockTest, BlobRoundTripKeepsUrlsTextAndTimesToTheSecond) {
  const VCloudUserToken token = FullToken();
  const std::string blob = Bytes(token.GetUserTokenDataBlob());
  auto exact = Exact(blob);
  VCloudUserToken back;
  ASSERT_TRUE(back.ReconstructToken(exact.get(), blob.size()));
  EXPECT_EQ(back.PrimaryURL, token.PrimaryURL);
  EXPECT_EQ(back.SecondaryURL, token.SecondaryURL);
  EXPECT_EQ(back.UserTokenData, token.UserTokenData);
  EXPECT_EQ(back.CreationTime, token.CreationTime);
  // 2024-03-08T08:00:00Z: the .9 second set in FullToken is dropped, not rounded up.
  EXPECT_EQ(back.ExpirationTime.GetSecondsSinceEpoch(), 1709884800);  // the fraction is cut
  // Trailing bytes after the sixth string are not part of the token.
  const std::string longer = blob + std::string("\0\0extra", 7);
  auto exactLonger = Exact(longer);
  ASSERT_TRUE(back.ReconstructToken(exactLonger.get(), longer.size()));
  EXPECT_EQ(back.UserTokenData, token.UserTokenData);
}

TEST_F(CloudClockTest, ReconstructRefusesOtherVersionsNullAndEveryShortenedBlob) {
  const std::string blob = Bytes(FullToken().GetUserTokenDataBlob());
  VCloudUserToken token = FullToken();
  EXPECT_FALSE(token.ReconstructToken(nullptr, 10));
  EXPECT_TRUE(token.UserTokenData.IsEmpty());

  // "1.00" and "1.0 " begin with the accepted version, so they would pass a prefix comparison; the
  // whole string has to match.
  for (const char *version : {"1.1", "1.00", "", "1.0 ", "2"}) {
    SCOPED_TRACE(version);
    // Dropping three characters removes "1.0" but keeps its terminator, so the other five strings
    // stay well formed and only the version can cause the refusal.
    const std::string other = std::string(version) + blob.substr(3);
    auto exact = Exact(other);
    token = FullToken();
    EXPECT_FALSE(token.ReconstructToken(exact.get(), other.size()));
    EXPECT_TRUE(token.UserTokenData.IsEmpty() && token.PrimaryURL.IsEmpty());
    EXPECT_EQ(token.CreationTime.GetSecondsSinceEpoch(), kNow);
  }
  // Cut anywhere before the last terminator: never complete, never read
  // past the end.
  for (size_t length = 0; length < blob.size(); ++length) {
    SCOPED_TRACE(length);
    auto exact = Exact(blob.substr(0, length));
    token = FullToken();
    EXPECT_FALSE(token.ReconstructToken(exact.get(), length));
    EXPECT_TRUE(token.UserTokenData.IsEmpty());
  }
}

TEST_F(CloudClockTest, UnparsableTimesInABlobStayAtNow) {
  // The 30 bytes hold six strings, with "yesterday" as creation time and an empty expiration time.
  // Bad times do not make the blob invalid, unlike a wrong version or a missing terminator.
  const std::string blob = std::string("1.0\0https://a\0\0yesterday\0\0tok\0", 30);
  auto exact = Exact(blob);
  VCloudUserToken token;
  ASSERT_TRUE(token.ReconstructToken(exact.get(), blob.size()));
  EXPECT_EQ(token.CreationTime.GetSecondsSinceEpoch(), kNow);
  EXPECT_EQ(token.ExpirationTime.GetSecondsSinceEpoch(), kNow);
  EXPECT_EQ(token.UserTokenData, u"tok");
}

TEST(VCloudUserTokenTest, TextWithANulCharacterIsCutSoTheBlobKeepsItsShape) {
  VCloudUserToken token = FullToken();
  // The length 11 carries the zero character and the "b" into the string. Written out uncut, "b"
  // would be read back as the secondary URL and shift each later field by one.
  token.SetPrimaryURL(CVString(std::u16string(u"https://a\0b", 11)));
  const ByteBuffer blob = token.GetUserTokenDataBlob();
  VCloudUserToken back;
  ASSERT_TRUE(back.ReconstructToken(blob));
  EXPECT_EQ(back.PrimaryURL, u"https://a");
  EXPECT_EQ(back.SecondaryURL, token.SecondaryURL);
  EXPECT_EQ(back.UserTokenData, token.UserTokenData);
}

TEST(VCloudUserTokenTest, FriendlyTimesUseTheTwelveHourPattern) {
  const VCloudUserToken token = FullToken();
  const std::string text = v2util::Narrow(token.GetFriendlyCreationTime().Str());
  // Local time zone: only the shape is fixed.
  EXPECT_TRUE(text.size() >= 17 &&
              (text.find(" AM") != std::string::npos || text.find(" PM") != std::string::npos))
      << text;
  // 08:00 UTC on 7 March falls on the 6th or 7th in any time zone, so year and month are fixed but
  // the day is not. The month has no leading zero.
  EXPECT_EQ(text.rfind("2024-3-", 0), 0u) << text;
}

TEST(VCloudAPIMessageTest, AlertNeedsTextAndTitleAndCarriesTheCode) {
  VCloudAPIMessage message;
  // A new message already has the default title from the resources, so the missing text alone
  // makes HaveAlertMessage false.
  EXPECT_EQ(message.GetAlertTitle(), TextResourceLoader::LoadStringW(kIdsCloudAlertTitle));
  EXPECT_FALSE(message.HaveAlertMessage());
  message.SetAlertMessage(CVString(u"Wrong password."));
  EXPECT_TRUE(message.HaveAlertMessage());
  EXPECT_EQ(message.GetFormattedAlertMessage(), u"Wrong password.");
  message.SetErrorCode(CVString(u"AUTH-1"));
  EXPECT_EQ(message.GetFormattedAlertMessage(), u"Wrong password. (AUTH-1)");
  // A blank code counts as none, so no empty parentheses are appended.
  message.SetErrorCode(CVString(u"  "));
  EXPECT_EQ(message.GetFormattedAlertMessage(), u"Wrong password.");
  message.SetAlertTitle(CVString());
  EXPECT_FALSE(message.HaveAlertMessage());
  message.Invalidate();
  EXPECT_TRUE(message.AlertMessage.IsEmpty() && message.ErrorCode.IsEmpty());
  // Invalidate brings back the default title instead of leaving it empty, so setting a text is
  // again enough for an alert.
  EXPECT_EQ(message.GetAlertTitle(), TextResourceLoader::LoadStringW(kIdsCloudAlertTitle));
}

TEST(VCloudAPIResponseTest, InvalidateClearsFormAndAlert) {
  VCloudAPIResponse response;
  response.Description = u"Step";
  response.IsStep = response.IsThirdPartyAuthentication = true;
  response.ServiceURL = response.PasswordResetURL = response.PasswordResetLabel = u"x";
  response.UIParamGroups.resize(2);
  response.SetAlertMessage(CVString(u"alert"));
  response.SetErrorCode(CVString(u"E1"));
  // On a response this accessor returns the text with the code already appended.
  EXPECT_EQ(response.GetAlertMessage(), u"alert (E1)");
  const VCloudAPIResponse copy = response;
  EXPECT_EQ(copy.UIParamGroups.size(), 2u);
  // Clears the alert only; the form's parameter groups survive until the full Invalidate below.
  response.InvalidateAlertMessage();
  EXPECT_FALSE(response.HaveAlertMessage());
  EXPECT_EQ(response.UIParamGroups.size(), 2u);
  response.Invalidate();
  EXPECT_TRUE(response.Description.IsEmpty() && response.ServiceURL.IsEmpty() &&
              response.UIParamGroups.empty());
  EXPECT_FALSE(response.IsStep || response.IsThirdPartyAuthentication);
  const UIParam field;
  EXPECT_EQ(field.KeyboardType, UIParam::E_KEYBOARDTYPE_DEFAULT);
  EXPECT_FALSE(field.IsRequired || field.IsSecure || field.IsVisible);
}

TEST(VCloudAPIJobPartTest, MimeAccessorsReachTheEmbeddedTypeAndInvalidateResetsAll) {
  VCloudAPIJobPart part;
  part.SetMimeFileExtension(CVString(u"pdf"));
  part.SetMimeTypeId(CVString(u"7"));
  part.SetMimeTypeValue(CVString(u"application/pdf"));
  part.SetMimeSupportedType(true);
  part.SetIsAdvertisement(true);
  part.SetJobPartNumber(CVString(u"1"));
  EXPECT_EQ(part.GetFileExtension(), u"pdf");
  // Read through the embedded member, which shows that the part's setter stores into MimeType and
  // not into a copy of its own.
  EXPECT_EQ(part.MimeType.GetMimeTypeId(), u"7");
  EXPECT_EQ(part.GetMimeTypeValue(), u"application/pdf");
  EXPECT_TRUE(part.GetSupportedType());
  part.Invalidate();
  EXPECT_FALSE(part.IsAdvertisement || part.GetSupportedType());
  EXPECT_TRUE(part.JobPartNumber.IsEmpty() && part.GetFileExtension().IsEmpty() &&
              part.GetMimeTypeValue().IsEmpty());
}

}  // namespace
