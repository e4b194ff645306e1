// The compact format's compiler on made-up protocol families: the program's
// operations and options, frames against their budget, the overrun guard,
// the scaling to 57.6 kHz counts and what a record keeps of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/hangocode.h"
#include "input/hangoformatwave.h"
#include "input/tests/irfixture.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using irtest::Blast;
using irtest::Format;

struct HanGoCodeTest : ::testing::Test {
  ZelMempool* pool = nullptr;
  void SetUp() override { ASSERT_EQ(ZelMempool::CreatePrivate("irtest", 1u << 20, nullptr, &pool), 0); }
  void TearDown() override { pool->~ZelMempool(); }

  // The train in carrier cycles, before scaling.
  struct Train {
    std::vector<uint32_t> entries;
    int32_t repeatStart, repeatLength, repeats, carrier;
  };
  Train Run(const Format& f, const Blast& b = Blast(), int32_t key = 5) {
    ref<HanGoCode> code = new (pool) HanGoCode();
    IrFormatValues fv = f.Values();
    IrBlastValues bv = b.Values();
    IrFormatBlock block = HanGoCode::MakeBlock(fv);
    IrCodeDescriptor descriptor = HanGoCode::MakeDescriptor(bv);
    std::vector<uint32_t> table(HanGoCode::kRowEntries);
    int32_t n = code->Generate(key, block, descriptor, table.data());
    table.resize(static_cast<size_t>(n));
    return {table, code->RepeatStart(), code->RepeatLength(), code->GetRepeats(), code->GetCarrier()};
  }
};

// Key 5 (0101, four bits, least significant first) after the lead; the
// frame's last space takes the rest of the 1000-cycle budget.
TEST_F(HanGoCodeTest, KeyBitsAfterTheLeadAndTheBudgetInTheLastSpace) {
  Train t = Run(Format());
  EXPECT_EQ(t.entries, (std::vector<uint32_t>{160, 80, 10, 30, 10, 10, 10, 30, 10, 650}));
  EXPECT_EQ(t.repeatStart, 0);
  EXPECT_EQ(t.repeatLength, 10);
  EXPECT_EQ(t.repeats, 3);
  EXPECT_EQ(t.carrier, 38102);
}

TEST_F(HanGoCodeTest, ComplementSlotsAreTimingBytesNotOperations) {
  Format f;
  f.options = {0x02, 0, 0x00};  // complement; one key bit
  // Executed, slots 6 and 7 would send Logic1 and Logic0 (ops 9 and 6).
  f.outcodes = {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x96};
  EXPECT_EQ(Run(f, Blast(), 1).entries, (std::vector<uint32_t>{160, 80, 10, 30, 10, 10 + 700}));
  EXPECT_EQ(Run(f, Blast(), 0).entries, (std::vector<uint32_t>{160, 80, 10, 10, 10, 0 + 730}));
}

TEST_F(HanGoCodeTest, OptionOneSetsRepeatsRepeatFramesAndFlashEnd) {
  struct Case {
    uint32_t option1;
    int32_t repeats, repeatStart, repeatLength;
    uint32_t last;  // the train's last entry
  } cases[] = {
      {0x00, 3, 0, 20, 10 + 1640},  // plain: the whole train repeats; the second frame's budget is Word2
      {0x21, 1, 0, 20, 10 + 1640},  {0x41, 2, 0, 20, 10 + 1640},
      {0x02, 3, 10, 10, 10 + 1640}, {0x80, 3, 10, 10, 10 + 1640},  // first frame once, then the repeat
      {0x03, 3, 0, 20, 10},         // flash end: no budget gaps
  };
  Format f;
  f.outcodes = {0x03, 0xF0, 0x3F};  // two frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option1);
    f.options = {0, c.option1, 0x30};
    Train t = Run(f);
    ASSERT_EQ(t.entries.size(), 20u);
    EXPECT_EQ(t.repeats, c.repeats);
    EXPECT_EQ(t.repeatStart, c.repeatStart);
    EXPECT_EQ(t.repeatLength, c.repeatLength);
    EXPECT_EQ(t.entries.back(), c.last);
  }
}

TEST_F(HanGoCodeTest, AFrameEndingOnAMarkGetsTheBudgetAsItsSpaceAtLeastFive) {
  Format f;
  f.repeat = 0x9000;       // a lone 10-cycle mark
  f.outcodes = {0xBF};     // repeat timing, end of frame
  for (auto [budget, space] : {std::pair{1000, 990u}, std::pair{14, 5u}, std::pair{8, 5u}}) {
    SCOPED_TRACE(budget);
    f.word1 = budget;
    EXPECT_EQ(Run(f).entries, (std::vector<uint32_t>{10, space}));
  }
}

