// The satellite texts' utilities: the service-text cleaner case by case,
// the guide coverage, a station's schedule status, the dealer record's
// unpacking, and guide texts on a box without the satellite guide.
#include "ui/satellite/tvapgutil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/osmempool.h"
#include "runtime/zelthread.h"
#include "db/core/dbobjid.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgprogram.h"
#include "graphics/resourcemanager.h"
#include "graphics/tests/resourcefixture.h"
#include "platform/kelupath.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "ui/recordings/satelliteservices.h"
#include "ui/satellite/apggenremapper.h"

namespace {

// The expected text also fixes the expected return value, which the test compares with its length.
struct Clean {
  const char* name;
  std::string src;
  int32_t dstSize, wrap, limit, keepBreaks, keepBlanks;
  std::string expected;
};

// The 'Z' fill makes leftover bytes show up in the result. The returned string ends at the first
// NUL, so the cleaner must write one. The source goes in with its size and may hold a NUL.
std::string Format(const Clean& c, int32_t* n) {
  std::vector<char> dst(static_cast<size_t>(c.dstSize), 'Z');
  *n = FormatServiceText(c.src.data(), static_cast<int32_t>(c.src.size()), dst.data(), c.dstSize, c.wrap, c.limit,
                         c.keepBreaks, c.keepBlanks);
  return std::string(dst.data());
}

TEST(ServiceText, CleansWrapsAndStopsAtTheLineLimit) {
  // A wrap or limit of -1 leaves that bound off in these rows. With wrap 5 and limit 2, twelve
  // letters give two lines of five, both followed by a break, and "kl" is dropped.
  const Clean cases[] = {
      {"tilde", "a~b", 40, -1, -1, 0, 0, "aSELECTb"},
      {"twelve letters, two lines of five", "abcdefghijkl", 40, 5, 2, 0, 0, "abcde\nfghij\n"},
      {"line limit 0", "abc", 40, 5, 0, 0, 0, ""},
      // Dropped leading blanks still count: the break comes three earlier.
      {"leading blanks dropped", "   abcdef", 40, 5, 3, 0, 0, "ab\ncdef"},
      {"leading blanks kept", "   abcdef", 40, 5, 3, 0, 1, "   ab\ncdef"},
      {"CR LF kept", "ab\r\ncd", 40, -1, -1, 1, 0, "ab\n\ncd"},
      {"CR LF dropped", "ab\r\ncd", 40, -1, -1, 0, 0, "abcd"},
      {"high and control bytes", "a\x80\xff\x01\x1b\x7f" "b", 40, 2, 5, 0, 0, "ab"},
      {"trailing spaces", "abc   ", 40, -1, -1, 0, 0, "abc"},
      {"spaces before a kept break", "ab   \ncd", 40, -1, -1, 1, 0, "ab\ncd"},
      {"tab mid-line", "a\tb", 40, -1, -1, 0, 0, "a        b"},
      {"tab at line start, blanks dropped", "\tab", 40, 10, 2, 0, 0, "ab"},
      {"tab at the wrap column writes one space", "abcd\tx", 40, 5, -1, 0, 0, "abcd x"},
      {"SELECT cut at the wrap column", "ab~", 40, 4, -1, 0, 0, "abSE"},
      {"SELECT cut by the buffer", "~", 4, -1, -1, 0, 0, "SEL"},
      {"buffer holds size - 1", "abcdef", 6, -1, -1, 0, 0, "abcde"},
      {"NUL ends the text", std::string("ab\0cd", 5), 40, -1, -1, 0, 0, "ab"},
      // The on-screen message control: 82 bytes, 2 lines of 40.
      {"message control", std::string(50, 'x') + " tail", 82, 40, 2, 1, 0,
       std::string(40, 'x') + "\n" + std::string(10, 'x') + " tail"},
  };
  for (const Clean& c : cases) {
    int32_t n = -1;
    EXPECT_EQ(Format(c, &n), c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.name;
  }
}

TEST(ServiceText, UnusableArgumentsLeaveTheDestinationAndALongTextIsCut) {
  char dst[8];
  // The fill shows whether a refused call wrote anything, even a lone terminator.
  memset(dst, 'Z', sizeof dst);
  const char* text = "abcdefghij";
  EXPECT_EQ(FormatServiceText(nullptr, 3, dst, 8, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText(text, 0, dst, 8, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText(text, 3, dst, 0, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText(text, 3, nullptr, 8, -1, -1, 0, 0), 0);
  // The array holds eight letters and no NUL here, so the length is given; a C-string comparison
  // would read past its end.
  EXPECT_EQ(std::string(dst, 8), "ZZZZZZZZ");
  // Smaller than the text: cleared and cut, never left stale.
  EXPECT_EQ(FormatServiceText(text, 10, dst, 8, -1, -1, 0, 0), 7);
  EXPECT_STREQ(dst, "abcdefg");
}

// Builds a report the way ComputeGuideCoverage reads it: four 16-bit numbers, high byte first, in
// bytes 10 to 17. Day 20001 is 0x4E21, so bytes 10 and 11 become 0x4E and 0x21.
EvtEvent CoverageReport(int32_t referenceDay, int32_t referenceMinute, int32_t dataDay, int32_t dataMinute) {
  EvtEvent e = EvtEvent::Make(57, 4);
  const int32_t values[] = {referenceDay, referenceMinute, dataDay, dataMinute};
  for (int32_t i = 0; i < 4; i++) {
    e.SetByte(10 + 2 * i, static_cast<uint8_t>(values[i] >> 8));
    e.SetByte(11 + 2 * i, static_cast<uint8_t>(values[i]));
  }
  return e;
}

TEST(GuideCoverage, ShareOfTheReferenceSpan) {
  ZelTime now;
  now.FromDaySeconds(20000, 600 * 60);
  // With the reference end one day ahead the span is 86400 seconds. Data up to minute 1320 covers
  // 43200 of them, 50 percent. One minute more gives 50.07, cut to 50, so the flag stays 0.
  struct Case {
    int32_t refDay, refMinute, dataDay, dataMinute;
    uint32_t percent;
    int32_t overHalf;
  } cases[] = {
      {20001, 600, 20000, 1320, 50, 0},   // exactly half: not over
      {20001, 600, 20000, 1321, 50, 0},   // truncating
      {20001, 600, 20001, 0, 58, 1},
      {20001, 600, 20002, 600, 200, 1},   // data past the reference end
      {20000, 600, 20002, 0, 0, 0},       // the reference end is now
      {19999, 0, 20002, 0, 0, 0},         // before now: raised to now
      {20001, 600, 19990, 0, 0, 0},       // data ended: raised to now
  };
  for (const Case& c : cases) {
    int32_t overHalf = -1;
    uint32_t percent = 99999;
    ZelTime end;
    ComputeGuideCoverage(CoverageReport(c.refDay, c.refMinute, c.dataDay, c.dataMinute), now, &overHalf, &percent,
                         &end);
    EXPECT_EQ(percent, c.percent) << c.refDay << ":" << c.refMinute << " " << c.dataDay << ":" << c.dataMinute;
    EXPECT_EQ(overHalf, c.overHalf) << c.dataDay << ":" << c.dataMinute;
    // The data end comes back as the report gave it; only the percentage works with ends raised to
    // now. Day 19990 is therefore still expected here.
    ZelTime expected;
    expected.FromDaySeconds(c.dataDay, c.dataMinute * 60);
    EXPECT_EQ(end.Value(), expected.Value());
  }
}

TEST(GuideCoverage, TextsForTheSystemInformationScreen) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("coverage", 1 << 20, nullptr, &pool), 0);
  ZelThread::SetCurrentPool(pool);
  {
    // The inner block releases these references before the pool is destroyed at the end of the
    // test.
    ref<ZelString> remaining, date;
    UiTime end;
    int32_t overHalf = -1;
    uint32_t percent = 7;
    // Without a report the flag and the percentage are zeroed, and the text references stay as
    // they were.
    EXPECT_EQ(GetGuideCoverageTexts(pool, nullptr, &remaining, &end, &date, &overHalf, &percent), 0);
    EXPECT_EQ(overHalf, 0);
    EXPECT_EQ(percent, 0u);
    EXPECT_FALSE(remaining);
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    // The minute is cut down, so some seconds of the span have already passed. The two extra
    // minutes make up for that: with 60 seconds gone, 86460 of 172740 seconds is still 50 percent.
    // Exactly one day of data would drop to 49 after the first second.
    const int32_t minute = second / 60;
    // Data for a day and two minutes of the two days wanted.
    EvtEvent report = CoverageReport(day + 2, minute, day + 1, minute + 2);
    EXPECT_EQ(GetGuideCoverageTexts(pool, &report, &remaining, &end, &date, &overHalf, &percent), 1);
    EXPECT_EQ(percent, 50u);
    EXPECT_EQ(overHalf, 0);
    ASSERT_TRUE(remaining && date);
    EXPECT_STRNE(remaining->Utf8(), "");
    EXPECT_STRNE(date->Utf8(), "");
  }
  // The thread has to let go of the pool before the pool's destructor runs, or a later allocation
  // would use memory that is gone.
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

ApgScheduleEntry Entry(int64_t start, int64_t end, int32_t complete) {
  ApgScheduleEntry e;
  e.start = ZelTime(start * ZelTime::kNsPerSec);
  e.end = ZelTime(end * ZelTime::kNsPerSec);
  e.complete = complete;
  return e;
}

// An entry counts when its end is not before now, here second 1000. Any mismatch between one end
// and the next start is a hole, so a one-second overlap is reported like a gap. The jump from 800
// to 2000 is none, because the entry ending at 800 was skipped.
TEST(ScheduleStatus, HolesAndPartialEntriesOfTheCurrentOnes) {
  const ZelTime now(1000 * ZelTime::kNsPerSec);
  struct Case {
    const char* name;
    std::vector<ApgScheduleEntry> entries;
    int64_t lastEnd;
    int32_t holes, partial;
  } cases[] = {
      {"end to end, complete", {Entry(900, 2000, 1), Entry(2000, 3000, 1)}, 3000, 0, 0},
      {"one second apart", {Entry(900, 2000, 1), Entry(2001, 3000, 1)}, 3000, 1, 0},
      {"overlapping", {Entry(900, 2000, 1), Entry(1999, 3000, 1)}, 3000, 1, 0},
      {"partial", {Entry(900, 2000, 1), Entry(2000, 3000, 0)}, 3000, 0, 1},
      {"ended entries count for nothing", {Entry(0, 500, 0), Entry(600, 800, 0), Entry(2000, 3000, 1)}, 3000, 0, 0},
      {"none current", {Entry(0, 500, 0)}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ZelTime lastEnd(77);
    int32_t holes = -1, partial = -1;
    ApgScheduleStatus(c.entries.data(), static_cast<int32_t>(c.entries.size()), now, &lastEnd, &holes, &partial);
    EXPECT_EQ(lastEnd.Value(), c.lastEnd * ZelTime::kNsPerSec) << c.name;
    EXPECT_EQ(holes, c.holes) << c.name;
    EXPECT_EQ(partial, c.partial) << c.name;
  }
}

// Makes a list whose unpacked byte i has the value i: the data words run 0x00010203, 0x04050607
// and so on. Thirty-two words hold 128 bytes, one more than the record uses.
std::vector<int32_t> PipWords(int32_t length, int32_t words) {
  std::vector<int32_t> out = {length | 0x1200};  // only the low byte is the length
  for (int32_t i = 0; i < words; i++) out.push_back(static_cast<int32_t>(0x00010203u + 0x04040404u * i));
  return out;
}

TEST(DealerPip, OnlyAWhole127ByteRecordUnpacks) {
  uint8_t record[kDealerPipBytes];
  std::vector<int32_t> good = PipWords(127, 32);
  ASSERT_EQ(ApgUnpackDealerPip(good.data(), static_cast<int32_t>(good.size()), record), 0);
  for (int32_t i = 0; i < kDealerPipBytes; i++) ASSERT_EQ(record[i], i) << i;  // byte 0 is a NUL, and it stays
  struct Case {
    const char* name;
    std::vector<int32_t> words;
  } bad[] = {
      {"126 bytes", PipWords(126, 32)},
      {"128 bytes", PipWords(128, 32)},
      {"a list shorter than its length byte", PipWords(127, 31)},
      {"the length word alone", PipWords(127, 0)},
      {"empty", {}},
  };
  for (const Case& c : bad)
    EXPECT_EQ(ApgUnpackDealerPip(c.words.data(), static_cast<int32_t>(c.words.size()), record), 0xFFFF) << c.name;
}

TEST(GuideText, NullIsEmptyAndOtherBoxesKeepTheMarkup) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("tvapgutil", 1 << 20, nullptr, &pool), 0);
  // ApgTextToString creates a hardware object from the thread's current pool, so the pool must be
  // set before a text that is not null is converted.
  ZelThread::SetCurrentPool(pool);
  ref<ZelString> out;
  TvApgUtil::ApgTextToString(&out, pool, nullptr);
  ASSERT_TRUE(out);
  EXPECT_STREQ(out->Utf8(), "");
  ref<ZelString> marked = new (pool) ZelString("News<br>at <time t=\"t\" v=\"0\">");
  TvApgUtil::ApgTextToString(&out, pool, marked.get());
  EXPECT_STREQ(out->Utf8(), marked->Utf8());
  EXPECT_NE(out.get(), marked.get());
  out = nullptr;
  marked = nullptr;
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

TEST(AudioOnly, NoVideoButAnAudioStreamOnABoxWithADigitalTuner) {
  // 0xFFFF stands for no stream. With neither video nor audio the answer is 0, so a missing video
  // number alone is not enough.
  struct Scids {
    uint16_t video, audio;
    int32_t audioOnly;
  } cases[] = {{0xFFFF, 0x101, 1}, {0x100, 0x101, 0}, {0xFFFF, 0xFFFF, 0}, {0x100, 0xFFFF, 0}};
  for (const Scids& c : cases) EXPECT_EQ(FAudioOnlyScids(c.video, c.audio), c.audioOnly) << c.video << " " << c.audio;

  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("audioonly", 1 << 20, nullptr, &pool), 0);
  ZelThread::SetCurrentPool(pool);
  const DbObjId channel{0x1234, -1};
  // No digital tuner: 0 with status 0, the database never asked (there is none).
  unlink(KeluPath("/dev/mswitch0").c_str());
  // The probe's answer outlives the hardware object, so a change to the device file is seen only
  // after this reset.
  ZelHwCap::ResetProbeForTesting();
  int32_t flag = -1;
  EXPECT_EQ(FAudioOnlyChannelNoRetry(&channel, &flag), 0);
  EXPECT_EQ(flag, 0);
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=0");
  ZelHwCap::ResetProbeForTesting();
  // A null channel is answered before any database read, even with a digital tuner. The start
  // value -1 shows that the flag was written.
  flag = -1;
  EXPECT_EQ(FAudioOnlyChannelNoRetry(nullptr, &flag), 0);
  EXPECT_EQ(flag, 0);
  // A satellite unit whose database volume is missing: not audio-only, and
  // the status said once however often it is asked.
  // The record keys' form over a lineup entry answers the same.
  uint32_t entry[kDbEntryWords] = {};
  entry[kDbEntryNumber] = 42;
  ref<DbChannelListItem> tuned = new (pool) DbChannelListItem(0, 0, entry, nullptr);
  testing::internal::CaptureStdout();
  for (int32_t ask = 0; ask < 2; ask++) {
    EXPECT_EQ(FAudioOnlyChannel(pool, &channel), 0);
    EXPECT_EQ(FAudioOnlyChannel(pool, tuned.get()), 0);
  }
  const std::string logged = testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; (at = logged.find(text, at)) != std::string::npos; at++) n++;
    return n;
  };
  // The two lines come from two modules. The note in TvDatabaseReachable is kept in a static flag
  // for the whole process, so the counts rely on no earlier test in the same run having used it
  // up.
  EXPECT_EQ(count("]: FAudioOnlyChannel: database"), 2u) << logged;
  EXPECT_EQ(count("TvApgUtil["), 1u) << logged;
  EXPECT_EQ(count("SatelliteServices["), 1u) << logged;
  tuned = nullptr;
  // Later tests in the process should find a box without a digital tuner again.
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

}  // namespace

// ---- a program's genre lists, over the satellite mapper's genres

namespace {

// Six fixed codes let the list tests run without stored genres. Any other code yields a null
// genre, which the list code has to skip.
class FixedGenres : public GenreMapper {
 public:
  void GetTopGenres(ref<UniversalGenre>* out) override { *out = nullptr; }
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override {
    *out = nullptr;
    // Code 105 has a genre but an empty name, unlike an unknown code; it must add neither a name
    // nor a separator.
    const char* name = code == 1 ? "Movies" : code == 33 ? "Kids" : code == 50 ? "Drama" : code == 104 ? "Soap"
                       : code == 105 ? "" : code == 106 ? "Quiz" : nullptr;
    if (!name) return;
    ref<ApgGenreData> data = new (Pool()) ApgGenreData(static_cast<uint16_t>(code), 0, DbObjId{1, 0});
    *out = new (Pool()) ApgGenre(data.get(), name);
  }
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override {
    GetGenre(out, code);
    return kZelOk;
  }
  int32_t GetSpecialGenreCode(int32_t) override { return -1; }
};

struct GenreLists : rmtest::ResourceVolume {
  void SetUp() override {
    ResourceVolume::SetUp();
    // Group 0x25 with items 0x2A and 0x2B gives the ids 0x25002A and 0x25002B that
    // AppendProgramGenreNames asks for: the lead of selection 2 and the separator of the others.
    DbObjId group = MakeGroup(0x25, {{0x2A, " | "}, {0x2B, ", "}});
    ASSERT_NE(MakeSystem({group}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    PVRGlobals::Create();
    ref<FixedGenres> mapper = new (pool) FixedGenres();
    PVRGlobals::SetGenreMapper(mapper.get());
  }
  void TearDown() override {
    // PVRGlobals goes first because it was given the mapper, which was allocated from the
    // fixture's pool.
    PVRGlobals::Destroy();
    ResourceVolume::TearDown();
  }
};

TEST_F(GenreLists, SelectionBitsSeparatorsAndLimits) {
  ref<DbApgProgram> program;
  DbApgProgram::NewDetached(&program, pool);
  const uint32_t b16 = 0x10000, b17 = 0x20000;
  // Bit 16 and 17 select; 104 and 106 are specific genres, 50 and 1 general
  // ones (left out unless asked), 33 lies in 32..41, 105 has no name.
  for (uint32_t c : {b17 | 104, b17 | b16 | 50, b16 | 106, b17 | 33, b16 | 105, 104u, b16 | b17 | 1})
    program->AddCategory(static_cast<int32_t>(c));
  // Selection 0 takes the categories with bit 17, in the order they were added: Soap, Drama, Kids,
  // Movies. Selection 1 takes those without it, Quiz and the plain 104. Selection 2 takes bit 16
  // and puts the lead before the first name too. The limit counts names, not categories looked at.
  struct Case {
    int32_t selection, omitted, codes32To41, max;
    std::string expected;
    int32_t count;
  } cases[] = {
      {0, 0, 0, 3, "Soap", 1},
      {0, 1, 0, 3, "Soap, Drama, Movies", 3},
      {0, 1, 1, 10, "Soap, Drama, Kids, Movies", 4},
      {0, 1, 1, 1, "Soap", 1},
      {1, 0, 0, 10, "Quiz, Soap", 2},
      {2, 1, 0, 10, " | Drama | Quiz | Movies", 3},
      {3, 1, 1, 10, "", 0},
  };
  for (const Case& c : cases) {
    ref<ZelString> text = new (pool) ZelString("");
    EXPECT_EQ(AppendProgramGenreNames(pool, text.get(), program.get(), c.selection, c.omitted, c.codes32To41, c.max),
              c.count)
        << c.selection << " " << c.max;
    EXPECT_EQ(std::string(text->Utf8()), c.expected) << c.selection << " " << c.omitted << " " << c.max;
  }
  EXPECT_EQ(AppendProgramGenreNames(pool, nullptr, program.get(), 0, 1, 1, 3), 0);
}

}  // namespace

// ---- the dealer record in the database, without a card

namespace {

struct DealerRecord : rmtest::ResourceVolume {
  ref<DbCacheManager> cache;
  void SetUp() override {
    ResourceVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &cache);
  }
  void TearDown() override {
    // The fixture's own reference has to go before the cache manager is destroyed, and both before
    // the volume.
    cache = nullptr;
    DbCacheManager::Destroy();
    ResourceVolume::TearDown();
  }
  // Stores "/State/DealerPip" with the tag and the words of its Pip list.
  void Store(int32_t tag, const std::vector<int32_t>& words) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbApgDealerPip> pip;
                if (ZelStatus s = DbApgDealerPip::New(tag, &pip)) return s;
                for (int32_t w : words) pip->AddPip(w);
                return kZelOk;  // the save names it "/State/DealerPip"
              }),
              0);
  }
  ZelStatus Read(int32_t* tag, uint8_t** record) {
    return DbRetryJob(pool, [&]() -> ZelStatus {
      // DbRetryJob may run the body again, so a buffer from an earlier attempt is freed first. The
      // caller must therefore pass either null or a buffer from this pool.
      if (*record) pool->Free(*record);
      *record = nullptr;
      return ReadDealerPipNoRetry(pool, tag, record);
    });
  }
};

