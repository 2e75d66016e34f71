// VimorException and ExceptionHTTP: descriptions, and the exception-debug
// report on standard error only while exception debugging is on.
#include <v2util/vimorexception.h>

#include <gtest/gtest.h>

#include "common/scoped_environment.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Fixes the debug switch for one test and forgets it afterwards.
class VimorExceptionTest : public ::testing::Test {
 protected:
  // The switch is static and would carry over into the next test. GoogleTest runs TearDown even
  // after a failed ASSERT, so the reset does not depend on how the test ended.
  void TearDown() override { VimorException::ResetExceptionDebugEnabled(); }
};

TEST_F(VimorExceptionTest, HttpExceptionDescribesItsSite) {
  // With an empty message the description has no ": " after the category and goes straight on to
  // the function, file and line.
  const ExceptionHTTP e = GetExceptionHTTP(u"", "vhttp.cpp", 120, u"VHttp::InternalHttpRequest");
  EXPECT_EQ(e.GetCategory().Str(), u"ExceptionHTTP");
  EXPECT_TRUE(e.GetMessageText().IsEmpty());
  EXPECT_EQ(e.GetLine(), 120);
  EXPECT_EQ(e.GetDescription().Str(), u"ExceptionHTTP in VHttp::InternalHttpRequest at vhttp.cpp:120");
  EXPECT_STREQ(e.what(), "ExceptionHTTP in VHttp::InternalHttpRequest at vhttp.cpp:120");
  const VimorException plain(u"", u"bad thing", nullptr, 0, u"");
  EXPECT_EQ(plain.GetDescription().Str(), u"bad thing");
}

TEST_F(VimorExceptionTest, ThrownAndCaughtAsTheBaseAndAsStdException) {
  try {
    throw GetExceptionHTTP(u"timeout", __FILE__, __LINE__, u"F");
  } catch (const std::exception &e) {
    // Only the start is compared, because the rest holds __FILE__ and __LINE__, which change with
    // the build path and with edits above.
    EXPECT_NE(std::string(e.what()).find("ExceptionHTTP: timeout in F"), std::string::npos);
    // Shows that the thrown object keeps its full type when caught by reference to std::exception.
    EXPECT_NE(dynamic_cast<const ExceptionHTTP *>(&e), nullptr);
  }
}

TEST_F(VimorExceptionTest, NothingIsWrittenWhileDebuggingIsOff) {
  // Fixes the switch explicitly, so a setting on the machine that runs the test cannot turn the
  // report on.
  VimorException::SetExceptionDebugEnabled(false);
  const ExceptionHTTP e = GetExceptionHTTP(u"", "f.cpp", 1, u"F");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(VimorException::AllowForExceptionDebug(u"ExceptionHTTP", u"*Throwing* ExceptionHTTP: %s", e));
  EXPECT_FALSE(VimorException::DisplayExceptionMessage(e, u"Note.", "g.cpp", 2, u"G"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(VimorExceptionTest, ThrowReportSubstitutesTheDescriptionSafely) {
  VimorException::SetExceptionDebugEnabled(true);
  EXPECT_TRUE(VimorException::IsExceptionDebugEnabled());
  const ExceptionHTTP e = GetExceptionHTTP(u"", "f.cpp", 7, u"VHttp::InternalHttpRequest");
  ::testing::internal::CaptureStderr();
  // The exception takes the place of %s in the form of its description, and the category is
  // written in front of the text.
  EXPECT_TRUE(VimorException::AllowForExceptionDebug(u"ExceptionHTTP", u"*Throwing* ExceptionHTTP: %s", e));
  // Only the first %s is filled; other conversions never read arguments.
  EXPECT_TRUE(VimorException::AllowForExceptionDebug(u"Cat", u"%s %s %d %n 100%%", CVString(u"x")));
  // The second line shows the substitution rule: the first %s becomes x, %% shrinks to a single %,
  // and the later %s, %d and %n come out as written.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[v2coms] ExceptionHTTP: *Throwing* ExceptionHTTP: ExceptionHTTP in VHttp::InternalHttpRequest at "
      "f.cpp:7\n"
      "[v2coms] Cat: x %s %d %n 100%\n");
}

TEST_F(VimorExceptionTest, CaughtReportCarriesTheNoteAndBothSites) {
  VimorException::SetExceptionDebugEnabled(true);
  const VimorException registry(u"ExceptionRegistryRequest", u"open failed", "registrykey.cpp", 50, u"Open");
  ::testing::internal::CaptureStderr();
  // The note comes first, then the exception with the site that raised it, then the site that
  // caught it.
  EXPECT_TRUE(VimorException::DisplayExceptionMessage(registry, u"Note: not critical.", "vhttp.cpp", 9,
                                                      u"VHttp::DownloadHttpContent"));
  // A plain std::exception offers only its what() text. The null note, file and function leave no
  // trace in the line, not even the "; caught in" part.
  EXPECT_TRUE(
      VimorException::DisplayExceptionMessage(std::runtime_error("plain"), nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[v2coms] Note: not critical. Caught: ExceptionRegistryRequest: open failed in Open at "
            "registrykey.cpp:50; caught in VHttp::DownloadHttpContent at vhttp.cpp:9\n"
            "[v2coms] Caught: plain\n");
}

TEST_F(VimorExceptionTest, SettingDecidesUnlessTheSwitchIsFixed) {
  namespace fs = std::filesystem;
  const fs::path file =
      fs::temp_directory_path() /
      ("v2util-exception-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  const test_support::ScopedEnv settings("V2COMS_SETTINGS", file.string());
  struct Case {
    const char *fileText;  // null: no file
    bool enabled;
  };
  // Debugging is off without a settings file, and a line behind # does not count as a setting.
  const Case cases[] = {{nullptr, false},
                        {"debug.exceptions = on\n", true},
                        {"debug.exceptions = false\n", false},
                        {"# debug.exceptions = on\n", false}};
  for (const auto &c : cases) {
    // Removing a file that does not exist is no error, so this also works on the first pass.
    fs::remove(file);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // setting is read.
    if (c.fileText) std::ofstream(file) << c.fileText;
    // Needed on every pass: the previous one left the switch fixed, and a fixed switch would hide
    // the new file.
    VimorException::ResetExceptionDebugEnabled();
    EXPECT_EQ(VimorException::IsExceptionDebugEnabled(), c.enabled) << (c.fileText ? c.fileText : "no file");
    // Fixes the opposite of what the file says, so the check can pass only if the switch overrides
    // the file.
    VimorException::SetExceptionDebugEnabled(!c.enabled);
    EXPECT_EQ(VimorException::IsExceptionDebugEnabled(), !c.enabled) << "the fixed switch wins";
  }
  fs::remove(file);
}

}  // namespace