TEST_F(HanGoCodeTest, FormatElevenSendsTwelveOrFifteenKeyBitsAndIgnoresOutcodes) {
  Format f;
  f.id = 11;
  f.outcodes = {0x99, 0x99};
  EXPECT_EQ(Run(f, Blast(), 0x05).entries.size(), 2u + 2 * 12);
  EXPECT_EQ(Run(f, Blast(), 0x85).entries.size(), 2u + 2 * 15);
}

TEST_F(HanGoCodeTest, OverrunBacksOffAt128Entries) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  Format f;
  f.options = {0, 0, 0xF0};                  // 16 key bits: 32 entries each
  f.outcodes = {0x33, 0x33, 0x33, 0x33, 0xF0};  // 8 x 32 entries
  Train t = Run(f);
  EXPECT_EQ(t.entries.size(), 127u);
  EXPECT_EQ(t.repeatLength, 127);
  EXPECT_TRUE(log.Saw("HanGoCode::OverRun(), Line 240 ; OverRun 128 !!, backing off."));
}

TEST_F(HanGoCodeTest, PrepareScalesToCountsAndGivesTheRecordItsRows) {
  ref<HanGoFormatWave> record = new (pool) HanGoFormatWave();
  ref<HanGoCode> code = new (pool) HanGoCode();
  Blast b;
  b.keyCodes = {5, 5, 5};
  ASSERT_EQ(code->Prepare(record.get(), Format().Values(), b.Values()), 3);
  EXPECT_EQ(code->GetScale(), 1512);
  EXPECT_EQ(record->Carrier(), 38102);
  int32_t n = 0;
  const uint32_t* e = record->Fetch(&n, 2);
  ASSERT_EQ(n, 10);
  EXPECT_EQ(std::vector<uint32_t>(e, e + n), (std::vector<uint32_t>{241, 120, 15, 45, 15, 15, 15, 45, 15, 982}));
  EXPECT_EQ(record->Once(2), 0);
  EXPECT_EQ(record->Repeat(2), 10);
  EXPECT_EQ(record->Fetch(&n, 3), nullptr);  // no fourth key code

  // A period of one quarter microsecond scales the short entries to 0: 5 instead.
  b.carrier = 1;
  ASSERT_EQ(code->Prepare(record.get(), Format().Values(), b.Values()), 3);
  e = record->Fetch(&n, 0);
  ASSERT_EQ(n, 10);
  EXPECT_EQ(std::vector<uint32_t>(e, e + n), (std::vector<uint32_t>{2, 1, 5, 5, 5, 5, 5, 5, 5, 9}));
}

TEST_F(HanGoCodeTest, UnusableFormatsPrepareNothing) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  struct Case {
    Format format;
    int32_t carrier;
    std::string message;
  } cases[3];
  cases[0].format.options = {0, 0};
  cases[0].carrier = 105;
  cases[0].message = "Option Count != 3, bailing.";
  cases[1].carrier = 0x10000;  // 0 in its low 16 bits
  cases[1].message = "HanGoCode::Prepare(), Line 77 ; Flashmode is NOT supported.";
  cases[2].format.outcodes.assign(9, 0xFF);
  cases[2].carrier = 105;
  cases[2].message = "Too many Outcodes in Format, bailing.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ref<HanGoFormatWave> record = new (pool) HanGoFormatWave();
    ref<HanGoCode> code = new (pool) HanGoCode();
    Blast b;
    b.carrier = c.carrier;
    EXPECT_EQ(code->Prepare(record.get(), c.format.Values(), b.Values()), 0);
    EXPECT_EQ(code->Prepared(), 0);
    int32_t n = -1;
    EXPECT_EQ(record->Fetch(&n, 0), nullptr);
    EXPECT_TRUE(log.Saw(c.message));
  }
}

// A split the record is handed never reaches past the row it describes.
TEST_F(HanGoCodeTest, RecordClampsSplitsToTheRow) {
  ref<HanGoFormatWave> record = new (pool) HanGoFormatWave();
  struct Case {
    int32_t count, start, length, once, repeat;
  } cases[] = {{10, 4, 6, 4, 6}, {10, 12, 3, 10, 0}, {10, 4, 50, 4, 6}, {10, -3, -1, 0, 0}, {300, 0, 300, 0, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 1000 + c.length);
    ASSERT_TRUE(record->NewRowTable(1));
    record->StoreRow(1, c.count, c.start, c.length);
    EXPECT_EQ(record->Once(1), c.once);
    EXPECT_EQ(record->Repeat(1), c.repeat);
  }
}

}  // namespace
