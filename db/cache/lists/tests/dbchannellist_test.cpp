// The channel lineup over a real Setup on the file-backed volume: entry
// order, lookups, additions through the notifier queue (also from another
// process), the queue's capacity, a load that fails part-way, and the
// satellite edition's refusal to load without evaluator and its stuck
// evaluations.
#include "db/cache/lists/dbchannellist.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/tests/lineupfixture.h"
#include "db/schema/dbapgchannel.h"
#include "mfs/fsnotifier.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

using lineuptest::Lineup;

constexpr uint32_t Two(uint32_t major, uint32_t minor) { return 0x80000000u | minor << 16 | major; }

TEST_F(Lineup, EntriesSortPlainBeforeTwoPartAndLookupsAnswerFromThem) {
  MakeSetup({3, Two(2, 2), 2, Two(2, 1)});
  ref<DbChannelList> list = MakeList();
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, Two(2, 1), Two(2, 2), 3}));
  EXPECT_EQ(list->GetSourceCount(), 1);
  EXPECT_EQ(list->GetHighestChannelNumber(), 3u);

  ref<DbChannelListItem> item;
  ASSERT_EQ(list->GetChannelByNumber(Two(2, 1), -1, &item), 0);
  EXPECT_STREQ(item->GetCallsign(), "S2.1");
  EXPECT_TRUE(item->FInGuide(true));
  EXPECT_EQ(list->GetChannelByNumber(7, -1, &item), static_cast<ZelStatus>(errDbNotFound));
  ref<DbChannelListItem> byId;
  ASSERT_EQ(list->GetChannelById(list->GetChannelAtIndex(3)->GetChannelRef(), &byId), 0);
  EXPECT_EQ(byId->GetNumber(), 3u);

  // A number nobody carries: an in-guide synthetic item of the nearest source.
  ref<DbChannelListItem> best = list->GetBestChannelForNumber(9, -1);
  EXPECT_EQ(best->indexM, -1);
  EXPECT_TRUE(best->GetChannelRef() == (DbObjId{0, 0}));
  EXPECT_TRUE(best->FInGuide(true));
  EXPECT_EQ(list->GetBestChannelForNumber(2, -1)->indexM, 0);

  // Next from the last wraps only with 0x10; the wrapper answers the same.
  ref<DbChannelListItem> last = list->GetChannelAtIndex(3);
  EXPECT_EQ(list->GetNextChannel(last.get(), kDbChanInGuide | kDbChanWrap)->GetNumber(), 2u);
  EXPECT_FALSE(list->GetNextChannel(last.get(), kDbChanInGuide));
  EXPECT_EQ(list->GetNextChannelOrSame(last.get(), kDbChanInGuide).get(), last.get());
  EXPECT_FALSE(list->GetNextChannel(last.get(), 0));
  EXPECT_EQ(list->GetPrevChannel(list->GetChannelAtIndex(0).get(), kDbChanInGuide | kDbChanWrap)->GetNumber(), 3u);

  // An item from before a reload stops an iterator.
  ref<DbChannelList::Iterator> it = list->GetInGuideItems();
  ASSERT_TRUE(it->FValid());
  ASSERT_EQ(list->MarkChanged(), 0);
  ASSERT_EQ(list->LoadNow(), 0);
  it->Next();
  EXPECT_EQ(it->GetError(), static_cast<ZelStatus>(errDbRetryNow));
}

TEST_F(Lineup, EmptySetupGivesEmptyListAndDefaults) {
  ref<DbChannelList> list = MakeList();  // makes the Setup itself
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());
  EXPECT_EQ(list->GetSourceSignalType(0), 1);
  EXPECT_EQ(list->GetHighestChannelNumber(), 0u);
}

TEST_F(Lineup, AddChannelRefusesAUsedNumberAndANewOneArrivesWithoutFullReload) {
  MakeSetup({2, 3});
  ref<DbChannelList> list = MakeList();
  ASSERT_EQ(list->LoadNow(), 0);
  ref<DbChannelListItem> two = list->GetChannelAtIndex(0);
  ref<DbChannelListItem> added;
  EXPECT_EQ(list->AddChannel(two.get(), nullptr, nullptr, &added), static_cast<ZelStatus>(errDbCorruptObject));
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3}));

  ref<DbChannelListItem> five = list->GetBestChannelForNumber(5, 0);
  ref<DbStation> station;
  ASSERT_EQ(Commit([&]() { return DbStation::New(Text("NEW").get(), Text("n").get(), &station); }), 0);
  ASSERT_EQ(list->AddChannel(five.get(), station.get(), nullptr, &added), 0);
  EXPECT_EQ(added->GetNumber(), 5u);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3, 5}));
  ref<DbChannelListItem> found;
  ASSERT_EQ(list->GetChannelByNumber(5, 0, &found), 0);
  EXPECT_STREQ(found->GetCallsign(), "NEW");
}

