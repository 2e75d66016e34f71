// The usb verb of the program, run as a child on the fixture sysfs tree:
// listing, printing a file to a node (a regular file or a FIFO read by the
// test) and the status channel's failures.
#include "commands.h"

#include "commdll/support/usb_fifo_reader.h"
#include "commdll/support/usb_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

// Each test starts the built v2coms binary as a real child process and judges it by its exit code,
// its output and the bytes that reach the printer node. A test builds its UsbFixture before it
// calls RunUsb, since the child gets no other word of the fixture than the environment it inherits
// through environ. RunUsb catches both output streams in temporary files and returns them in a
// VerbRun once the child has ended. Job supplies the file to print, and the tests compare it with
// what the node received.
extern char **environ;

namespace v2coms_tool {
namespace {

// An exitCode of -1 means that the child was not started or did not end by itself, so it can't be
// mistaken for an exit code of the program.
struct VerbRun {
  int exitCode;
  std::string out;
  std::string err;
};

// A file that can't be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs "v2coms [--json] usb WORDS" as a child with this environment (the
// fixture's roots), at most 20 seconds.
// With prefix the child is "PREFIX... v2coms ..." (the program as another
// user).
VerbRun RunUsb(const std::vector<std::string> &words, bool json = false,
               const std::vector<std::string> &prefix = {}) {
  const std::string v2coms = std::string(V2_BINARY_DIR) + "/bin/v2coms";
  // posix_spawn does not search PATH, so the first word of a prefix must be a full path. That word
  // is both the program to start and the child's argv[0].
  const std::string program = prefix.empty() ? v2coms : prefix.front();
  std::vector<std::string> arguments = prefix;
  arguments.push_back(v2coms);
  if (json) arguments.push_back("--json");
  arguments.push_back("usb");
  arguments.insert(arguments.end(), words.begin(), words.end());
  // The pointers lead into the strings of arguments, so that vector must not change from here
  // until the child is spawned.
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // mkstemp writes the real name over the X's, so these must be writable arrays. The finished
  // names are used again below for reading and unlinking.
  char outPath[] = "/tmp/v2usbverb-out-XXXXXX";
  char errPath[] = "/tmp/v2usbverb-err-XXXXXX";
  const int outFd = mkstemp(outPath);
  const int errFd = mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files are used instead of pipes because the parent reads nothing until the child has ended; a
  // child with much output would block on a full pipe.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t child = -1;
  VerbRun run{-1, "", ""};
  // posix_spawn returns an error number, not -1, and 0 means the child was started. On failure run
  // keeps its exitCode of -1.
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs. 2000 rounds of 10000 microseconds
    // make the 20 seconds, after which the child is killed and the second, blocking waitpid
    // collects it so that no zombie stays behind.
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
      if (waited == 2000) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      usleep(10000);
    }
    // A child ended by a signal, the SIGKILL above included, has no exit code and counts as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  // Opening by path starts at offset 0, whereas outFd and errFd share their offset with the child
  // and stand at the end of what it wrote.
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  unlink(outPath);
  unlink(errPath);
  return run;
}

// Writes job.prn into the fixture's folder and returns the same bytes for comparison. The pattern
// repeats after 251 bytes, which is no divisor of a power of two: byte 256 is 5 while byte 0 is 0,
// so a lost or repeated block of 4096 bytes would show.
std::string Job(const usb_test::UsbFixture &fixture, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a child can read it.
  std::ofstream(fixture.DeviceFolder() + "/job.prn", std::ios::binary) << data;
  return data;
}

TEST(UsbVerbTest, ListsTheInterfacesAsJson) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1"});
  const VerbRun run = RunUsb({"list"}, true);
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_NE(run.out.find("\"devicePath\":\"\\\\\\\\?\\\\usb#vid_1a2b&pid_0101&mi_00#SN0001&9-1#"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"model\":\"Laser 100\",\"discovered\":true"), std::string::npos);
  EXPECT_NE(run.out.find("\"model\":\"Jet 200\",\"discovered\":true"), std::string::npos);
  EXPECT_NE(run.out.find("\"productID\":\"0303\""), std::string::npos);
  // One key style for every device record: camelCase.
  EXPECT_EQ(run.out.find("_id\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("device_"), std::string::npos) << run.out;
  size_t objects = 0;
  // Counting works only while devicePath is the first key of a record, because the search includes
  // the opening brace.
  for (size_t at = run.out.find("{\"devicePath\""); at != std::string::npos;
       at = run.out.find("{\"devicePath\"", at + 1)) {
    ++objects;
  }
  // Only two nodes were made, yet five records are expected: an interface is listed whether or not
  // it has a node.
  EXPECT_EQ(objects, 5u);
}

TEST(UsbVerbTest, PrintWritesTheFileUnchangedToTheNode) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1"});
  const std::string data = Job(fixture, 70000);
  const VerbRun run = RunUsb({"print", fixture.DeviceFolder() + "/job.prn", "--product-id", "0202"});
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_EQ(run.out,
            "wrote 70000 bytes to \\\\?\\usb#vid_1a2b&pid_0202#SN0002&9-2#"
            "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\n");
  // Comparing inside EXPECT_TRUE keeps a failure from printing 70000 binary bytes.
  EXPECT_TRUE(fixture.ReadNode("lp1") == data);
  // The node of the product that was not asked for must stay untouched.
  EXPECT_EQ(fixture.ReadNode("lp0"), "");
}

TEST(UsbVerbTest, PrintFeedsAFifoReadByTheTest) {
  usb_test::UsbFixture fixture;
  ASSERT_TRUE(fixture.MakeFifoNode("lp0"));
  const std::string data = Job(fixture, 300000);
  // Without O_NONBLOCK this open would wait for a writer, and the writer is started only further
  // down. Opening the read end first also means that the child finds a reader, whichever way it
  // opens the FIFO.
  const int reader = open(fixture.NodePath("lp0").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The reader must run beside the child: 300000 bytes are more than a Linux pipe holds by default
  // (65536), so the child would block until RunUsb killed it. launch::async rules out a deferred
  // call, which would not start reading before get().
  auto received = std::async(std::launch::async, [reader] { return usb_test::ReadFifoToEnd(reader); });
  const VerbRun run = RunUsb({"print", fixture.DeviceFolder() + "/job.prn"}, true);
  const std::string got = received.get();
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_NE(run.out.find("\"bytes\":300000"), std::string::npos) << run.out;
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(UsbVerbTest, ReportsFailuresAndUsageErrors) {
  usb_test::UsbFixture fixture;
  // The job file exists, so the print cases that name it fail for the reason in the table and not
  // for a missing file.
  Job(fixture, 10);
  const std::string job = fixture.DeviceFolder() + "/job.prn";
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    const char *message;
  };
  // No nodes are made in this fixture, so a known product ID still ends in "nothing was written".
  // Requests that were understood but could not be carried out give kExitFailure; wrong words on
  // the command line give kExitUsage.
  const Case cases[] = {
      {{"print", job, "--product-id", "9999"},
       kExitFailure,
       "no USB printer interface has the product ID 9999"},
      {{"print", job, "--product-id", "0303"}, kExitFailure, "nothing was written"},  // no node
      {{"print", fixture.DeviceFolder() + "/missing.prn"}, kExitFailure, "no such file"},
      {{"status", "lp9", "<get/>"}, kExitFailure, "(15000)"},
      {{"status", "lp0", "<get/>"}, kExitFailure, "(15007)"},  // its imaging interface does not open here
      {{"status", "usb://Vimor/Jet%20200?serial=SN0002", "<get/>", "-o", job + ".out"},
       kExitFailure,
       "(15007)"},
      {{}, kExitUsage, "list, print or status is needed"},
      {{"list", "extra"}, kExitUsage, "no arguments"},
      {{"print"}, kExitUsage, "one FILE"},
      {{"status", "lp0"}, kExitUsage, "PORT and REQUEST"},
      {{"list", "--product-id", "1"}, kExitUsage, "--product-id is for usb print"},
      {{"eject"}, kExitUsage, "unknown action eject"},
  };
  for (const Case &c : cases) {
    const VerbRun run = RunUsb(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(UsbVerbTest, WithoutAUsbBusTheListIsEmpty) {
  // A machine without USB has no USB printers; the status channel still
  // fails, there being no printer to talk to.
  usb_test::UsbFixture fixture("/nonexistent/sysfs");
  const VerbRun run = RunUsb({"list"});
  EXPECT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_EQ(run.out, "no USB printer interfaces\n");
  const VerbRun json = RunUsb({"list"}, true);
  EXPECT_EQ(json.exitCode, kExitOk) << json.err;
  EXPECT_EQ(json.out, "[]\n");
  EXPECT_EQ(RunUsb({"status", "lp0", "x"}).exitCode, kExitFailure);
}

TEST(UsbVerbTest, AnUnreadableUsbBusIsAnError) {
  // bus/usb/devices is there but cannot be listed: root reads anything,
  // so the program runs as nobody then.
  test_support::TemporaryDirectory sysfs("v2usb-sysfs-");
  const std::string devices = sysfs.Path() + "/bus/usb/devices";
  ASSERT_EQ(system(("mkdir -p " + devices).c_str()), 0);
  // The other user must be able to pass through the temporary directory, so that the refusal comes
  // from the devices folder itself.
  ASSERT_EQ(chmod(sysfs.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(devices.c_str(), 0), 0);
  std::vector<std::string> prefix;
  // setpriv changes the user and then executes the rest of the command line. Clearing the groups
  // drops root's supplementary ones, which the child would otherwise keep.
  if (geteuid() == 0) prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // sysfs is declared before the fixture and therefore outlives it.
  usb_test::UsbFixture fixture(sysfs.Path());
  const VerbRun run = RunUsb({"list"}, false, prefix);
  // The mode is restored before the expectations, so the folder can be listed again when the
  // temporary directory is cleaned up.
  chmod(devices.c_str(), 0755);
  EXPECT_EQ(run.exitCode, kExitFailure) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot read the USB devices"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace v2coms_tool
