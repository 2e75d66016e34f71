// Option parsing of the program's verbs and its JSON output.
#include "arguments.h"
#include "output_json.h"

#include <gtest/gtest.h>

namespace v2coms_tool {
namespace {

// Checks how a verb's words are sorted into options and positional words, and how JSON text is
// produced. Arguments parses in its constructor, so a test looks at Ok or Error and then at the
// results.
TEST(ArgumentsTest, SplitsOptionsFromPositionalWords) {
  // The first list names options that take a value, the second plain flags. So -n leaves 1.3.6
  // positional, and after "--" even -x is.
  Arguments args({"-v", "1", "-cprivate", "127.0.0.1", "--timeout=5", "-n", "1.3.6", "--", "-x"},
                 {"-v", "-c", "--timeout"}, {"-n"});
  ASSERT_TRUE(args.Ok()) << args.Error();
  EXPECT_EQ(args.ValueOr("-v", ""), "1");
  EXPECT_EQ(args.ValueOr("-c", ""), "private");
  EXPECT_EQ(args.ValueOr("--timeout", ""), "5");
  EXPECT_TRUE(args.Has("-n"));
  EXPECT_FALSE(args.Has("-x"));
  EXPECT_EQ(args.Positional(), (std::vector<std::string>{"127.0.0.1", "1.3.6", "-x"}));
}

TEST(ArgumentsTest, NegativeNumbersArePositional) {
  Arguments args({"-5"}, {}, {});
  ASSERT_TRUE(args.Ok());
  EXPECT_EQ(args.Positional(), std::vector<std::string>{"-5"});
}

TEST(ArgumentsTest, ReportsUnknownOptionsAndMissingValues) {
  EXPECT_EQ(Arguments({"-q"}, {"-c"}, {}).Error(), "unknown option -q");
  EXPECT_EQ(Arguments({"-c"}, {"-c"}, {}).Error(), "-c needs a value");
  EXPECT_EQ(Arguments({"x", "--timeout"}, {"--timeout"}, {}).Error(), "--timeout needs a value");
}

TEST(JsonQuoteTest, EscapesControlsQuotesAndInvalidBytes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\t\""},
      {std::string("\x00\x1f", 2), "\"\\u0000\\u001f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff\xfe", "\"\\u00ff\\u00fe\""},
  };
  for (const auto &c : cases) EXPECT_EQ(JsonQuote(c.in), c.out);
}

TEST(JsonWriterTest, WritesNestedValuesWithCommas) {
  JsonWriter w;
  w.BeginArray();
  w.BeginObject().Key("oid").String("1.3").Key("n").Number(-4).EndObject();
  w.BeginObject().Key("ok").Bool(true).Key("v").Null().EndObject();
  w.EndArray();
  EXPECT_EQ(w.Text(), R"([{"oid":"1.3","n":-4},{"ok":true,"v":null}])");
}

}  // namespace
}  // namespace v2coms_tool
