// The broadcast-data state, the update history, the user interface's state
// with its last channel, the channel-list questions over a real Setup, and
// the resource checks over hand-made objects on the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbupdatehistoryutil.h"
#include "db/config/dbvxchannelutil.h"
#include "db/config/dbvxresourceutil.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbaudiobackgrounditem.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbsubrecording.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

struct StateTest : schematest::SchemaDb {
  // The process's manager keeps a channel list here.
  void SetUp() override {
    // DbVolume's set-up is called directly, passing over SchemaDb's own, and the manager is then
    // made here with the channel-list flag.
    dbtest::DbVolume::SetUp();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &manager);
  }
  static ref<ZelString> Text(const std::string& s) { return new (pool) ZelString(s.c_str()); }
  static ZelMempool* P() { return ZelThread::CurrentPool(); }

  // Inside the caller's transaction.
  static ref<DbObject> Open(const DbObjId& id) {
    ref<DbObject> o;
    // A failed open is reported but does not stop the test, so the caller would go on with a null
    // reference.
    EXPECT_EQ(DbDatabase::OpenPrimaryObject(pool, id.idFile, &o), 0);
    return o;
  }
  // A SubRecording without a Recording: nothing to play.
  static DbObjId Clip() { return DbObjId{Make(DbSubRecording::kTypeCode, [](DbObject*) {}), -1}; }
  // An AudioBackground named name; each clip given gets an item.
  static DbObjId Background(const char* name, const DbObjId* enter, const DbObjId* loop) {
    uint32_t fsid = Make(DbAudioBackground::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbAudioBackgroundData::kAttrName, name);
      // Each pair joins an attribute with its clip. A null clip leaves the attribute out
      // altogether, which is how a background with neither part is made.
      for (auto [attr, clip] : {std::pair{DbAudioBackgroundData::kAttrEnter, enter}, {DbAudioBackgroundData::kAttrLoop, loop}}) {
        if (!clip) continue;
        ref<DbObject> item;
        // A failed ASSERT leaves only this lambda, not the test, so Background would still return
        // an id.
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbAudioBackgroundItem::kTypeCode, o, &item), 0);
        item->SetObject(DbAudioBackgroundItemData::kAttrAudioClip, Open(*clip).get());
        o->AddObject(attr, item.get());
      }
    });
    return DbObjId{fsid, -1};
  }
  static DbObjId LoopSet(const char* name, const DbObjId& clip, int32_t expiration) {
    uint32_t fsid = Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbLoopSetData::kAttrName, name);
      // An expiration of 0 is not stored as a number: the loop set then has no such attribute,
      // which is the case that must not be marked.
      if (expiration) o->SetInt(DbLoopSetData::kAttrExpiration, expiration);
      ref<DbObject> c;
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbLoopSetClip::kTypeCode, o, &c), 0);
      c->SetInt(DbLoopSetClipData::kAttrEntrance, 0);
      c->SetInt(DbLoopSetClipData::kAttrExit, 0);
      c->SetObject(DbLoopSetClipData::kAttrSubRecording, Open(clip).get());
      o->AddObject(DbLoopSetData::kAttrState, c.get());
    });
    return DbObjId{fsid, -1};
  }
  // Reads bit 0 of the stored object's bits, the same bit the registry sets on a value it deletes.
  static bool Unusable(DbObjId id) {
    bool bit = false;
    EXPECT_EQ(Stored(id, [&](DbObject* o) { bit = o->GetBit(kDbAttrBits, 0); }), 0);
    return bit;
  }
};

TEST_F(StateTest, BroadcastStateIsMadeAtItsPathAndItsStatusRangeIsOneToFive) {
  EXPECT_EQ(FAvalancheStatusInRange(P()), 0);  // made with LastStatus 0
  // The question above has already made the state object, so its id can be compared with what
  // stands at the path.
  DbObjId id = DbGetAvalancheStateRef();
  EXPECT_EQ(Named("/State/Avalanche"), id.idFile);
  // The two ends of the range, 1 and 5, and values just past it. The 0 it is made with, tested
  // above, is outside too.
  for (auto [status, inRange] : {std::pair{1, 1}, {5, 1}, {6, 0}, {-1, 0}}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(SetAvalancheStatus(status, nullptr), 0);
    EXPECT_EQ(FAvalancheStatusInRange(P()), inRange);
  }
  ZelTime t;
  // The time is stored as two numbers, the day and the seconds within that day, and both are
  // checked.
  t.FromDaySeconds(12000, 3600);
  EXPECT_EQ(SetLastAttemptedDownloadTime(t, P()), 0);
  EXPECT_EQ(Ints(id, DbAvalancheStateData::kAttrLastAttemptedDownloadDate), std::vector<int32_t>{12000});
  EXPECT_EQ(Ints(id, DbAvalancheStateData::kAttrLastAttemptedDownloadTime), std::vector<int32_t>{3600});
}

