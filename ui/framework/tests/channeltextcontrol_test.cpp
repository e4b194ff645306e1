// Channel-number entry over the toolkit's resources: digit counts from the
// lineup, two-part numbers on satellite units, the time-out and the
// warning for a missing number.
#include "ui/framework/channeltextcontrol.h"

#include <string>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "platform/clock.h"
#include "ui/framework/tests/uifixture.h"

namespace {

// The lineup's top number without a channel list.
class FixedLineup : public ChannelTextControl {
 public:
  // The base constructor runs before highestM is set and can't reach the overrides below, so
  // SetSatellite waits for the body, where both are ready.
  FixedLineup(uint32_t highest, int32_t satellite)
      : ChannelTextControl(Rect(0, 0, 200, 40), nullptr, nullptr, kTextFontFranklin, 30), highestM(highest) {
    SetSatellite(satellite);
  }
  // A control without text reads as an empty string, so a comparison fails instead of
  // dereferencing null.
  std::string Text() const { return GetText() ? GetText()->Utf8() : ""; }
  // Null stands for nothing on screen; tests assign it directly to choose what ReadWatchedChannel
  // answers.
  ref<DbChannelListItem> watched;

 protected:
  uint32_t ReadHighestChannelNumber() override { return highestM; }
  ref<DbChannelListItem> ReadWatchedChannel() override { return watched; }

