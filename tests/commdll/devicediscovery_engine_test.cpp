// The discovery engine's thread and callback protocol without devices:
// sweeps of /32 networks (nothing to send, so they finish at once) and USB
// threads (nothing to enumerate) stand in for fast discovery methods.
// Names start with "Discovery" so the ThreadSanitizer run picks them.
#include <v2coms/devicediscovery.h>

#include "commdll/devicediscovery_recorder.h"
#include "common/heap_usage.h"
#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using discovery_test::Recorder;
using Types = std::vector<PrintingDevice::DiscoveryTypes>;
using namespace std::chrono_literals;

constexpr PrintingDevice::DiscoveryTypes kUsb = PrintingDevice::DISCOVERY_USB;
constexpr PrintingDevice::DiscoveryTypes kSweep = PrintingDevice::DISCOVERY_NETWORK_SWEEP;

// A network with no host address: the sweep sends nothing and ends.
constexpr char16_t kNoHostsMask[] = u"255.255.255.255";
constexpr char16_t kNoHostsAddress[] = u"127.0.0.1";

// USB threads enumerate an empty device tree, whatever the machine has.
class DiscoveryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_root.Path().empty());
    for (const char *name : {"V2COMS_USB_SYSFS", "V2COMS_USB_DEV"}) m_env.Set(name, m_root.Path());
  }

  test_support::TemporaryDirectory m_root{"v2coms-engine-usb-"};
  test_support::ScopedEnvironment m_env;
};

void Configure(DeviceDiscovery &engine, Recorder &recorder, Types types) {
  engine.Initialize(&recorder, Recorder::Callback, std::move(types), ModelsToDiscover(), CVString(),
                    PrintingDevice::PDL_ANY);
}

TEST_F(DiscoveryEngineTest, ExactlyOneCompletionWhenThreadsFinishTogether) {
  // 200 runs of eight methods that end at the same moment: each run gives
  // exactly one completion, whichever thread ends last.
  for (int run = 0; run < 200; ++run) {
    Recorder recorder;
    {
      DeviceDiscovery engine;
      const bool usb = run % 2 == 0;
      Configure(engine, recorder, Types(8, usb ? kUsb : kSweep));
      if (usb) {
        engine.DiscoverLocalDevices();
      } else {
        engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
      }
      ASSERT_TRUE(recorder.WaitForCompletions(1, 5s)) << "run " << run;
    }  // the destructor joins every thread: nothing can arrive later
    ASSERT_EQ(recorder.Completions(), 1) << "run " << run;
    ASSERT_EQ(recorder.Found(), 0u);
  }
}

TEST_F(DiscoveryEngineTest, EachRoundOfMethodsGetsItsOwnCompletion) {
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {kUsb, kUsb});
  engine.DiscoverLocalDevices();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 5s));
  Configure(engine, recorder, {kSweep, kSweep, kSweep});
  engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
  ASSERT_TRUE(recorder.WaitForCompletions(2, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder.Completions(), 2);
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 0u);
}

TEST_F(DiscoveryEngineTest, TypesWithoutMethodStartNothingAndSendNoCompletion) {
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder,
            {static_cast<PrintingDevice::DiscoveryTypes>(1), static_cast<PrintingDevice::DiscoveryTypes>(2),
             static_cast<PrintingDevice::DiscoveryTypes>(5), PrintingDevice::DISCOVERY_WALKUP,
             PrintingDevice::DISCOVERY_UNKNOWN});
  engine.DiscoverLocalDevices();
  engine.ExtendSearchToNetwork(u"255.255.255.0", u"127.0.0.1");  // no sweep type configured
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.Calls(), 0);
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 0u);
}

TEST_F(DiscoveryEngineTest, NothingArrivesAfterShutDown) {
  Recorder recorder;
  {
    DeviceDiscovery engine;
    Configure(engine, recorder, Types(4, kSweep));
    engine.ShutDown();
    engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
    Configure(engine, recorder, Types(4, kUsb));
    engine.DiscoverLocalDevices();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(recorder.Calls(), 0);
}

TEST_F(DiscoveryEngineTest, NullCallbackReportsNothing) {
  DeviceDiscovery engine;
  engine.Initialize(nullptr, nullptr, Types(3, kUsb), ModelsToDiscover(), CVString(),
                    PrintingDevice::PDL_ANY);
  engine.DiscoverLocalDevices();
  for (int i = 0; i < 100 && engine.GetProgress().nThreadsRunning != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 0u);
}

TEST_F(DiscoveryEngineTest, CallbackMayCallBackIntoTheEngine) {
  // From inside the completion callback: start the next round (its own
  // completion follows), then ShutDown, which silences that round.
  struct Context {
    Recorder recorder;
    DeviceDiscovery *pEngine = nullptr;
    int nCompletions = 0;
  } context;
  auto callback = [](DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *raw) {
    auto &ctx = *static_cast<Context *>(raw);
    DeviceDiscovery::ReleaseObject(device);
    if (type != DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) return;
    ++ctx.nCompletions;
    (void)ctx.pEngine->GetProgress();
    if (ctx.nCompletions == 1) {
      ctx.pEngine->ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
    } else {
      ctx.pEngine->StopListeningForWalkup();
      ctx.pEngine->ShutDown();
    }
    Recorder::Callback(type, nullptr, &ctx.recorder);
  };
  {
    DeviceDiscovery engine;
    context.pEngine = &engine;
    engine.Initialize(&context, callback, Types(2, kSweep), ModelsToDiscover(), CVString(),
                      PrintingDevice::PDL_ANY);
    engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
    ASSERT_TRUE(context.recorder.WaitForCompletions(2, 5s));
    // The second completion shut the engine down: a third round is silent.
    engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
    // The destructor joins every method thread, the third round's too, so
    // whatever they were going to report has been reported after it.
  }
  EXPECT_EQ(context.recorder.Completions(), 2);
  EXPECT_EQ(context.recorder.Calls(), 2);
}

TEST_F(DiscoveryEngineTest, ReleaseObjectFreesTheRecordAndIgnoresNull) {
  DeviceDiscovery::ReleaseObject(nullptr);
  // Records as big as the callback hands out: were they not freed, the
  // heap would keep them all.
  constexpr int kRecords = 200;
  const size_t before = test_support::HeapBytesInUse();
  for (int i = 0; i < kRecords; ++i) {
    auto *record = new PrintingDevice();
    record->m_strModel = CVString(std::u16string(1000, u'm'));
    DeviceDiscovery::ReleaseObject(record);
  }
  const size_t after = test_support::HeapBytesInUse();
  EXPECT_LT(after > before ? after - before : 0, kRecords * 2000u / 4);
}

TEST_F(DiscoveryEngineTest, DestructorWaitsForRunningThreads) {
  // Destroying the engine right after starting many methods joins them
  // all; the recorder outlives the engine and sees at most one completion.
  Recorder recorder;
  for (int run = 0; run < 20; ++run) {
    DeviceDiscovery engine;
    Configure(engine, recorder, Types(16, kSweep));
    engine.ExtendSearchToNetwork(kNoHostsMask, kNoHostsAddress);
  }
  EXPECT_LE(recorder.Completions(), 20);
}

}  // namespace