TEST_F(StateTest, IceboxesComeInNameOrderUpToTheCount) {
  // Named "I<fsid>": the names sort as text.
  std::vector<std::string> names;
  // Three are made and only two asked for, so the limit and the order are both put to the test.
  for (int i = 0; i < 3; i++) {
    DbObjId id{};
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbAvalancheIcebox> h;
                if (ZelStatus s = DbAvalancheIcebox::New(&h)) return s;
                h->SetActive(1);
                id = h->GetObjectId();
                return kZelOk;
              }),
              0);
    names.push_back(std::to_string(id.idFile));
  }
  // The sort is on text, not on numbers: an fsid of 100 comes before 99, as "I100" does before
  // "I99".
  std::sort(names.begin(), names.end());
  ZelCoreArray boxes(pool, 0);
  ASSERT_EQ(GetAvalancheIceboxes(P(), &boxes, 2), 0);
  ASSERT_EQ(boxes.Count(), 2);
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(std::to_string(static_cast<DbAvalancheIcebox*>(boxes.Get(i).get())->GetObjectId().idFile), names[i]);
}

TEST_F(StateTest, UpdateHistoryIsMadeByItsSetterOnly) {
  // A start value other than null shows that the getter writes the null id when there is no
  // history.
  DbObjId id{1, 1};
  EXPECT_TRUE(GetUpdateHistoryRef(&id, P()) == DbNullObjId);
  ref<DbUpdateHistory> h;
  EXPECT_EQ(GetUpdateHistory(P(), &h), static_cast<ZelStatus>(errDbNotFound));
  // Any value other than 0 is meant as yes here: the 7 is stored as 1.
  EXPECT_EQ(SetWasUpgradedFrom1_3(P(), 7), 0);
  EXPECT_EQ(GetUpdateHistoryRef(&id, P()).idFile, Named("/State/UpdateHistory"));
  EXPECT_EQ(Ints(id, DbUpdateHistoryData::kAttrWasUpgradedFrom1_3), std::vector<int32_t>{1});
}

