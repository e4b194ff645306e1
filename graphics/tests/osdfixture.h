#pragma once
// A drawing process for the graphics tests: a private pool, the main thread
// (whose group holds the process context), the simulated OSD device under the
// test's box root, and the process's OSD manager.
#include <unistd.h>

#include <gtest/gtest.h>

#include "graphics/osd.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

class OsdFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kOsdBytes = 256 * 1024;

  void SetUp() override {
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("osdtest", 15 * 1024 * 1024, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "osd_test");
    ASSERT_TRUE(KeluOsdDeviceCreate(kOsdBytes));
    OsdManager::Create(pool);
    manager = GetOsdManager();
  }
  void TearDown() override {
    manager = nullptr;
    Osd::Destroy();
    OsdManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  // The CS22 device of this process (made on first use).
  OsdCS22* Device() {
    if (!Osd::Current()) {
      EXPECT_EQ(0, Osd::Create(pool));
    }
    return static_cast<OsdCS22*>(Osd::Current().get());
  }
  ref<OsdRegion> ScreenRegion(const Rect& rect, int32_t format = 2) {
    ref<OsdRegion> r;
    Device()->CreateRegion(&r, manager, rect, format, 1, 0, 0);
    return r;
  }
  ref<OsdRegion> MemoryRegion(int32_t width, int32_t height, int32_t format) {
    ref<OsdRegion> r;
    Device()->CreateMemoryRegion(&r, manager, width, height, format);
    return r;
  }
  static KeluOsdState State() {
    KeluOsdState s;
    EXPECT_TRUE(KeluOsdReadState(&s));
    return s;
  }
  // Only the 1027 writes of a trace, as (offset, length).
  static std::vector<std::pair<uint32_t, uint32_t>> Writes(const KeluOsdState& s) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const KeluOsdTraceEntry& e : s.trace)
      if (e.request == kOsdIoWrite) out.emplace_back(e.offset, e.length);
    return out;
  }

  // In a forked child: a pool and main thread of its own, since the fixture's
  // pool (and the process context in it) is shared with the parent.
  static ZelMempool* FreshProcess() {
    ZelMempool* own = nullptr;
    if (ZelMempool::CreatePrivate("osdchild", 4 * 1024 * 1024, nullptr, &own) != 0) _exit(90);
    ZelThread::CreateMainThread(own, "osd_child");
    OsdManager::Create(own);
    return own;
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<OsdManager> manager;
};
