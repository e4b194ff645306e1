// The DVB source: its video ring's share and its parsers.
#include <gtest/gtest.h>

#include "media/capture/momdvbcircularbuffer.h"
#include "media/capture/tvmomdvbsource.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Each test gets its own 8 MiB pool, and the thread object and the control are built in it, so
// nothing made here may outlive TearDown.
class DvbSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("dvbtest", 8u << 20, reinterpret_cast<void*>(0x50000000), &pool));
    main = ZelThread::CreateMainThread(pool, "dvb_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
  }
  // The order matters: the control and the thread object live in the pool, so they go first, and
  // the pool's destructor is called by hand last.
  void TearDown() override {
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
};

TEST_F(DvbSourceTest, VideoRingIsThirteenSixteenthsForEveryStandard) {
  ref<EvtPipeElem> made;
  TvMomDvbSourceFactory(&made, pool, control.get(), 0, "ignored");
  ASSERT_TRUE(made);
  EXPECT_STREQ("TvMomDvbSource", made->Name());
  auto* source = static_cast<TvMomDvbSource*>(made.get());
  for (int32_t standard : {0, 1, 2, 3}) {
    source->nTvStandardM = standard;
    // 1000000 * 13 / 16 is 812500, rounded down to a multiple of 32: 25390 * 32 = 812480.
    EXPECT_EQ(812480u, source->VideoBufferLength(1000000)) << standard;
  }
  // 31 * 13 / 16 gives 25, less than one 32-byte unit, so the length is zero.
  EXPECT_EQ(0u, source->VideoBufferLength(31));
}

TEST_F(DvbSourceTest, SetupMakesDvbParsersButAPlainHighSpeedOne) {
  ref<ZelXfrm> xfrm = new (pool) ZelXfrm(control.get(), "cache");
  ref<TvMomDvbSource> source = new (pool) TvMomDvbSource(control.get(), xfrm.get());
  // No board runs here: the set-up after the parsers stops at the nodes.
  EXPECT_EQ(TvMomMediaSwitchSource::kDeviceFailure, source->Setup(nullptr, 0, 1));
  // The parsers exist although Setup failed, because it makes them before it opens the nodes.
  for (MomSourceCircularBuffer* p : {source->pVideoM.get(), source->pAudioM.get(), source->pEventM.get(),
                                     source->pDataM.get()})
    EXPECT_NE(nullptr, dynamic_cast<MomDvbCircularBuffer*>(p));
  // A null parser would pass this cast too; the Kind() check below needs a real object.
  EXPECT_EQ(nullptr, dynamic_cast<MomDvbCircularBuffer*>(source->pHighSpeedM.get()));
  EXPECT_EQ(kMomParserHighSpeed, source->pHighSpeedM->Kind());
  EXPECT_EQ(kMomParserAudio, source->pAudioM->Kind());
  source->StopThread();
  source->pDataM->pTagHandlerM->Shutdown();
}

}  // namespace