TEST_F(Lineup, ALoadThatStopsPartWayCountsOnlyTheFilledEntries) {
  MakeSetup({4, 6});
  // A dangling reference between the two channels stops the load there.
  Vouch vouch;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              DbObjId second = source->GetChannel(1);
              source->RemoveChannelAt(1);
              source->AddChannelRef(DbObjId{second.idFile, 999});
              source->AddChannelRef(second);
              return kZelOk;
            }),
            0);
  ref<DbChannelList> list = MakeList();
  EXPECT_EQ(list->LoadNow(), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{4}));
  ref<DbChannelListItem> item;
  EXPECT_EQ(list->GetChannelByNumber(6, -1, &item), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(list->GetBestChannelForNumber(kDbNoChannelNumber, -1)->indexM, -1);
}

// The notifier holds 50: a heartbeat that finds it full gives up the single
// changes and rereads "/Setup"; one short of that patches each entry.
TEST_F(Lineup, FortyNineNoticesArePatchedInAndFiftyForceAFullReload) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = 1; n <= 55; n++) numbers.push_back(n);  // a Station each: 56 files in one commit
  MakeSetup(numbers);
  ref<DbChannelList> list = MakeList();
  ASSERT_EQ(list->LoadNow(), 0);
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);

  FlipFavorites(49);
  EXPECT_EQ(list->Notifier()->GetNotificationCount(), 49u);
  ASSERT_EQ(list->LoadNow(), 0);
  std::vector<std::string> logged = Logged(sink);
  EXPECT_FALSE(HasPrefix(logged, "DbChannelList::ProcessNotificationsHeartbeat() notifier overflow"));
  EXPECT_FALSE(HasPrefix(logged, "DbChannelList::ReloadDerived: Init load done"));
  EXPECT_EQ(Favorites(list.get()), 49);
  EXPECT_TRUE(list->FAnyFavorite());
  EXPECT_EQ(list->Notifier()->GetNotificationCount(), 0u);

  FlipFavorites(50);
  EXPECT_EQ(list->Notifier()->GetNotificationCount(), 50u);
  ASSERT_EQ(list->LoadNow(), 0);
  logged = Logged(sink);
  EXPECT_TRUE(HasPrefix(logged, "DbChannelList::ProcessNotificationsHeartbeat() notifier overflow"));
  EXPECT_TRUE(HasPrefix(logged, "DbChannelList::ReloadDerived: Init load done"));
  EXPECT_EQ(Favorites(list.get()), 1);
  EXPECT_EQ(Numbers(list.get()).size(), 55u);
}

struct SatelliteLineup : Lineup {
  void SetUp() override {
    Lineup::SetUp();
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=0");
    ZelHwCap::ResetProbeForTesting();
  }
  void TearDown() override {
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    Lineup::TearDown();
  }
};

class AlwaysIn : public DbCondExprEvaluator {
 public:
  void SetExpression(const uint8_t*, int32_t) override {}
  void SetChannel(const DbObjId&) override {}
  ZelStatus Evaluate(int32_t* inGuide) override {
    *inGuide = 1;
    return kZelOk;
  }
};

TEST_F(SatelliteLineup, NoLoadingUntilAnEvaluatorIsSetAndTheListMarkedChanged) {
  MakeSetup({2, 3});
  ref<DbChannelList> list = MakeList();
  EXPECT_EQ(list->Helper()->GetCallsignObjectType(), 87);
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());
  EXPECT_TRUE(HasPrefix(Logged(sink), "DbChannelList::ReloadDerived: ChannelList loading disallowed: "));
  list->SetEvaluator(new (pool) AlwaysIn());
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());  // still current
  ASSERT_EQ(list->MarkChanged(), 0);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3}));
  // Without an ApgChannel there is no cached data: out of the guide.
  ref<DbChannelListItem> item;
  EXPECT_EQ(list->GetChannelByNumber(2, -1, &item), static_cast<ZelStatus>(errDbNotFound));
}

// While the list hides the service's own network, its channels leave the
// guide at their next evaluation; other networks' and unknown ones stay.
TEST_F(SatelliteLineup, TheServiceNetworkLeavesTheGuideWhileHidden) {
  MakeSetup({2, 3, 4});
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              const int32_t networks[] = {0xA002, 7, -1};
              for (int32_t i = 0; i < 3; i++) {
                ref<DbApgChannel> apg;
                ref<DbChannel> channel;
                if (ZelStatus s = DbApgChannel::New(i + 1, &apg)) return s;
                if (networks[i] >= 0) apg->SetFrameHeaderNetworkId(networks[i]);
                if (ZelStatus s = source->GetChannelObject(i, &channel)) return s;
                channel->SetApgChannel(apg.get());
              }
              return kZelOk;
            }),
            0);
  ref<DbChannelList> list = MakeList();
  list->SetEvaluator(new (pool) AlwaysIn());
  auto inGuide = [&]() {
    std::vector<uint32_t> out;
    int32_t n = 0, changes = 0;
    list->GetCounts(&n, &changes);
    for (int32_t i = 0; i < n; i++)
      if (list->GetChannelAtIndex(i)->FInGuide(true)) out.push_back(list->GetChannelAtIndex(i)->GetNumber());
    return out;
  };
  // Loads and evaluation passes (one channel a tick, then the pass's end).
  auto reload = [&]() {
    ASSERT_EQ(list->MarkChanged(), 0);
    ASSERT_EQ(list->LoadNow(), 0);
    for (int n = 0; n < 8; n++) list->EvaluateTick();
  };
  reload();
  EXPECT_EQ(inGuide(), (std::vector<uint32_t>{2, 3, 4}));
  list->hideServiceNetworkM = 1;
  reload();
  EXPECT_EQ(inGuide(), (std::vector<uint32_t>{3, 4}));
  list->hideServiceNetworkM = 0;
  reload();
  EXPECT_EQ(inGuide(), (std::vector<uint32_t>{2, 3, 4}));
}

}  // namespace