TEST_F(DealerRecord, AWholeRecordIsReadAndWithoutACardThereIsNoDemo) {
  int32_t tag = 0;
  uint8_t* record = nullptr;
  EXPECT_NE(Read(&tag, &record), 0) << "no record";
  EXPECT_FALSE(record);
  Store(0x77, PipWords(127, 32));
  ASSERT_EQ(Read(&tag, &record), 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(tag, 0x77);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[126], 126);
  // The reader hands the buffer over, so the caller frees it to the same pool.
  pool->Free(record);
  record = nullptr;
  // No access card: the answer is no demo, and the setting is left alone.
  EXPECT_EQ(FDealerDemo(pool), 0);
  // The setting starts at 1 while FDealerDemo answers 0. An update that wrote without a card would
  // turn the 1 into 0, so its survival shows that both calls returned early.
  ASSERT_EQ(SetFDemoMode(pool, 1), 0);
  UpdateDealerDemoMode(pool);
  InitDealerDemoMode(pool);
  EXPECT_EQ(GetDemoMode(pool, 0), 1);
}

TEST_F(DealerRecord, AListShorterThanItsLengthIsNoRecord) {
  // The length byte claims 127 bytes, which need 32 words, but only 20 follow. The reader refuses
  // the record and allocates nothing, and FDealerDemo turns the error into a plain 0.
  Store(0x77, PipWords(127, 20));
  int32_t tag = 0;
  uint8_t* record = nullptr;
  EXPECT_EQ(Read(&tag, &record), 0xFFFF);
  EXPECT_FALSE(record);
  EXPECT_EQ(FDealerDemo(pool), 0);
}

}  // namespace
