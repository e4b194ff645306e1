// Code records read from a database of made-up IR codes: the own format's
// rows, loading order and clamped splits; the compact format's device and
// protocol objects compiled into rows; the paths and refusals of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbirblastdata.h"
#include "db/schema/dbirformat.h"
#include "db/schema/dbirkeluformat.h"
#include "input/tests/irdbfixture.h"
#include "input/hangoformatwave.h"
#include "input/keluformatwave.h"
#include "input/tests/irfixture.h"
#include "mfs/nmpath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using IrRecords = irtest::IrDb;
using irtest::Values;

using K = DbIrKeluFormatData;

TEST_F(IrRecords, OwnFormatRowsComeFromTheirAttributes) {
  // A row is toggle position, carrier divider, once pairs, repeat pairs, then the durations. Here
  // 1 and 2 pairs make 2 once and 4 repeat entries, which use up the six durations.
  StoreKelu(10500, {{K::kAttrDig1, {9, 48, 1, 2, 20, 30, 40, 50, 60, 70}},
                    {K::kAttrPrefix, {0, 0, 0, 0, 7}},
                    {K::kAttrSuffix, {0, 0, 0, 0}}});
  ref<KeluFormatWave> r = new (pool) KeluFormatWave();
  ASSERT_EQ(r->Load(10500, 'P', 1), 0);
  EXPECT_EQ(r->IsLoaded(), 1);
  EXPECT_EQ(r->DeviceCode(), 10500);
  EXPECT_EQ(r->Carrier(), 1843200 / 48);
  int32_t position = -1;
  EXPECT_EQ(r->Toggle(&position), 1);
  EXPECT_EQ(position, 9);
  EXPECT_EQ(Row(r.get(), 1), (std::vector<uint32_t>{20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(r->Once(1), 2);
  EXPECT_EQ(r->Once(-1), 2);  // rows by the command's absolute value
  EXPECT_EQ(r->Repeat(1), 4);
  EXPECT_EQ(Row(r.get(), KeluFormatWave::kPrefix), (std::vector<uint32_t>{7}));
  int32_t n = -1;
  EXPECT_NE(r->Fetch(&n, KeluFormatWave::kSuffix), nullptr);  // four values: a row of no durations
  EXPECT_EQ(n, 0);
  for (int32_t command : {0, 2, 11, 24, 26, -1}) {
    SCOPED_TRACE(command);
    // Unlike Once, Fetch does not take the absolute value: -1 finds nothing although row 1 is
    // loaded.
    EXPECT_EQ(r->Fetch(&n, command), nullptr);
    EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(r->RepeatCount(), 3);
  EXPECT_EQ(r->EnterCommand(), 10);
  EXPECT_EQ(r->DigitCommand(7), 7);
  // 120 ms come to 6912 ticks. 5000 ms would come to 288018, more than 16 bits hold, so the result
  // stops at 0xFFFF.
  EXPECT_EQ(r->GapTicks(38400, 120), 120 * 100000 / 1736);
  EXPECT_EQ(r->GapTicks(38400, 5000), 0xFFFF);

  logtest::LogCollector log;
  ZelLogToStdout(0);
  EXPECT_EQ(r->Once(26), 0);
  EXPECT_TRUE(log.Saw("KeluFormatWave::Once(), Line 219 ; 26 command not found."));
  EXPECT_EQ(r->Repeat(-30), 0);
  EXPECT_TRUE(log.Saw("KeluFormatWave::Repeat(), Line 240 ; -30 command not found."));
  r->Unload();
  EXPECT_EQ(r->IsLoaded(), 0);
  EXPECT_EQ(r->Carrier(), 0);
  EXPECT_TRUE(log.Saw("Keluformat Carrier Frequency not set."));
}

TEST_F(IrRecords, TheFirstRowInLoadingOrderGivesCarrierAndToggle) {
  // ChanDown (16) loads before Enter (10) and Stop (21); the digits first of all.
  StoreKelu(10600, {{K::kAttrStop, {4, 10, 0, 0, 1}},
                    {K::kAttrEnter, {3, 20, 0, 0, 1}},
                    {K::kAttrChanDown, {0, 30, 0, 0, 1}}});
  ref<KeluFormatWave> r = new (pool) KeluFormatWave();
  ASSERT_EQ(InJob([&]() { return r->Load(10600, 'P', 0); }), 0);
  EXPECT_EQ(r->Carrier(), 1843200 / 30);
  int32_t position = 0;
  // The toggle comes from the first row that has one: ChanDown gives the carrier but its position
  // is 0, so Enter's 3 is used, ahead of Stop's 4.
  EXPECT_EQ(r->Toggle(&position), 1);
  EXPECT_EQ(position, 3);

  StoreKelu(10601, {{K::kAttrChanDown, {0, 30, 0, 0, 1}}, {K::kAttrDig9, {0, 16, 0, 0, 1}}});
  // Loading again into the same object must replace the old state: the toggle of 10600 may not
  // linger, and digit 9 now gives the carrier.
  ASSERT_EQ(r->Load(10601, 'P', 1), 0);
  EXPECT_EQ(r->Carrier(), 1843200 / 16);
  EXPECT_EQ(r->Toggle(&position), 0);
}

// Downloaded pair counts never reach past the row's durations.
TEST_F(IrRecords, OwnFormatSplitsAreClampedToTheRow) {
  // Pairs count double, and the once part is served first. In the third case 2 pairs take 4 of 6
  // durations, leaving 2 of the 18 asked for. A negative count gives 0. 0x40000001 doubled does
  // not fit in 32 signed bits and must still end as the 2 durations there are.
  struct Case {
    Values values;
    int32_t once, repeat;
  } cases[] = {
      {{0, 48, 1, 0, 100}, 1, 0},              // five values: one entry
      {{0, 48, 2, 1, 1, 2, 3, 4, 5, 6}, 4, 2},  // as given
      {{0, 48, 2, 9, 1, 2, 3, 4, 5, 6}, 4, 2},  // the repeat part cut to what is left
      {{0, 48, 40, 1, 1, 2, 3, 4}, 4, 0},
      {{0, 48, -1, 0x40000001, 1, 2}, 0, 2},
      {{0, 48, 0x7FFFFFFF, 0x7FFFFFFF, 1, 2}, 2, 0},
  };
  int32_t code = 10700;
  for (const Case& c : cases) {
    SCOPED_TRACE(code);
    StoreKelu(code, {{K::kAttrDig4, c.values}});
    ref<KeluFormatWave> r = new (pool) KeluFormatWave();
    ASSERT_EQ(r->Load(code++, 'P', 1), 0);
    EXPECT_EQ(r->Once(4), c.once);
    EXPECT_EQ(r->Repeat(4), c.repeat);
    EXPECT_LE(r->Once(4) + r->Repeat(4), static_cast<int32_t>(Row(r.get(), 4).size()));
  }
}

TEST_F(IrRecords, MissingObjectsAreTheLoadsError) {
  ref<KeluFormatWave> k = new (pool) KeluFormatWave();
  EXPECT_EQ(k->Load(10999, 'P', 1), errDbNotFound);
  EXPECT_EQ(k->IsLoaded(), 0);

  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<HanGoFormatWave> h = new (pool) HanGoFormatWave();
  // A code or type this format does not take is refused with its own error; 5 with 'S' is a valid
  // request, so that one fails as not found.
  EXPECT_EQ(h->Load(10001, 'S', 1), 0x30001);
  EXPECT_TRUE(log.Saw("HanGoFormatWave::MfsDb(), Line 372: Bad Code Request for IrBlastData/HanGo (10001:S)."));
  EXPECT_EQ(h->Load(5, 'P', 1), 0x30001);
  EXPECT_EQ(h->Load(5, 'S', 1), errDbNotFound);

  using B = DbIrBlastDataData;
  // The device object exists but names format 99, which is not stored. The second lookup fails,
  // and the record must stay unloaded.
  Store(B::kTypeCode, "/Component/Ir/S/6", {{B::kAttrFormat, {99}}, {B::kAttrCarrier, {105}}, {B::kAttrKeyCodes, {1}}});
  EXPECT_EQ(h->Load(6, 'S', 1), errDbNotFound);
  EXPECT_TRUE(log.Saw("Trouble getting IrFormat 99 from mfsdb."));
  EXPECT_EQ(h->IsLoaded(), 0);
}

TEST_F(IrRecords, CompactDevicesCompileTheirKeyCodesIntoRows) {
  StoreCompact('C', 321, {1, 2, 3, 4, 5});
  ref<HanGoFormatWave> h = new (pool) HanGoFormatWave();
  ASSERT_EQ(h->Load(321, 'C', 1), 0);
  EXPECT_EQ(h->IsLoaded(), 1);
  EXPECT_EQ(h->Rows(), 24);
  EXPECT_EQ(h->Carrier(), 38102);
  EXPECT_EQ(h->RepeatCount(), 3);
  // Command 4 is the fifth key code, 5, sent low bit first as 1, 0, 1, 0. Cycles are scaled by
  // 1512 / 1000: the lead's 160 and 80 give 241 and 120, a mark of 10 gives 15, a space of 30
  // gives 45. The durations before the last add up to 350 cycles; the remaining 650 of a
  // 1000-cycle frame give 982.
  EXPECT_EQ(Row(h.get(), 4), (std::vector<uint32_t>{241, 120, 15, 45, 15, 15, 15, 45, 15, 982}));
  // The whole row is the repeat part, so a sender that looked at Once alone would send nothing.
  EXPECT_EQ(h->Once(4), 0);
  EXPECT_EQ(h->Repeat(4), 10);
  EXPECT_EQ(Row(h.get(), 5), std::vector<uint32_t>());  // only five key codes
  EXPECT_EQ(h->EnterCommand(), 13);
  // Digits are not their own command numbers as in the own format: 0 comes after 9, at 12.
  EXPECT_EQ(h->DigitCommand(0), 12);
  EXPECT_EQ(h->DigitCommand(9), 11);
  int32_t position = -1;
  EXPECT_EQ(h->Toggle(&position), 0);
  // 100 ms of the carrier, 3810 cycles, at the compiler's 1512 / 1000.
  EXPECT_EQ(h->GapTicks(38102, 100), 3810 * 1512 / 1000);
  // With no carrier to count cycles of, the gap falls back to the own format's tick formula.
  EXPECT_EQ(h->GapTicks(0, 100), 100 * 100000 / 1736);
  EXPECT_EQ(h->GapTicks(38102, 2000), 0xFFFF);

  logtest::LogCollector log;
  ZelLogToStdout(0);
  int32_t n = -1;
  // There are 24 rows, so 24 is the first command out of range.
  EXPECT_EQ(h->Fetch(&n, 24), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(log.Saw("HanGoFormatWave::Fetch(), Line 225 ; Invalid Command Request( 24 )."));
  EXPECT_EQ(h->Once(24), 0);
  h->Unload();
  EXPECT_EQ(Row(h.get(), 4), std::vector<uint32_t>());
}

}  // namespace
