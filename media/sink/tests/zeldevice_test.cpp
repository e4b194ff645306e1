// Device handles on the simulated decoder, and the hand-over of a device
// index between sinks.
#include "media/sink/zeldevice.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/avdecoder.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {

// Gives each test its own 1 MiB pool, from which the devices, managers and requesters are made.
// The tests keep their refs in local variables, so the objects are let go before TearDown ends the
// pool; a ref held in the fixture would outlive it.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("sinktest", 1 << 20, reinterpret_cast<void*>(0x51000000), &pool));
  }
  void TearDown() override { pool->~ZelMempool(); }
  ZelMempool* pool = nullptr;
};

// A sink as the manager sees it: it answers OpenOutput as told and counts the calls.
class Requester : public ZelCore, public ZelOutputUser {
 public:
  explicit Requester(ZelStatus answer) : ZelCore(kOwnerMom), answerM(answer) {}
  // An answer of 0 takes the device over; any other makes the manager drop this requester and ask
  // the next waiter.
  ZelStatus OpenOutput(int32_t index) override {
    calls.push_back(index);
    return answerM;
  }
  ZelStatus answerM;
  std::vector<int32_t> calls;
};

TEST_F(DeviceTest, HandleOpensOnceClosesOnceAndLogsFailedWrites) {
  // Set before the simulator starts, because a process gets its environment when it is created.
  setenv("KELU_DECODER_CLOCK", "manual", 1);
  pid_t decoder = KeluStartDecoderSimulator();
  ASSERT_GT(decoder, 0);
  ref<ZelDevice> dev(new (pool) ZelDevice("/dev/mpeg0a"));
  EXPECT_STREQ("/dev/mpeg0a", dev->GetName());
  EXPECT_FALSE(dev->IsOpen());
  ASSERT_EQ(1, dev->Open(O_WRONLY, 0));
  int fd = dev->GetFd();
  EXPECT_EQ(1, dev->Open(O_RDWR, 0)) << "the second open keeps the first";
  EXPECT_EQ(fd, dev->GetFd());
  EXPECT_EQ(0, dev->IoctlValue(kAudSetMode, 3));
  EXPECT_EQ(-1, dev->IoctlValue(kAudSetMode, 4)) << "the driver's refusal comes back unchanged";

  // A write of no bytes returns 0 and must not be logged as a failure. The text searched for has
  // to match the log's spelling exactly, or this check for its absence would pass whatever was
  // logged.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, dev->Write("", 0));
  std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, quiet.find("ZelDevide::Write")) << quiet;

  dev->Close();
  EXPECT_FALSE(dev->IsOpen());
  // Closing a closed handle must do no harm; the write after it then fails with -1 and is logged.
  dev->Close();
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, dev->Write("abcd", 4));
  std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, logged.find("ZelDevide::Write")) << logged;
  EXPECT_NE(std::string::npos, logged.find("failed to write 4 bytes to /dev/mpeg0a")) << logged;
  ASSERT_EQ(1, dev->Open(O_WRONLY, 0)) << "open after close opens again";
  EXPECT_EQ(4, dev->Write("abcd", 4));

  // A failed open answers 0, not -1, so callers have to compare with 1; the descriptor stays -1.
  ref<ZelDevice> none(new (pool) ZelDevice("/dev/mpeg9v"));
  EXPECT_EQ(0, none->Open(O_WRONLY, 0));
  EXPECT_EQ(-1, none->GetFd());
  // The handle is let go while the simulator still runs; the last open then fails only because
  // nothing serves the devices.
  dev = nullptr;
  KeluStopDecoderSimulator(decoder);
  ref<ZelDevice> down(new (pool) ZelDevice("/dev/mp2"));
  EXPECT_EQ(0, down->Open(O_WRONLY, 0)) << "no decoder runs";
}

