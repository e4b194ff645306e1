// The receiver's answers to expressions (networks of interest, serial
// number, GPS time) and the card-answer cache's ages, purges and versions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/pipcache.h"

namespace {

struct Pooled : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("evalctx", 1 << 20, nullptr, &pool), 0);
    ZelLogToStdout(0);
    logs = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    KeluClockSetOffset(0);
    logs.reset();
  }
  static void Step(int64_t seconds) { KeluClockSetOffset(KeluClockOffset() + seconds * ZelTime::kNsPerSec); }
  ZelMempool* pool = nullptr;
  std::unique_ptr<logtest::LogCollector> logs;
};

// A networks-changed payload: list kind, change, network, expected length.
std::vector<uint8_t> Change(uint32_t list, uint32_t change, uint16_t network, uint32_t expected) {
  std::vector<uint8_t> p(20, 0);
  ZelPutBe32(&p[4], list);
  ZelPutBe32(&p[8], change);
  ZelPutBe16(&p[12], network);
  ZelPutBe32(&p[16], expected);
  return p;
}

TEST_F(Pooled, NetworkListsFollowTheirEvents) {
  ref<ApgSystemInfoBase> info;
  ApgSystemInfoCreate(pool, &info);
  EXPECT_EQ(info->IsNetworkSelected(0x65), 0u);
  info->UpdateNetworkList(Change(0, 0, 0x65, 1).data());
  info->UpdateNetworkList(Change(0, 0, 0x65, 1).data());  // already there: no change
  struct Case {
    uint32_t selector, want;
  } cases[] = {{0x00000065, 1}, {0x01000065, 0}, {0x00010065, 0}, {0x00800065, 0}, {0x02000065, 0}, {0x66, 0}};
  for (const Case& c : cases) EXPECT_EQ(info->IsNetworkSelected(c.selector), c.want) << std::hex << c.selector;
  info->UpdateNetworkList(Change(1, 0, 0x65, 1).data());
  EXPECT_EQ(info->IsNetworkSelected(0x01000065), 1u);
  info->UpdateNetworkList(Change(7, 0, 0x70, 1).data());  // no such list
  EXPECT_EQ(info->IsNetworkSelected(0x70), 0u);

  info->UpdateNetworkList(Change(0, 1, 0x99, 0).data());
  EXPECT_TRUE(logs->Saw("Remove from USER network list : network 153 not found"));
  EXPECT_TRUE(logs->Saw("USER Network List : list length was 1 (expected 0)"));
  info->UpdateNetworkList(Change(1, 2, 0, 0).data());
  EXPECT_EQ(info->IsNetworkSelected(0x01000065), 0u);
  info->UpdateNetworkList(Change(0, 1, 0x65, 0).data());
  EXPECT_EQ(info->IsNetworkSelected(0x65), 0u);
}

TEST_F(Pooled, SerialNumberAndGpsTime) {
  ref<ApgSystemInfoBase> info;
  ApgSystemInfoCreate(pool, &info);
  unsetenv("IrdSerialNumber");
  EXPECT_EQ(info->GetIrdManufacturer(), 0u);
  setenv("IrdSerialNumber", "1A2B", 1);
  EXPECT_EQ(info->GetIrdManufacturer(), 0x1A2Bu);
  unsetenv("IrdSerialNumber");
  EXPECT_EQ(info->GetIrdModel(), 3u);

  auto expected = [](int64_t offset) {
    ZelTime now;
    now.SetNow();
    return now.Value() / ZelTime::kNsPerSec - 315964800 + offset;
  };
  EXPECT_EQ(info->GetUtcOffset(), 13);
  EXPECT_NEAR(static_cast<double>(info->GetCurrentGpsTime()), static_cast<double>(expected(13)), 2.0);
  const uint8_t offset[] = {0, 18};
  info->SetUtcOffset(offset);
  EXPECT_NEAR(static_cast<double>(info->GetCurrentGpsTime()), static_cast<double>(expected(18)), 2.0);
  int32_t flag = 9;
  EXPECT_EQ(info->AllAvail(1, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(info->TestFeature0() + info->TestFeature1() + info->TestFeature2() + info->TestFeature5(), 2u);
}

TEST_F(Pooled, CachedAnswersHoldForTheirVersionAndAge) {
  ref<ApgPipCache> cache = new (pool) ApgPipCache(pool);
  uint8_t program = 0, ca = 0;
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 2, &program, &ca), 0);
  cache->Insert(1, 0xA1, 2, 1, 0x80);
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 2, &program, &ca), 1);
  EXPECT_EQ(program, 1);
  EXPECT_EQ(ca, 0x80);
  EXPECT_EQ(cache->Lookup(60, 2, 0xA1, 2, &program, &ca), 0) << "another tag";
  // Another version drops the entry.
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 3, &program, &ca), 0);
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(cache->InsertCount(), 0u);

  cache->Insert(1, 0xA1, 2, 1, 0x80);
  Step(59);
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 2, &program, &ca), 1);
  Step(1);
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 2, &program, &ca), 0) << "at the age exactly it has expired";
  cache->Insert(1, 0xA1, 2, 1, 0x80);
  Step(-5);
  EXPECT_EQ(cache->Lookup(60, 1, 0xA1, 2, &program, &ca), 0) << "stamped in the future";
  EXPECT_EQ(cache->MaxAge(), 60);
}

TEST_F(Pooled, PurgesStartAtTheFourthInsertionOnceAnAgeWasAsked) {
  ref<ApgPipCache> quiet = new (pool) ApgPipCache(pool);
  for (uint32_t i = 0; i < 6; i++) quiet->Insert(1, i, 0, 0, 0);
  Step(100);
  quiet->Insert(1, 99, 0, 0, 0);
  EXPECT_EQ(quiet->Count(), 7) << "no age asked: never purged";

  ref<ApgPipCache> cache = new (pool) ApgPipCache(pool);
  uint8_t p = 0, c = 0;
  cache->Lookup(10, 0, 0, 0, &p, &c);
  for (uint32_t i = 0; i < 3; i++) cache->Insert(1, i, 0, 0, 0);
  Step(20);
  cache->Insert(1, 3, 0, 0, 0);
  EXPECT_EQ(cache->Count(), 4) << "three insertions are not enough";
  cache->Insert(1, 4, 0, 0, 0);
  EXPECT_EQ(cache->Count(), 2) << "the fifth purges the three old ones";
}

}  // namespace
