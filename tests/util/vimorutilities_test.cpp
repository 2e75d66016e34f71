// VimorUtilities: URI encoding, bounded formatting, error display texts,
// module and folder paths, printer names as key components.
#include <v2util/vimorutilities.h>

#include <gtest/gtest.h>

#include "common/module_files.h"

#include <string>

namespace {

TEST(VimorUtilitiesTest, EncodeUriKeepsOnlyUnreservedCharacters) {
  struct Case {
    const char16_t *text, *encoded;
  };
  // Characters outside the unreserved set are written as their UTF-8 bytes, each as % and two
  // upper-case hex digits. U+20AC gives three bytes, and U+1F600, a surrogate pair in UTF-16,
  // gives four rather than two separate sequences.
  const Case cases[] = {
      {u"", u""},
      {u"AZaz09-._~", u"AZaz09-._~"},
      {u"a b", u"a%20b"},
      {u"Job #1/2?x=y&z", u"Job%20%231%2F2%3Fx%3Dy%26z"},
      {u"100%", u"100%25"},
      {u"caf\u00e9", u"caf%C3%A9"},
      {u"\u20ac", u"%E2%82%AC"},
      {u"\U0001F600", u"%F0%9F%98%80"},
      {u"<a+b>'\"", u"%3Ca%2Bb%3E%27%22"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(VimorUtilities::EncodeURI(c.text).Str(), c.encoded) << v2util::Narrow(c.text);
  }
}

TEST(VimorUtilitiesTest, SafeFormatStringCutsAndTerminates) {
  // The size counts the terminator, so eight units hold at most seven characters. Ten digits are
  // cut to "0123456" with a false result, while exactly seven fit.
  char16_t buffer[8];
  EXPECT_TRUE(VimorUtilities::SafeFormatString(buffer, 8, u"%s-%d", u"ab", 42));
  EXPECT_EQ(std::u16string(buffer), u"ab-42");
  EXPECT_FALSE(VimorUtilities::SafeFormatString(buffer, 8, u"%s", u"0123456789"));
  EXPECT_EQ(std::u16string(buffer), u"0123456");
  EXPECT_TRUE(VimorUtilities::SafeFormatString(buffer, 8, u"%s", u"0123456"));  // exactly fits
  EXPECT_FALSE(VimorUtilities::SafeFormatString(nullptr, 8, u"x"));
  // A marker: with size 0 there is no room even for the terminator, so the buffer must stay
  // untouched.
  buffer[0] = u'z';
  EXPECT_FALSE(VimorUtilities::SafeFormatString(buffer, 0, u"x"));
  EXPECT_EQ(buffer[0], u'z');
}

TEST(VimorUtilitiesTest, ErrorDisplayStringNamesTheNumber) {
  // The wording in front of the number is left open; only the number part and the presence of some
  // text before it are checked.
  const CVString known = VimorUtilities::FormatLastErrorDisplayString(10060);
  EXPECT_NE(known.Find(u"(error 10060)"), -1) << v2util::Narrow(known.Str());
  EXPECT_GT(known.Find(u"(error"), 0) << "a text precedes the number";
  // A number without a known text gets the short form, written as unsigned decimal: 0xDEADBEEF is
  // 3735928559, not a negative value.
  EXPECT_EQ(VimorUtilities::FormatLastErrorDisplayString(0xDEADBEEF).Str(), u"Error 3735928559");
}

// Exists only for its address, which lies in the test program and not in the library.
void FunctionOfTheTestProgram() {}

TEST(VimorUtilitiesTest, ModulePathOfTheLibraryAndOfTheProgram) {
  const CVString library = VimorUtilities::getModulePath();
  EXPECT_TRUE(test_support::IsAbsoluteSystemPath(library.Str())) << v2util::Narrow(library.Str());
  EXPECT_NE(library.Find(test_support::SharedLibraryFileName(u"v2utilZY").c_str()), -1)
      << v2util::Narrow(library.Str());
  const CVString program =
      VimorUtilities::getModulePath(reinterpret_cast<const void *>(&FunctionOfTheTestProgram));
  EXPECT_NE(program.Find(u"util_tests"), -1) << v2util::Narrow(program.Str());
  // A stack address belongs to no loaded module, so the path comes back empty.
  int onTheStack = 0;
  EXPECT_TRUE(VimorUtilities::getModulePath(&onTheStack).IsEmpty());
  // The folder of the library, ready for a file name.
  const CVString folder = VimorUtilities::getPathFromFileName(library);
  EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), test_support::SystemPathSeparator());
  // Position 0 means that the folder is an unchanged prefix of the library path.
  EXPECT_EQ(library.Find(folder.GetString()), 0);
}

TEST(VimorUtilitiesTest, PathFromFileName) {
  struct Case {
    const char16_t *file, *folder;
  };
  // The cut comes after the last separator of either kind, so dir/sub\file keeps its backslash.
  // Without a separator the folder is empty, and a path that already ends in one is returned
  // whole.
  const Case cases[] = {
      {u"/usr/lib/libx.so", u"/usr/lib/"},
      {u"C:\\Drivers\\v2comsZY.dll", u"C:\\Drivers\\"},
      {u"/file", u"/"},
      {u"dir/sub\\file", u"dir/sub\\"},
      {u"file.txt", u""},
      {u"", u""},
      {u"/usr/lib/", u"/usr/lib/"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(VimorUtilities::getPathFromFileName(c.file).Str(), c.folder) << v2util::Narrow(c.file);
  }
}

TEST(VimorUtilitiesTest, PrinterNameAsRegistryKeyComponent) {
  // A backslash separates levels in a registry path, so it has to be replaced for the name to stay
  // one component. A null replacement means a comma; spaces are kept.
  EXPECT_EQ(VimorUtilities::ConvertPrinterNameToRegistryKey(u"\\\\server\\Laser 100", nullptr).Str(),
            u",,server,Laser 100");
  EXPECT_EQ(VimorUtilities::ConvertPrinterNameToRegistryKey(u"Laser_100", nullptr).Str(), u"Laser_100");
  EXPECT_EQ(VimorUtilities::ConvertPrinterNameToRegistryKey(u"a\\b", u"_").Str(), u"a_b");
  EXPECT_EQ(VimorUtilities::ConvertPrinterNameToRegistryKey(u"", nullptr).Str(), u"");
}

}  // namespace