namespace {

// Admits every channel until told to stall, then answers a retry code that
// never clears.
class StallingEvaluator : public DbCondExprEvaluator {
 public:
  void SetExpression(const uint8_t*, int32_t) override {}
  void SetChannel(const DbObjId&) override {}
  ZelStatus Evaluate(int32_t* inGuide) override {
    *inGuide = 1;
    return stallM ? static_cast<ZelStatus>(errDbRetryNow) : kZelOk;
  }
  bool stallM = false;
};

// A channel whose background evaluation keeps failing is retried on 31 more
// ticks, then passed over with its in-guide bit as it was.
TEST_F(SatelliteLineup, AnEvaluationThatStaysStuckIsPassedOverWithItsGuideBitKept) {
  MakeSetup({2});
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbApgChannel> apg;
              if (ZelStatus s = DbApgChannel::New(1, &apg)) return s;
              apg->SetShortName(Text("APG").get());
              apg->AddGuideInclusionExpr(4);  // its length in bytes, then the words
              apg->AddGuideInclusionExpr(0x01020304);
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ref<DbChannel> channel;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              if (ZelStatus s = source->GetChannelObject(0, &channel)) return s;
              channel->SetApgChannel(apg.get());
              return kZelOk;
            }),
            0);
  ref<DbChannelList> list = MakeList();
  ref<StallingEvaluator> evaluator = new (pool) StallingEvaluator();
  list->SetEvaluator(evaluator.get());
  ASSERT_EQ(list->LoadNow(), 0);
  ref<DbChannelListItem> item;
  ASSERT_EQ(list->GetChannelByNumber(2, -1, &item), 0);
  EXPECT_STREQ(item->GetCallsign(), "APG");
  // Every load makes its own list of channels to evaluate in the
  // background: the earlier loads' are not kept (it grew by one at each).
  for (int n = 0; n < 3; n++) {
    ASSERT_EQ(list->MarkChanged(), 0);
    ASSERT_EQ(list->LoadNow(), 0);
    EXPECT_EQ(list->toEvaluateM.Count(), 1);
  }

  evaluator->stallM = true;
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  const std::string stuck = "* STUCK evaluating channel #2, moving on (fInGuide unchanged)";
  // Each tick's records are sent before it returns; the socket queues few.
  std::vector<std::string> logged;
  auto tick = [&]() {
    list->EvaluateTick();
    for (const std::string& r : sink.Drain(0)) logged.push_back(logtest::Body(r));
  };
  for (int n = 0; n < 31; n++) tick();
  EXPECT_TRUE(HasPrefix(logged, "Evaluate on channel #2 not errOk, returned "));
  EXPECT_FALSE(HasPrefix(logged, stuck));
  tick();
  EXPECT_TRUE(HasPrefix(logged, stuck));
  EXPECT_EQ(list->GetChannelByNumber(2, -1, &item), 0);
}

}  // namespace

namespace {

// A second process of the box keeps its own lineup over the same volume: a
// commit here breaks its watch on "/Setup", and its notifier carries the
// new channel, which its next load patches in without rereading "/Setup".
TEST_F(Lineup, AnotherProcessesLineupLearnsOfACommitThroughItsWatchAndNotifier) {
  MakeSetup({2, 3});
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    // The pool is the parent's copy: this process makes its own list and
    // notifier after the fork and releases nothing of the parent's.
    ref<DbChannelList> other = MakeList();
    if (other->LoadNow() != kZelOk || Numbers(other.get()) != std::vector<uint32_t>{2, 3}) _exit(3);
    char c = 1;
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(4);
    if (DbWatchTable()->CheckWatch(other->GetWatchOwner(), other->GetWatchKey()) != errFsWatchBroken) _exit(5);
    if (other->Notifier()->GetNotificationCount() == 0) _exit(6);
    logtest::BoundSocket sink("/dev/log");
    ZelLogToStdout(0);
    if (other->LoadNow() != kZelOk || Numbers(other.get()) != std::vector<uint32_t>{2, 3, 5}) _exit(7);
    ref<DbChannelListItem> five;
    if (other->GetChannelByNumber(5, 0, &five) != kZelOk || std::string(five->GetCallsign()) != "FIVE") _exit(8);
    _exit(HasPrefix(Logged(sink), "DbChannelList::ReloadDerived: Init load done") ? 9 : 0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(AddToSetup(5, "FIVE"), 0);
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
