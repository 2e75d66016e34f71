// Help on every verb, run as a child over the list "v2coms help" prints;
// the manual page renders and the bash completion offers every verb and
// every option the help names.
#include "verb_help.h"

#include "common/program_run.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace v2coms_tool {
namespace {

using test_support::ChildErrors;
using test_support::ProgramRun;
using test_support::RunProgram;

// The words of a command line written with single spaces.
std::vector<std::string> Words(const std::string &command) {
  // Splitting is on whitespace alone and knows no quoting, so a command needing an argument with a
  // space in it, or an empty one, cannot be written this way.
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The program with the words of command, its settings file pointing
// nowhere; standard output, or standard output then standard error.
ProgramRun V2coms(const std::string &command, ChildErrors errors = ChildErrors::Dropped) {
  // The settings path does not exist, so the output does not depend on the settings of whoever
  // runs the tests.
  return RunProgram(test_support::BuiltProgram("v2coms"), Words(command),
                    {{"V2COMS_SETTINGS", "/nonexistent/v2coms-test/settings.conf"}}, errors);
}

// Points into the source tree, so the manual page and the completion script are checked as they
// stand there and need not be installed.
std::string Share(const std::string &file) {
  return std::string(V2_SOURCE_DIR) + "/tools/v2coms/share/" + file;
}

// The newline that ends the text adds no extra entry, but an empty line inside it is kept as an
// empty string. ListedVerbs relies on that to see where the list stops.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A verb of the list and its sub-verbs.
struct ListedVerb {
  std::string name;
  // Stays empty unless the word after the verb's name holds a '|'.
  std::vector<std::string> subverbs;
};

// The verbs "v2coms help" lists: the lines after "verbs:", "  NAME [a|b]".
std::vector<ListedVerb> ListedVerbs() {
  std::vector<ListedVerb> verbs;
  bool inList = false;
  for (const std::string &line : Lines(V2coms("help").output)) {
    if (line == "verbs:") {
      inList = true;
      continue;
    }
    // Text before the heading is passed over. After it an empty line ends the list, while an
    // unindented line with text in it is merely skipped.
    if (!inList || line.rfind("  ", 0) != 0) {
      if (inList && line.empty()) break;
      continue;
    }
    std::istringstream words(line);
    ListedVerb verb;
    std::string subverbs;
    words >> verb.name >> subverbs;
    // The second word may just as well be the start of a description, so only a '|' marks it as
    // sub-verbs: "  NAME a|b" gives a and b, while "  NAME Shows" gives none.
    if (subverbs.find('|') != std::string::npos) {
      std::istringstream parts(subverbs);
      for (std::string part; std::getline(parts, part, '|');) verb.subverbs.push_back(part);
    }
    verbs.push_back(verb);
  }
  return verbs;
}

// The options an option line of a verb's help names ("  --community C,
// -c C   ..." gives --community and -c).
std::set<std::string> HelpOptions(const std::string &help) {
  std::set<std::string> options;
  for (const std::string &line : Lines(help)) {
    // Only lines indented by exactly two spaces before the dash introduce options; usage lines,
    // examples and deeper continuation lines are left out.
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (word.size() < 2 || word[0] != '-') continue;
      // Punctuation is taken off the end first, so "-c," is stored as "-c" and matches what the
      // manual page and the completion spell.
      while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ')'))
        word.pop_back();
      // Cuts a value written onto the option: "--name=VALUE" and "--name[=VALUE]" both become
      // "--name". With neither sign present the search gives npos and the whole word stays.
      word = word.substr(0, word.find_first_of("=["));
      if (word.size() >= 2 && word != "--") options.insert(word);
    }
  }
  return options;
}

// What the completion offers for the words of a command line.
std::set<std::string> Completions(const std::vector<std::string> &words) {
  // With "bash -c" the first argument after the script becomes $0 and the others "$@". So $0 is
  // the completion file to source, and the words of the command line fill COMP_WORDS. The word
  // being completed is the last one: for four words COMP_CWORD is 3.
  std::vector<std::string> arguments = {
      "-c",
      "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
      "_v2coms; printf \"%s\\n\" \"${COMPREPLY[@]}\"",
      Share("v2coms.bash-completion")};
  arguments.insert(arguments.end(), words.begin(), words.end());
  // The exit code is not looked at; a script that cannot be sourced shows up in the tests as words
  // that are not offered.
  const ProgramRun run = RunProgram("bash", arguments, {}, ChildErrors::Dropped);
  std::set<std::string> offered;
  // When nothing is offered, printf still writes one newline, so the set then holds a single empty
  // string instead of being empty.
  for (const std::string &line : Lines(run.output)) offered.insert(line);
  return offered;
}

TEST(VerbHelpTest, TheListHasEveryVerb) {
  const std::vector<ListedVerb> verbs = ListedVerbs();
  // A fatal check, because the loop below uses the same index in both lists and would run past the
  // end of a shorter one. The names must also come in the same order.
  ASSERT_EQ(verbs.size(), AllVerbs().size());
  for (size_t i = 0; i < verbs.size(); ++i) EXPECT_EQ(verbs[i].name, AllVerbs()[i].name);
}