 private:
  uint32_t highestM;
};

class ChannelEntryTest : public uitest::UiVolume {
 protected:
  ref<FixedLineup> Entry(uint32_t highest, int32_t satellite) {
    return new (pool) FixedLineup(highest, satellite);
  }
  // The resource holds the delimiter's character code as decimal text, so it goes through stoi
  // before it becomes a one-character string.
  static std::string Delimiter() { return std::string(1, static_cast<char>(std::stoi(Res(0x260013)))); }
};

TEST_F(ChannelEntryTest, DigitCountsFollowTheLineupAndOldDigitsFallOff) {
  struct {
    uint32_t highest;
    // The places follow the digits of the highest number: 99 gives 2, 100 gives 3 and 1000 gives
    // 4. A satellite unit has 4 even with 99, and kDbNoChannelNumber falls back to 2.
    int32_t satellite, count;
  } cases[] = {{99, 0, 2}, {100, 0, 3}, {999, 0, 3}, {1000, 0, 4}, {99, 1, 4}, {kDbNoChannelNumber, 0, 2}};
  for (const auto& c : cases) {
    ref<FixedLineup> e = Entry(c.highest, c.satellite);
    e->AddDigit(5);
    EXPECT_EQ(e->GetMajorCount(), c.count) << c.highest;
  }
  ref<FixedLineup> e = Entry(99, 0);
  // With two places, the third digit pushes out the first: 5, then 51, then 12.
  for (int32_t d : {5, 1, 2}) e->AddDigit(d);
  EXPECT_EQ(e->Text(), "12");
  EXPECT_EQ(e->FormNumber(), 12);
  EXPECT_TRUE(e->IsActive() && e->IsInEntryMode());
  ref<FixedLineup> three = Entry(500, 0);
  three->AddDigit(7);
  EXPECT_EQ(three->Text(), "__7");
}

TEST_F(ChannelEntryTest, TheDelimiterStartsTheMinorPartBelowAThousand) {
  ref<FixedLineup> e = Entry(0, 1);
  e->AddDigit(1);
  e->AddDigit(2);
  // Called directly, this opens the minor part after 12 without waiting; the two places after the
  // delimiter start as blanks.
  e->RestartEntryTimeout();
  EXPECT_TRUE(e->IsMinorPart());
  EXPECT_EQ(e->Text(), "12" + Delimiter() + "__");
  e->AddDigit(3);
  EXPECT_EQ(e->Text(), "12" + Delimiter() + "_3");
  // A two-part number sets bit 31, with the minor part from bit 16 and the major part in the low
  // bits: 12 and 3 give 0x8003000C. That is negative as int32_t, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(e->FormNumber()), 0x80000000u | 3u << 16 | 12u);

  ref<FixedLineup> big = Entry(0, 1);
  for (int32_t d : {1, 2, 3, 4}) big->AddDigit(d);
  big->RestartEntryTimeout();
  EXPECT_FALSE(big->IsMinorPart()) << "1234 takes no minor part";
  // Without a minor part the number stays plain, with bit 31 clear.
  EXPECT_EQ(big->FormNumber(), 1234);

  ref<FixedLineup> plain = Entry(99, 0);
  plain->AddDigit(1);
  plain->RestartEntryTimeout();
  EXPECT_FALSE(plain->IsMinorPart()) << "only satellite units";
}

TEST_F(ChannelEntryTest, PrimedNumbersShowBothPartsAndMinusOneIsLogged) {
  ref<FixedLineup> e = Entry(0, 1);
  e->PrimeChannelNum(static_cast<int32_t>(0x80000000u | 3u << 16 | 5u));
  // A primed minor part is padded with a zero, "03", while a typed one keeps its blank, "_3".
  EXPECT_EQ(e->Text(), "5" + Delimiter() + "03");
  EXPECT_FALSE(e->IsInEntryMode());
  EXPECT_TRUE(e->IsActive());
  // -1 has bit 31 set like a two-part number, yet it must not be split into parts; the control
  // logs it and shows 0.
  e->PrimeChannelNum(-1);
  EXPECT_TRUE(LoggedText("WARNING: ChannelTextControl::PrimeChannelNum: invalid channelNum!"));
  EXPECT_EQ(e->GetChannelNumber(), 0);
  EXPECT_EQ(e->Text(), "0");
  e->EndEntry();
  EXPECT_FALSE(e->IsActive());
  EXPECT_EQ(e->Text(), "____");
}

TEST_F(ChannelEntryTest, TheEntryEndsOnlyAfterItsTimeOut) {
  ref<FixedLineup> e = Entry(99, 0);
  e->PrimeChannelNum(4);
  // The first typed digit replaces the primed 4. Both would fit in two places, but the result is
  // 7, not 47.
  e->AddDigit(7);
  ref<DbChannelListItem> channel;
  EXPECT_EQ(e->LookupChannel(&channel, 0), 0) << "within the time-out";
  EXPECT_TRUE(e->IsInEntryMode());
  int64_t base = KeluClockOffset();
  // Moving the clock three seconds ahead passes the time-out without sleeping. The old offset is
  // put back right after the lookup, so later checks and tests run on the normal clock.
  ASSERT_TRUE(KeluClockSetOffset(base + 3 * ZelTime::kNsPerSec));
  // The answer 1 reports the end of the entry, not a found channel: channel stays null here while
  // the number 7 is kept.
  EXPECT_EQ(e->LookupChannel(&channel, 0), 1);
  KeluClockSetOffset(base);
  EXPECT_FALSE(e->IsInEntryMode());
  EXPECT_EQ(e->GetChannelNumber(), 7);
  EXPECT_EQ(e->Text(), "7");
  EXPECT_FALSE(channel) << "no lineup on this volume";
  EXPECT_EQ(e->LookupChannel(&channel, 0), 0) << "nothing left to end";
}

// A lineup of one source whose channels are numbered and named in order.
class LineupEntryTest : public ChannelEntryTest {
 protected:
  // Numbers may repeat, and the order given is the order in the source. A failed ASSERT_EQ leaves
  // only this helper, so the calling test still goes on.
  void Lineup(std::initializer_list<std::pair<int32_t, const char*>> channels) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (const auto& [number, callSign] : channels) {
                  ref<DbStation> station;
                  if (ZelStatus s = DbStation::New(Text(callSign).get(), Text(callSign).get(), &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), number, station.get(), &channel)) return s;
                  channel->SetSurf(1);
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    // The channel list loads from the lineup now stored.
    cacheM = nullptr;
    // The list built earlier doesn't hold the new channels, so the manager is destroyed and
    // created again, which refills cacheM.
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 1, &cacheM);
  }
  static std::string CallSign(const ref<DbChannelListItem>& c) { return c ? c->GetCallsign() : "<none>"; }
  // The entry for number as the lineup answers it from the beginning.
  ref<DbChannelListItem> Plain(uint32_t number) {
    ref<DbChannelListItem> c;
    GetBestChannelForNumber(&c, pool, number, -1);
    return c;
  }
  ref<DbChannelListItem> Typed(FixedLineup* e, std::initializer_list<int32_t> digits) {
    for (int32_t d : digits) e->AddDigit(d);
    return e->GetChannel(0);
  }
};

