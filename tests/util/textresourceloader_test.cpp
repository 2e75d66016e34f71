// TextResourceLoader: the resource texts and the interface language from
// the locale environment.
#include <v2util/textresourceloader.h>

#include <gtest/gtest.h>

#include "common/scoped_environment.h"

namespace {

// Resource texts are looked up by number, and the interface language is derived from locale
// variables. Known numbers give visible text, while unknown ones give an empty string and no
// error. For the language, the first usable variable is picked and its locale name turned into a
// tag, with en-US whenever no proper tag results.
TEST(TextResourceLoaderTest, KnownResourcesHaveTextsAndOthersAreEmpty) {
  for (uint32_t id :
       {kIdsEmailPlaceHolder, kIdsCloudAlertTitle, kIdsEmailLabel, kIdsEmailGroup, kIdsUnusableReply}) {
    EXPECT_FALSE(TextResourceLoader::LoadStringW(id).IsBlank()) << id;
  }
  EXPECT_TRUE(TextResourceLoader::LoadStringW(0).IsEmpty());
  EXPECT_TRUE(TextResourceLoader::LoadStringW(9999).IsEmpty());
}

TEST(TextResourceLoaderTest, UnusableReplyTextTakesTheTitleAsItsOneArgument) {
  const CVString format = TextResourceLoader::LoadStringW(kIdsUnusableReply);
  // The first and last match coincide, so no second %s asks for an argument that is not passed.
  EXPECT_EQ(format.Find(u"%s"), format.Str().rfind(u"%s")) << "exactly one %s";
  EXPECT_EQ(format.Find(u"%", format.Find(u"%s") + 1), -1) << "no other conversion";
  const CVString title = TextResourceLoader::LoadStringW(kIdsCloudAlertTitle);
  const CVString alert = CVString::Formatted(format.GetString(), title.GetString());
  // The title must show up in the result, which proves that the argument was really inserted.
  EXPECT_NE(alert.Find(title.GetString()), -1);
}

// Codeset and modifier are cut off, then the language is lowered and the region raised, so "FR_ca"
// becomes fr-CA. A region is two letters or three digits: "es_419" passes, but "de_DEU" makes the
// whole name fall back to en-US, not to plain "de".
TEST(TextResourceLoaderTest, LanguageTagFromLocaleName) {
  struct Case {
    const char *locale;
    const char16_t *tag;
  };
  const Case cases[] = {
      {"en_US.UTF-8", u"en-US"}, {"de_DE.UTF-8@euro", u"de-DE"},
      {"pt_BR", u"pt-BR"},       {"fr", u"fr"},
      {"FR_ca", u"fr-CA"},       {"es_419.UTF-8", u"es-419"},
      {"ast_ES", u"ast-ES"},     {"sr_RS@latin", u"sr-RS"},
      {"C", u"en-US"},           {"POSIX", u"en-US"},
      {"C.UTF-8", u"en-US"},     {"", u"en-US"},
      {"e", u"en-US"},           {"english_US", u"en-US"},
      {"de_DEU", u"en-US"},      {"de_", u"en-US"},
      {"d\xe9_DE", u"en-US"},    {"12_34", u"en-US"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TextResourceLoader::LanguageTagFromLocale(c.locale).Str(), c.tag) << c.locale;
  }
}

// LC_ALL comes before LC_MESSAGES, and that before LANG. An empty value counts as unset, but
// "POSIX" in LC_ALL ends the search with en-US even though LC_MESSAGES names German.
TEST(TextResourceLoaderTest, UserLanguageFollowsPosixPrecedence) {
  struct Case {
    const char *all, *messages, *lang;
    const char16_t *tag;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "de_DE", "it_IT", u"fr-FR"},
      {nullptr, "de_DE", "it_IT", u"de-DE"},
      {"", "", "it_IT", u"it-IT"},
      {nullptr, nullptr, nullptr, u"en-US"},
      {nullptr, nullptr, "C", u"en-US"},
      {"POSIX", "de_DE", nullptr, u"en-US"},
  };
  for (const auto &c : cases) {
    // The three guards live for one pass of the loop, so each case sets up its own environment.
    const test_support::ScopedEnv all("LC_ALL", c.all);
    const test_support::ScopedEnv messages("LC_MESSAGES", c.messages);
    const test_support::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(TextResourceLoader::GetCurrentUserUILanguage().Str(), c.tag);
  }
}

}  // namespace
