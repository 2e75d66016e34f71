// The CUPS backend under a real cupsd in the scanner namespace of a bed
// whose printers are snmpsim agents with the project's printer data (and
// one SNMPv3-only snmpd), each with a TCP sink on 9100: lpinfo lists our
// printers with their device IDs, lp delivers a job's bytes exactly and the
// queue gets the supply levels, a refusing printer keeps the job, and a
// filter's side-channel SNMP get reaches the printer over SNMPv1 and
// SNMPv3. The backend is also run by hand for its exit codes and the USB
// path.
#include "netns/support/cups_bed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace {

using netns::CommandResult;
using netns::CupsBed;
using Clock = std::chrono::steady_clock;

// lpinfo -l -v: device URI -> its "key = value" lines.
std::map<std::string, std::map<std::string, std::string>> ParseLpinfo(const std::string &output) {
  std::map<std::string, std::map<std::string, std::string>> devices;
  std::istringstream lines(output);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    key.erase(0, key.find_first_not_of(' '));
    const std::string value = line.substr(equals + 3);
    if (key == "Device: uri") {
      current = value;
      devices[current];
    } else if (!current.empty()) {
      devices[current][key] = value;
    }
  }
  return devices;
}

// The job id lp printed ("request id is q-12 (1 file(s))").
std::string JobId(const CommandResult &result) {
  const size_t start = result.output.find("request id is ");
  if (start == std::string::npos) return std::string();
  const size_t begin = start + 14;
  return result.output.substr(begin, result.output.find(' ', begin) - begin);
}

std::string BinaryJob(size_t size) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::mt19937 random(20);
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

class CupsBackendNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!netns::TestBed::Available(why)) return;
    s_bed = std::make_unique<CupsBed>();
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    std::string why;
    if (!netns::TestBed::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "no bed");
  }

  CupsBed &Bed() { return *s_bed; }

  std::string WriteFile(const std::string &name, const std::string &bytes) {
    const std::string path = Bed().Scratch() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::others_read);
    return path;
  }

  void AddQueue(const std::string &queue, const std::string &uri, const std::string &model) {
    std::vector<std::string> argv = {"lpadmin", "-p", queue, "-v", uri, "-E"};
    if (model == "raw") {
      argv.insert(argv.end(), {"-m", "raw"});
    } else {
      argv.insert(argv.end(), {"-P", model});
    }
    const CommandResult added = Bed().Client(argv);
    ASSERT_TRUE(added.Ok()) << added.output;
  }

  // Waits until the job has completed (lpstat's completed list holds it).
  bool WaitCompleted(const std::string &queue, const std::string &job,
                     std::chrono::seconds timeout = std::chrono::seconds(40)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      const CommandResult done = Bed().Client({"lpstat", "-W", "completed", "-o", queue});
      if (done.output.find(job + " ") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  static std::unique_ptr<CupsBed> s_bed;
};

std::unique_ptr<CupsBed> CupsBackendNetnsTest::s_bed;

TEST_F(CupsBackendNetnsTest, LpinfoListsThePrintersWithTheirDeviceIdsAndNotTheNonPrinter) {
  const CommandResult listed =
      Bed().Client({"lpinfo", "--timeout", "60", "-l", "-v"}, std::chrono::seconds(70));
  ASSERT_TRUE(listed.Ok()) << listed.output << Bed().CupsdLog();
  const auto devices = ParseLpinfo(listed.output);

  struct Expected {
    const char *uri;
    const char *deviceId;
    const char *makeAndModel;
    const char *info;
    const char *location;
  };
  const Expected kExpected[] = {
      {"v2coms://10.77.0.11", "MFG:V2Test;MDL:V2Test ColourLaser 5100dn;CMD:POSTSCRIPT,PCL,PCLXL;",
       "V2Test ColourLaser 5100dn", "V2Test ColourLaser 5100dn (tp-second-floor, Building 4, Room 2.17)",
       "Building 4, Room 2.17"},
      // PCL 5 (langPCL) counts for PCL XL too, as SupportsPDL answers.
      {"v2coms://10.77.0.12", "MFG:V2Test;MDL:V2Test MonoLaser 3300d;CMD:PCL,PCLXL;",
       "V2Test MonoLaser 3300d", "V2Test MonoLaser 3300d (mono-basement, Basement copy room)",
       "Basement copy room"},
  };
  for (const Expected &expected : kExpected) {
    SCOPED_TRACE(expected.uri);
    const auto found = devices.find(expected.uri);
    ASSERT_NE(found, devices.end()) << listed.output;
    EXPECT_EQ(found->second.at("class"), "network");
    EXPECT_EQ(found->second.at("device-id"), expected.deviceId);
    EXPECT_EQ(found->second.at("make-and-model"), expected.makeAndModel);
    EXPECT_EQ(found->second.at("info"), expected.info);
    EXPECT_EQ(found->second.at("location"), expected.location);
  }
  // CUPS reads the hostile printer's line back as the texts it sent, with
  // the newlines made spaces; no device of its invention appears.
  const auto hostile = devices.find("v2coms://10.77.0.17");
  ASSERT_NE(hostile, devices.end()) << listed.output;
  EXPECT_EQ(hostile->second.at("make-and-model"), "V2Test \"Evil\" Model\\ 9");
  EXPECT_EQ(hostile->second.at("info"),
            "V2Test \"Evil\" Model\\ 9 (bad\"name\\, Room \"1\" network v2coms://6.6.6.6)");
  EXPECT_EQ(hostile->second.at("location"), "Room \"1\" network v2coms://6.6.6.6");
  EXPECT_EQ(hostile->second.at("device-id"), "MFG:V2Test;MDL:V2Test \"Evil\" Model\\ 9;CMD:POSTSCRIPT;");
  EXPECT_EQ(devices.count("v2coms://6.6.6.6"), 0u) << listed.output;
  EXPECT_EQ(devices.count("v2coms://10.77.0.14"), 0u) << "the label printer has no Printer MIB\n"
                                                      << listed.output;
  for (const auto &[uri, fields] : devices) EXPECT_EQ(uri.rfind("v2coms:", 0), 0u) << uri;
}

TEST_F(CupsBackendNetnsTest, LpDeliversTheFileExactlyAndTheQueueGetsTheSupplyLevels) {
  AddQueue("colour", "v2coms://10.77.0.11", "raw");
  const std::string bytes = BinaryJob(300 * 1024);
  const CommandResult queued = Bed().Client({"lp", "-d", "colour", WriteFile("colour.bin", bytes)});
  ASSERT_TRUE(queued.Ok()) << queued.output;
  const std::string job = JobId(queued);
  ASSERT_FALSE(job.empty()) << queued.output;

  const std::optional<std::string> received = Bed().Job("colour", 1);
  ASSERT_TRUE(received) << Bed().CupsdLog();
  EXPECT_EQ(received->size(), bytes.size());
  EXPECT_TRUE(*received == bytes) << "the printer received other bytes";
  EXPECT_TRUE(WaitCompleted("colour", job)) << Bed().CupsdLog();

  // The supplies of testprinter.snmprec: 80, 55, "some left" (-3), 10.
  const CommandResult options = Bed().Client({"lpoptions", "-p", "colour"});
  ASSERT_TRUE(options.Ok()) << options.output;
  EXPECT_NE(options.output.find("marker-levels=80,55,-3,10"), std::string::npos) << options.output;
  EXPECT_NE(options.output.find("marker-names='Black\\ Toner\\ Cartridge,Cyan\\ Toner\\ Cartridge,Magenta\\ "
                                "Toner\\ Cartridge,Yellow\\ Toner\\ Cartridge'"),
            std::string::npos)
      << options.output;
}

TEST_F(CupsBackendNetnsTest, ARefusingPrinterKeepsTheJobUntilItTakesIt) {
  AddQueue("refuse", "v2coms://10.77.0.15", "raw");
  const std::string bytes = "a job for a busy printer\n";
  const CommandResult queued = Bed().Client({"lp", "-d", "refuse", WriteFile("refuse.txt", bytes)});
  ASSERT_TRUE(queued.Ok()) << queued.output;
  const std::string job = JobId(queued);

  // The printer refuses: the job stays, the queue says it is connecting.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const CommandResult pending = Bed().Client({"lpstat", "-W", "not-completed", "-o", "refuse"});
  EXPECT_NE(pending.output.find(job), std::string::npos) << pending.output;
  const CommandResult reasons = Bed().Client({"lpstat", "-l", "-p", "refuse"});
  EXPECT_NE(reasons.output.find("connecting-to-device"), std::string::npos) << reasons.output;

  // Once the printer takes jobs, the next attempt delivers it.
  ASSERT_TRUE(Bed().StartSink("refuse", netns::kCupsRefuse)) << Bed().Error();
  const std::optional<std::string> received = Bed().Job("refuse", 1, std::chrono::seconds(40));
  ASSERT_TRUE(received) << Bed().CupsdLog();
  EXPECT_EQ(*received, bytes);
  EXPECT_TRUE(WaitCompleted("refuse", job)) << Bed().CupsdLog();
}

TEST_F(CupsBackendNetnsTest, AFilterGetsSysNameThroughTheSideChannelOverSnmpV1AndV3) {
  struct Case {
    const char *queue;
    const char *uri;
    const char *sink;
    const char *sysName;
    const char *state;  // CUPS_SC_STATE_ONLINE, with MEDIA_EMPTY (32) for the printer out of paper
  };
  const Case kCases[] = {
      {"sidev1", "v2coms://10.77.0.11", "colour", "tp-second-floor", "state=1\n"},
      {"sidev3", "v2coms://10.77.0.16", "secure", netns::kSecureSysName, "state=33\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.queue);
    AddQueue(c.queue, c.uri, Bed().SideChannelPpd());
    // The sink's next job number: jobs already delivered there count.
    int next = 1;
    while (std::filesystem::exists(Bed().Scratch() + "/sink-" + c.sink + "/job-" + std::to_string(next) +
                                   ".bin"))
      ++next;
    const CommandResult queued = Bed().Client({"lp", "-d", c.queue, "-o", "document-format=text/plain",
                                               WriteFile(std::string(c.queue) + ".txt", "x\n")});
    ASSERT_TRUE(queued.Ok()) << queued.output;
    const std::optional<std::string> received = Bed().Job(c.sink, next, std::chrono::seconds(60));
    ASSERT_TRUE(received) << Bed().CupsdLog();
    EXPECT_NE(received->find(std::string("sysName=") + c.sysName + "\n"), std::string::npos)
        << *received << Bed().CupsdLog();
    EXPECT_NE(received->find("device-id=MFG:V2Test;MDL:"), std::string::npos) << *received;
    EXPECT_NE(received->find(c.state), std::string::npos) << *received;
    EXPECT_TRUE(WaitCompleted(c.queue, JobId(queued))) << Bed().CupsdLog();
  }
}

TEST_F(CupsBackendNetnsTest, RunByHandTheBackendFollowsCupssExitCodes) {
  struct Case {
    const char *uri;
    int exit;
    const char *says;
  };
  const Case kCases[] = {
      // Nothing listens on 9101: refused until contimeout, then the job
      // goes back to the scheduler.
      {"v2coms://10.77.0.15:9101?contimeout=1", 6, "STATE: +connecting-to-device"},
      {"v2coms://10.77.0.12:0", 4, "ERROR: Bad device URI"},
      {"socket://10.77.0.12", 4, "ERROR: Bad device URI"},
      {"v2coms://10.77.0.12", 0, "INFO: Print file sent, 6 bytes"},
      // The SNMPv3-only printer answers the status poll: it is out of
      // paper (its other conditions are taken back).
      {"v2coms://10.77.0.16", 0, "STATE: +media-empty-warning"},
      // The hostile printer is jammed and low on paper; of its 40 supplies
      // the first 32 are reported.
      {"v2coms://10.77.0.17", 0, "STATE: +media-jam-warning,media-low-report"},
      {"v2coms://10.77.0.17", 0,
       "ATTR: "
       "marker-levels=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
       "32\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.uri);
    const CommandResult ran =
        Bed().Backend({"1", "user", "title", "1", ""}, {{"DEVICE_URI", c.uri}}, "hello\n");
    EXPECT_EQ(ran.status, c.exit) << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
  }
}

TEST_F(CupsBackendNetnsTest, SigtermEndsAJobThatWaitsForThePrinterCleanly) {
  // Nothing listens on 9102: the backend waits to try again when the
  // signal comes, and must end at once with success (a cancelled job).
  const std::string command = netns::BackendPath() +
                              " 1 user title 1 '' < /dev/null & pid=$!; sleep 1; kill -TERM $pid; wait $pid; "
                              "echo exit=$?";
  const auto started = Clock::now();
  const CommandResult cancelled =
      Bed().Shell(command, {{"DEVICE_URI", "v2coms://10.77.0.15:9102"}}, std::chrono::seconds(20));
  EXPECT_NE(cancelled.output.find("exit=0"), std::string::npos) << cancelled.output;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4)) << cancelled.output;
}

TEST_F(CupsBackendNetnsTest, SigtermEndsATransferToAPrinterThatStoppedTakingData) {
  // The printer on 9103 accepts and never reads: the backend's sending
  // waits on a full connection when the signal comes.
  ASSERT_TRUE(Bed().StartSink("refuse", netns::kCupsRefuse, 9103, true)) << Bed().Error();
  const std::string input = WriteFile("large.bin", BinaryJob(8 * 1024 * 1024));
  const std::string command = netns::BackendPath() + " 1 user title 1 '' < '" + input +
                              "' & pid=$!; sleep 2; kill -TERM $pid; wait $pid; echo exit=$?";
  const auto started = Clock::now();
  const CommandResult cancelled =
      Bed().Shell(command, {{"DEVICE_URI", "v2coms://10.77.0.15:9103"}}, std::chrono::seconds(30));
  EXPECT_NE(cancelled.output.find("exit=0"), std::string::npos) << cancelled.output;
  EXPECT_NE(cancelled.output.find("The job was cancelled"), std::string::npos) << cancelled.output;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << cancelled.output;
}

TEST_F(CupsBackendNetnsTest, UsbPrintersAreListedBySerialAndPrintedToThroughTheLibrary) {
  const std::string devices = Bed().Scratch() + "/usbdev";
  std::filesystem::create_directories(devices);
  for (const char *node : {"lp0", "lp1", "lp3", "lp4", "lp5"}) std::ofstream(devices + "/" + node);
  const std::string settings = WriteFile("usb-settings.conf", "cups.discovery_types = usb\n");
  const netns::Environment usb = {
      {"V2COMS_SETTINGS", settings},
      {"V2COMS_USB_SYSFS", std::string(V2_SOURCE_DIR) + "/tests/fixtures/usb/sysfs"},
      {"V2COMS_USB_DEV", devices}};

  const CommandResult listed = Bed().Backend({}, usb, "");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("direct v2coms:/usb/SN0001 \""), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("direct v2coms:/usb/SN0002 \""), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("network "), std::string::npos) << listed.output;

  netns::Environment job = usb;
  job["DEVICE_URI"] = "v2coms:/usb/SN0002";
  const std::string bytes = BinaryJob(4096);
  const CommandResult printed = Bed().Backend({"7", "user", "title", "1", ""}, job, bytes);
  EXPECT_EQ(printed.status, 0) << printed.output;
  std::ifstream in(devices + "/lp1", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(written == bytes) << "lp1 holds " << written.size() << " bytes";

  job["DEVICE_URI"] = "v2coms:/usb/NO-SUCH-SERIAL";
  const CommandResult missing = Bed().Backend({"8", "user", "title", "1", ""}, job, bytes);
  EXPECT_EQ(missing.status, 6) << missing.output;
}

}  // namespace