TEST_F(LineupEntryTest, TheWatchedNumberAgainFindsTheNextEntryWithIt) {
  Lineup({{7, "KTVU"}, {9, "KPIX"}, {7, "KRON"}});
  ASSERT_EQ(CallSign(Plain(7)), "KTVU");
  struct Case {
    const char* watched;  // null: nothing on screen
    uint32_t watchedNumber;
    std::initializer_list<int32_t> digits;
    const char* found;
  } cases[] = {
      {nullptr, 0, {7}, "KTVU"},
      {"KTVU", 7, {7}, "KRON"},  // past the watched one
      {"KRON", 7, {7}, "KTVU"},  // the watched one is last: from the start
      {"KPIX", 9, {7}, "KTVU"},  // another number: from the start
      {"KTVU", 7, {9}, "KPIX"},
  };
  for (const Case& c : cases) {
    ref<FixedLineup> e = Entry(99, 0);
    e->SetDisplayStationId(0);
    if (c.watched) {
      e->watched = Plain(c.watchedNumber);
      // Plain(7) answers KTVU, the first 7. To get KRON as the watched channel, 7 is typed while
      // KTVU is watched, which moves on to the next 7.
      if (CallSign(e->watched) != c.watched) e->watched = Typed(e.get(), {static_cast<int32_t>(c.watchedNumber)});
      // Clears the digit typed during setup; otherwise the case's own 7 would join it as 77.
      e->EndEntry();
      // Confirms the starting channel, so a wrong setup isn't mistaken for a wrong answer below.
      ASSERT_EQ(CallSign(e->watched), c.watched);
    }
    EXPECT_EQ(CallSign(Typed(e.get(), c.digits)), c.found) << (c.watched ? c.watched : "none");
  }
  // Looking for the nearest channel ignores what is watched.
  ref<FixedLineup> e = Entry(99, 0);
  e->watched = Plain(7);
  e->AddDigit(7);
  EXPECT_EQ(CallSign(e->GetChannel(1)), "KTVU");
}

TEST_F(LineupEntryTest, TheStationNameFollowsTheNumberWhenShown) {
  Lineup({{7, "KTVU"}, {12, ""}});
  ref<FixedLineup> e = Entry(99, 0);
  e->SetEntryTimeout(0);
  e->AddDigit(7);
  ref<DbChannelListItem> channel;
  int64_t base = KeluClockOffset();
  // With a time-out of 0, one second ahead is enough to end the entry.
  ASSERT_TRUE(KeluClockSetOffset(base + ZelTime::kNsPerSec));
  EXPECT_EQ(e->LookupChannel(&channel, 0), 1);
  KeluClockSetOffset(base);
  EXPECT_EQ(CallSign(channel), "KTVU");
  // SetDisplayStationId isn't called here, so this also checks that the station name is shown by
  // default.
  EXPECT_EQ(e->Text(), "7 KTVU");
  struct Case {
    uint32_t number;
    int32_t showStation;
    std::string text;
  } cases[] = {
      {7, 1, "7 KTVU"},
      {7, 0, "7"},
      {12, 1, "12 " + Res(0x20021)},
  };
  for (const Case& c : cases) {
    ref<FixedLineup> shown = Entry(99, 0);
    shown->SetDisplayStationId(c.showStation);
    // SetChannel fills in number and name from the entry, with no digits typed and no time-out to
    // wait for.
    shown->SetChannel(Plain(c.number).get());
    EXPECT_EQ(shown->Text(), c.text);
    EXPECT_EQ(shown->GetChannelNumber(), static_cast<int32_t>(c.number));
  }
}

}  // namespace