TEST_F(StateTest, GuideChannelListAndItsFlags) {
  EXPECT_EQ(GetGuideChannelListFlags(P()), 2u);  // no digital tuner here
  // The stored numbers 1, 2 and 3 answer with the flags 4, 1 and 2. In the rows bit 4 wins over
  // bit 1 (5 is stored as 1), bit 1 wins over bit 2 (3 is stored as 2), and with neither, as for 0
  // or 8, the result is 3.
  struct Case {
    uint32_t flags;
    int32_t stored;
    uint32_t answer;
  } cases[] = {{5, 1, 4}, {3, 2, 1}, {2, 3, 2}, {0, 3, 2}, {8, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SetGuideChannelListFromFlags(P(), c.flags);
    int32_t v = -1;
    EXPECT_EQ(GetGuideChannelListNoRetry(P(), &v), 0);
    EXPECT_EQ(v, c.stored);
    EXPECT_EQ(GetGuideChannelListFlags(P()), c.answer);
  }
  // The setter takes 9 without an error, and the flags read back are 4, as for list 1.
  EXPECT_EQ(SetGuideChannelList(P(), 9), 0);
  EXPECT_EQ(GetGuideChannelListFlags(P()), 4u);

  int32_t flag = -1;
  // The 3 comes back as 1: the state is kept as a flag.
  EXPECT_EQ(SetStandbyModeActive(P(), 3), 0);
  EXPECT_EQ(FStandbyModeActive(P(), &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(SetNowShowingSortOrder(P(), 2), 0);
  EXPECT_EQ(GetNowShowingSortOrder(P()), 2);
  EXPECT_EQ(SetGuideStyle(P(), 1), 0);
  EXPECT_EQ(GetGuideStyle(P(), &flag), 0);
  EXPECT_EQ(flag, 1);
}

TEST_F(StateTest, ChannelQuestionsAndTheLastChannel) {
  DbObjId stations[3];
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              // The list made "/Setup" already.
              if (ZelStatus s = DbSetup::FetchByPath("/Setup", &setup)) return s;
              if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
              // The list is reached by way of the Setup: the source has to be added to it, and
              // each channel to the source, before they can be counted below.
              setup->AddSource(source.get());
              for (int i = 0; i < 3; i++) {
                ref<DbStation> station;
                std::string name = "S" + std::to_string(i);
                if (ZelStatus s = DbStation::New(Text(name).get(), Text("n").get(), &station)) return s;
                ref<DbChannel> channel;
                // The channels get the numbers 2, 4 and 6, with gaps between them for the look-up
                // of 5 further down.
                if (ZelStatus s = DbChannel::New(setup.get(), 2 + 2 * i, station.get(), &channel)) return s;
                source->AddChannel(channel.get());
                stations[i] = station->GetObjectId();
              }
              return kZelOk;
            }),
            0);
  EXPECT_EQ(GetChannelListCount(P()), 3);
  EXPECT_EQ(GetChannelListSourceCount(P()), 1);
  uint32_t high = 0;
  GetHighestChannelNumber(&high, P());
  EXPECT_EQ(high, 6u);
  EXPECT_EQ(FAnyFavoriteChannel(P()), 0);

  ref<DbChannelListItem> four, next;
  ASSERT_EQ(GetChannelByNumber(P(), 4, -1, &four), 0);
  GetNextChannel(&next, P(), four.get(), kDbChanInGuide);
  EXPECT_EQ(next->GetNumber(), 6u);
  GetNextChannel(&next, P(), next.get(), kDbChanInGuide);  // none after the last: the same
  EXPECT_EQ(next->GetNumber(), 6u);
  // Find and Get differ at the end of the list: Find gives null where Get hands back the item it
  // started from.
  FindNextChannel(&next, P(), next.get(), kDbChanInGuide);
  EXPECT_FALSE(next);
  // With no item to start from, Find gives null as well.
  FindPrevChannel(&next, P(), nullptr, kDbChanInGuide);
  EXPECT_FALSE(next);
  GetPrevChannel(&next, P(), four.get(), kDbChanInGuide);
  EXPECT_EQ(next->GetNumber(), 2u);
  ASSERT_EQ(GetChannelForStation(P(), stations[2], &next), 0);
  EXPECT_EQ(next->GetNumber(), 6u);
  EXPECT_EQ(FInGuideForStation(P(), stations[0]), 1);
  // Only an exact number is found; 5 does not fall back to its neighbour 4 or 6.
  EXPECT_EQ(GetChannelByNumber(P(), 5, -1, &next), static_cast<ZelStatus>(errDbNotFound));
  ref<DbChannel> none;
  EXPECT_EQ(InJob([&] { return GetChannelForShowingNoRetry(P(), nullptr, &none); }),
            static_cast<ZelStatus>(errDbNotFound));

  int32_t number = -1, source = -1;
  // Nothing has been tuned yet, and this is an error, not a default channel. After SetLastChannel
  // the answer is the number and the index of its source.
  EXPECT_EQ(InJob([&] { return GetLastChannelNumber(&number, &source); }), static_cast<ZelStatus>(errDbNotFound));
  ASSERT_EQ(SetLastChannel(P(), four.get()), 0);
  EXPECT_EQ(InJob([&] { return GetLastChannelNumber(&number, &source); }), 0);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(source, 0);
}

TEST_F(StateTest, ResourcesThatCannotPlayAreMarked) {
  // A clip without a recording has no parts, so whatever depends on it cannot play.
  DbObjId empty = Clip();
  DbObjId id{};
  DbObjId badEnter = Background("BadEnter", &empty, nullptr);
  DbObjId neither = Background("Neither", nullptr, nullptr);
  // A name with no object behind it gets the same status as a broken background, so the status
  // does not tell the two apart.
  for (const char* name : {"BadEnter", "Neither", "Missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ValidateAudioBackground(P(), name, &id), static_cast<ZelStatus>(errDbCorruptObject));
  }
  EXPECT_EQ(CheckSubRecordingHasParts(P(), empty), static_cast<ZelStatus>(errDbCorruptObject));

  DbObjId expiring = LoopSet("Expiring", empty, 100);
  // The two loop sets share the same unplayable clip and differ only in the expiration.
  DbObjId kept = LoopSet("Kept", empty, 0);
  EXPECT_EQ(ValidateLoopSet(P(), "Kept", &id), static_cast<ZelStatus>(errDbCorruptObject));

  // One pass covers backgrounds and loop sets. "Kept" was refused by ValidateLoopSet above and is
  // still left unmarked.
  EXPECT_EQ(MarkUnusableResources(P()), 0);
  EXPECT_TRUE(Unusable(badEnter));
  EXPECT_TRUE(Unusable(neither));
  EXPECT_TRUE(Unusable(expiring));
  EXPECT_FALSE(Unusable(kept));  // no expiration: never marked
}

}  // namespace