// Each case: who acquires (in order), then who releases; the holder and the
// calls expected after.
TEST_F(DeviceTest, ManagerHandsTheDeviceToTheFirstWaiterThatOpens) {
  struct Case {
    const char* name;
    std::vector<ZelStatus> answers;  // OpenOutput answer of requester i
    std::vector<int> acquire;        // requesters acquiring index 1, in order
    std::vector<ZelStatus> acquired; // their answers
    std::vector<int> release;        // requesters releasing index 1, in order
    int holder;                      // -1: free
    std::vector<int> called;         // times OpenOutput was called, per requester
    int waiting;                     // waiters left
  };
  // In the second case requester 0 holds and 1 and 2 queue. On 0's release, 1 is asked first,
  // answers 7 and is dropped; 2 answers 0 and holds, leaving no waiters. In the withdrawal case
  // the release comes from a waiter, so it only leaves the queue: nobody is called and 2 still
  // waits.
  const Case cases[] = {
      {"second waits, then holds", {0, 0}, {0, 1}, {0, errDeviceBusy}, {0}, 1, {0, 1}, 0},
      {"failing first waiter is dropped", {0, 7, 0}, {0, 1, 2}, {0, errDeviceBusy, errDeviceBusy}, {0}, 2, {0, 1, 1}, 0},
      {"no waiters: free", {0}, {0}, {0}, {0}, -1, {0}, 0},
      {"stranger changes nothing", {0, 0}, {0}, {0}, {1}, 0, {0, 0}, 0},
      {"waiter withdraws while held", {0, 0, 0}, {0, 1, 2}, {0, errDeviceBusy, errDeviceBusy}, {1}, 0, {0, 0, 0}, 1},
      {"holder asking again is queued", {0}, {0, 0}, {0, errDeviceBusy}, {0}, 0, {1}, 0},
      {"every waiter fails: free", {0, 5}, {0, 1}, {0, errDeviceBusy}, {0}, -1, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case, so that no holder or waiter carries over.
    ref<ZelDeviceManager> manager(new (pool) ZelDeviceManager());
    std::vector<ref<Requester>> who;
    for (ZelStatus a : c.answers) who.push_back(new (pool) Requester(a));
    for (size_t i = 0; i < c.acquire.size(); i++)
      EXPECT_EQ(c.acquired[i], manager->Acquire(kZelDeviceVideo, who[c.acquire[i]]));
    // Release answers 0 even to a waiter or a stranger, so only the state checked below shows what
    // it did.
    for (int r : c.release) EXPECT_EQ(0, manager->Release(kZelDeviceVideo, who[r]));
    ZelDeviceManager::ZelDeviceInfo* holders = manager->Holders(kZelDeviceVideo);
    // The free flag and the member list must agree: free means no member, held means exactly one.
    if (c.holder < 0) {
      EXPECT_EQ(1, holders->fFreeM);
      EXPECT_EQ(0, holders->aMembersM.Count());
    } else {
      EXPECT_EQ(0, holders->fFreeM);
      ASSERT_EQ(1, holders->aMembersM.Count());
      EXPECT_EQ(who[c.holder].get(), holders->aMembersM.Get(0).get());
    }
    // Only a hand-over calls OpenOutput. A requester that gets a free device at once learns it
    // from Acquire's 0, so its count stays 0, while a holder that queued again is called once on
    // its own release.
    for (size_t i = 0; i < who.size(); i++) {
      EXPECT_EQ(static_cast<size_t>(c.called[i]), who[i]->calls.size()) << "requester " << i;
      for (int32_t index : who[i]->calls) EXPECT_EQ(kZelDeviceVideo, index);
    }
    EXPECT_EQ(c.waiting, manager->Waiters(kZelDeviceVideo)->aMembersM.Count());
    EXPECT_EQ(1, manager->Waiters(kZelDeviceVideo)->fFreeM) << "the waiters' flag never changes";
  }
}

TEST_F(DeviceTest, IndexesAreIndependentAndTheManagerDropsItsReferences) {
  ref<Requester> video(new (pool) Requester(0));
  ref<Requester> audio(new (pool) Requester(0));
  {
    ref<ZelDeviceManager> manager(new (pool) ZelDeviceManager());
    EXPECT_EQ(0, manager->Acquire(kZelDeviceVideo, video));
    EXPECT_EQ(0, manager->Acquire(kZelDeviceAudio, audio));
    EXPECT_EQ(errDeviceBusy, manager->Acquire(kZelDeviceAudio, video));
    // Besides the two local refs, the manager holds three: video as holder of its index, audio as
    // holder of its own, and video again as a waiter for audio.
    EXPECT_EQ(3, video->RefCount() + audio->RefCount() - 2);
    EXPECT_EQ(0, manager->Release(kZelDeviceVideo, video));
    EXPECT_EQ(0, manager->Acquire(kZelDeviceVideo, audio)) << "the freed index answers 0";
  }
  // The manager went away with audio holding both indexes and video still waiting, so a count of 1
  // shows that holders and waiters alike were released.
  EXPECT_EQ(1, video->RefCount());
  EXPECT_EQ(1, audio->RefCount());
}

}  // namespace