TEST(VerbHelpTest, EveryVerbAndSubVerbPrintsItsHelpAndExitsZero) {
  for (const ListedVerb &verb : ListedVerbs()) {
    // The last form puts a global option before the verb, which must not keep the help from being
    // found.
    std::vector<std::string> commands = {verb.name + " --help", verb.name + " -h", "help " + verb.name,
                                         "--json " + verb.name + " --help"};
    for (const std::string &sub : verb.subverbs) {
      commands.push_back(verb.name + " " + sub + " --help");
      commands.push_back(verb.name + " " + sub + " -h");
    }
    for (const std::string &command : commands) {
      // Standard error is kept too, so that a failing command's message appears in the test's
      // report.
      const ProgramRun run = V2coms(command, ChildErrors::Merged);
      EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test: nothing may be printed before the usage.
      EXPECT_EQ(run.output.rfind("usage:\n  v2coms " + verb.name, 0), 0u) << command << "\n" << run.output;
      EXPECT_NE(run.output.find("\nexamples:\n  v2coms "), std::string::npos) << command;
      for (const std::string &sub : verb.subverbs)
        EXPECT_NE(run.output.find("v2coms " + verb.name + " " + sub), std::string::npos)
            << command << ": " << sub;
    }
  }
  // A help after "--" is a word of the verb's own.
  EXPECT_EQ(V2coms("interfaces -- --help", ChildErrors::Merged).exitCode, kExitUsage);
}

TEST(VerbHelpTest, SnmpHelpDocumentsNetSnmpOptions) {
  // These names are compared whole, so "-Oq" and "-Ov" must each be written out in the help; a
  // plain "-O" would satisfy neither.
  const std::set<std::string> options = HelpOptions(V2coms("snmp --help").output);
  for (const char *option : {"-v", "-c", "-u", "-l", "-a", "-A", "-x", "-X", "-Oq", "-Ov", "-t", "-r"})
    EXPECT_EQ(options.count(option), 1u) << option;
}

TEST(VerbHelpTest, ManualPageRendersAndCoversEveryVerbAndOption) {
  // The fixed locale and width keep the layout the same on every machine; the searches below
  // depend on the exact indentation and on headings that are not wrapped.
  const ProgramRun rendered = RunProgram("man", {"-l", Share("v2coms.1")},
                                         {{"LC_ALL", "C"}, {"MANWIDTH", "100"}}, ChildErrors::Dropped);
  ASSERT_EQ(rendered.exitCode, 0);
  // The -z option suppresses the formatted page and -ww turns on all warnings, so whatever is left
  // in the merged output is a complaint about the page's source.
  const ProgramRun warnings =
      RunProgram("groff", {"-man", "-ww", "-z", "-Tascii", Share("v2coms.1")}, {}, ChildErrors::Merged);
  EXPECT_EQ(warnings.exitCode, 0);
  EXPECT_EQ(warnings.output, "");
  // The newlines on both sides demand a heading alone on its line at the left margin, so the same
  // word inside a paragraph does not count.
  for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"})
    EXPECT_NE(rendered.output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const ListedVerb &verb : ListedVerbs()) {
    std::string heading = verb.name;
    // Builds the heading in the notation of the verb list: a verb NAME with sub-verbs a and b
    // gives "NAME a|b", and one without sub-verbs is just its name.
    for (size_t i = 0; i < verb.subverbs.size(); ++i) heading += (i == 0 ? " " : "|") + verb.subverbs[i];
    EXPECT_NE(rendered.output.find("\n   " + heading + "\n"), std::string::npos) << heading;
    for (const std::string &option : HelpOptions(V2coms(verb.name + " --help").output))
      EXPECT_NE(rendered.output.find(option), std::string::npos) << verb.name << " " << option;
  }
}

TEST(VerbHelpTest, CompletionOffersEveryVerbSubVerbAndOption) {
  // The empty last word stands for a cursor after a space, where no prefix narrows the choice.
  const std::set<std::string> verbs = Completions({"v2coms", ""});
  for (const ListedVerb &verb : ListedVerbs()) {
    EXPECT_EQ(verbs.count(verb.name), 1u) << verb.name;
    // The option in front makes the completion find the verb by skipping global options, not by
    // taking the second word.
    const std::set<std::string> subverbs = Completions({"v2coms", "--json", verb.name, ""});
    for (const std::string &sub : verb.subverbs)
      EXPECT_EQ(subverbs.count(sub), 1u) << verb.name << " " << sub;
    std::vector<std::string> words = {"v2coms", verb.name};
    // The first sub-verb stands for the others here, since the help the options are compared with
    // belongs to the verb as a whole.
    if (!verb.subverbs.empty()) words.push_back(verb.subverbs.front());
    words.push_back("-");
    const std::set<std::string> options = Completions(words);
    for (const std::string &option : HelpOptions(V2coms(verb.name + " --help").output)) {
      if (option == "--setting") continue;  // a global option before the verb only
      EXPECT_EQ(options.count(option), 1u) << verb.name << " " << option;
    }
  }
  // Compared as a whole set, so an offer that does not begin with the typed "p" would fail as well
  // as a missing one.
  EXPECT_EQ(Completions({"v2coms", "discover", "--pdl", "p"}),
            (std::set<std::string>{"postscript", "pcl", "pclxl"}));
}

}  // namespace
}  // namespace v2coms_tool
