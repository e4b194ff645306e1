// Series, series-recording rules, clips and the small settings types
// through real jobs: defaults that stay absent, the series' kept thumbs
// rating, the rule's day mask, read-only resource groups.
#include <gtest/gtest.h>

#include <vector>

#include "db/core/dbstatus.h"
#include "db/schema/dbavconfig.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbscartsettings.h"
#include "db/schema/dbseries.h"
#include "db/schema/tests/guidefixture.h"

namespace schematest {
namespace {

struct SeriesClipsTest : GuideVolume {
  // Copies the ratings out in list order, so one comparison checks the values, their order and any
  // duplicates.
  static std::vector<int32_t> Thumbs(DbSeries* s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < s->GetThumbDataCount(); i++) out.push_back(s->GetThumbData(i));
    return out;
  }
};

// The default of 1 has to be absent from the stored attributes, while the title given to New has
// to be there. Setting 0 differs from the default, so it must show up as a real value.
TEST_F(SeriesClipsTest, ASeriesStoresEpisodicOnlyWhenNotOne) {
  ref<DbSeries> s;
  ASSERT_EQ(Commit([&] { return DbSeriesBase::New(Text("Nature"), &s); }), 0);
  DbObjId id = s->GetObjectRef();
  auto own = StoredOwn(id, DbSeriesBaseData::kTypeCode);
  EXPECT_EQ(own.count(DbSeriesBaseData::kAttrEpisodic), 0u);
  EXPECT_EQ(own.count(DbSeriesBaseData::kAttrTitle), 1u);
  ASSERT_EQ(Change<DbSeries>(id, [](DbSeries* h) { h->SetEpisodic(0); }), 0);
  EXPECT_EQ(StoredOwn(id, DbSeriesBaseData::kTypeCode)[DbSeriesBaseData::kAttrEpisodic], std::vector<int64_t>{0});

  // Removal goes by value and takes out every match: 3, 4, 3 without 3 leaves just 4. The add
  // after the clear shows that the emptied list can be filled again and that nothing of the old
  // content returns.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              s->AddThumbData(3);
              s->AddThumbData(4);
              s->AddThumbData(3);
              s->RemoveThumbData(3);
              EXPECT_EQ(Thumbs(s), std::vector<int32_t>{4});
              s->ClearThumbData();
              s->AddThumbData(2);
              EXPECT_EQ(Thumbs(s), std::vector<int32_t>{2});
              return kZelOk;
            }),
            0);
}

// The guide's copy of a series never carries the thumbs rating.
TEST_F(SeriesClipsTest, AssigningASeriesKeepsItsThumbsWhenTheSourceHasNone) {
  struct Case {
    std::vector<int32_t> own, source, result;
  };
  // A source with ratings replaces the target's list rather than adding to it: {7, 9} assigned
  // from {5} gives {5}, not {7, 9, 5}. An empty source leaves the target's list as it was.
  const Case cases[] = {{{7, 9}, {5}, {5}}, {{7, 9}, {}, {7, 9}}, {{}, {}, {}}, {{}, {1}, {1}}};
  for (const Case& c : cases) {
    ref<DbSeries> target, source;
    DbSeriesBase::NewDetached(&target, pool, Text("Old"));
    DbSeriesBase::NewDetached(&source, pool, Text("New"));
    for (int32_t v : c.own) target->AddThumbData(v);
    for (int32_t v : c.source) source->AddThumbData(v);
    source->SetEpisodic(0);
    // Wipes any dirty bits left from building the target, so the check at the end of the loop can
    // only pass through what AssignFrom sets.
    target->Data()->flagsM &= ~kDbCachedDirtyMask;
    target->AssignFrom(source.get());
    EXPECT_EQ(Thumbs(target), c.result);
    // Title and Episodic must come over from the source in each case, including those where the
    // target keeps its own ratings.
    ref<ZelString> title;
    target->GetTitle(&title);
    EXPECT_STREQ(ZelString::Utf8(title), "New");
    EXPECT_EQ(target->GetEpisodic(), 0);
    // Compares with the whole mask, so a single missing bit fails, even when the ratings were
    // kept.
    EXPECT_EQ(target->Data()->flagsM & kDbCachedDirtyMask, kDbCachedDirtyMask);
  }
}

TEST_F(SeriesClipsTest, ARuleKeepsItsDefaultsOutOfTheObject) {
  ref<DbEpisodia> rule;
  ASSERT_EQ(Commit([&] { return DbEpisodiaBase::New(&rule); }), 0);
  EXPECT_EQ(rule->GetKeepTime(), 172800);
  EXPECT_EQ(rule->GetPriority(), 5000);
  EXPECT_EQ(rule->GetRecordQuality(), 100);
  EXPECT_EQ(rule->GetType(), 1);
  EXPECT_FALSE(rule->HasCaptureRequestName() || rule->HasSeries() || rule->HasStation());
  DbObjId id = rule->GetObjectRef();
  // The getters above answered their defaults although nothing is stored, so those values come
  // from the handle's code and not from the object.
  EXPECT_TRUE(StoredOwn(id, DbEpisodiaBaseData::kTypeCode).empty());

  ASSERT_EQ(Change<DbEpisodia>(id,
                               [&](DbEpisodia* r) {
                                 // Zero is not "unset" here: the default is 5000, so 0 has to be
                                 // written.
                                 r->SetPriority(0);
                                 r->SetCaptureRequestName(Text("Req"));
                               }),
            0);
  auto own = StoredOwn(id, DbEpisodiaBaseData::kTypeCode);
  EXPECT_EQ(own[DbEpisodiaBaseData::kAttrPriority], std::vector<int64_t>{0});
  EXPECT_EQ(own.count(DbEpisodiaBaseData::kAttrCaptureRequestName), 1u);
  ASSERT_EQ(Change<DbEpisodia>(id, [](DbEpisodia* r) { r->ClearCaptureRequestName(); }), 0);
  EXPECT_EQ(StoredOwn(id, DbEpisodiaBaseData::kTypeCode).count(DbEpisodiaBaseData::kAttrCaptureRequestName), 0u);

  struct Case {
    std::vector<int32_t> days;
    int32_t mask;
  };
  // Day d sets bit d: days 0 and 6 give 1 + 64 = 0x41. A repeated day counts once, so 3 and 3 give
  // 8 and not 16. Days outside 0 to 6 are ignored, so 1, 7 and -1 leave just 2.
  const Case cases[] = {{{0, 6}, 0x41}, {{3, 3}, 8}, {{}, 0}, {{1, 7, -1}, 2}};
  for (const Case& c : cases) {
    ref<DbEpisodia> r;
    DbEpisodiaBase::NewDetached(&r, pool);
    for (int32_t d : c.days) r->AddDayOfWeekLocal(d);
    EXPECT_EQ(r->GetDayOfWeekMask(), c.mask);
  }
}

TEST_F(SeriesClipsTest, AClipStoresOnlyWhatDiffersFromZero) {
  ref<DbClip> clip;
  ASSERT_EQ(Commit([&] { return DbClipBase::New(1, &clip); }), 0);
  DbObjId id = clip->GetObjectRef();
  // The whole map is compared, so any further attribute written for a new clip would fail the
  // test.
  std::map<DbAttrId, std::vector<int64_t>> justAuthorized = {{DbClipBaseData::kAttrAuthorized, {1}}};
  EXPECT_EQ(StoredOwn(id, DbClipBaseData::kTypeCode), justAuthorized);
  ASSERT_EQ(Change<DbClip>(id,
                           [&](DbClip* c) {
                             c->SetNumber(5);
                             c->SetEndAnchorNumber(3);
                             c->AddClipName(Text("intro"));
                           }),
            0);
  ASSERT_EQ(Change<DbClip>(id,
                           [&](DbClip* c) {
                             // Going back to zero must remove the 5 stored by the previous change,
                             // not merely skip the write.
                             c->SetNumber(0);
                             // Clearing drops the attribute from the object but not the number the
                             // handle answers: the getter still says 3 here, while the stored
                             // count below is 0.
                             c->ClearEndAnchorNumber();
                             EXPECT_EQ(c->GetEndAnchorNumber(), 3);
                             c->RemoveClipName(Text("intro"));  // an equal text, another string
                           }),
            0);
  auto own = StoredOwn(id, DbClipBaseData::kTypeCode);
  EXPECT_EQ(own.count(DbClipBaseData::kAttrNumber), 0u);
  EXPECT_EQ(own.count(DbClipBaseData::kAttrEndAnchorNumber), 0u);
  // The name is still there, because removing an equal text held in another string takes nothing
  // out. The ratings of a series, by contrast, are matched by value.
  EXPECT_EQ(own[DbClipBaseData::kAttrClipName].size(), 1u);
}

TEST_F(SeriesClipsTest, ScartSettingsStoreOnlyWhatDiffersFromTheirDefaults) {
  ref<DbScartSettings> scart;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAvConfig> av;
              if (ZelStatus s = DbAvConfigBase::New(&av)) return s;
              // The settings are created inside the AV config, so the config has to exist first.
              // It is then pointed at them within the same commit.
              if (ZelStatus s = DbScartSettingsBase::NewIn(av, &scart)) return s;
              av->SetScartSettings(scart);
              return kZelOk;
            }),
            0);
  DbObjId id = scart->GetObjectRef();
  EXPECT_TRUE(StoredOwn(id, DbScartSettingsBaseData::kTypeCode).empty());
  EXPECT_EQ(scart->GetAuxInput(), 2);
  EXPECT_EQ(scart->GetTvAudioLevel(), 6);
  ASSERT_EQ(Change<DbScartSettings>(id, [](DbScartSettings* s) { s->SetTvAudioLevel(7); }), 0);
  EXPECT_EQ(StoredOwn(id, DbScartSettingsBaseData::kTypeCode)[DbScartSettingsBaseData::kAttrTvAudioLevel],
            std::vector<int64_t>{7});
  // 6 is the default, so returning to it must erase the stored 7 and leave the object with no
  // attributes of its own.
  ASSERT_EQ(Change<DbScartSettings>(id, [](DbScartSettings* s) { s->SetTvAudioLevel(6); }), 0);
  EXPECT_TRUE(StoredOwn(id, DbScartSettingsBaseData::kTypeCode).empty());
}

TEST_F(SeriesClipsTest, AResourceGroupSavesOnlyItsBits) {
  uint32_t fsid = Make(DbResourceGroupBaseData::kTypeCode, [](DbObject* o) { o->SetInt(DbResourceGroupBaseData::kAttrId, 12); });
  DbObjId id{fsid, -1};
  // Snapshot of the values before the change, the baseline for the comparison at the end.
  auto before = Values(id);
  ASSERT_EQ(Change<DbResourceGroup>(id,
                                    [](DbResourceGroup* g) {
                                      EXPECT_FALSE(g->HasName());
                                      EXPECT_EQ(g->GetId(), 12);
                                      g->SetBitsFlag1(1);
                                    }),
            0);
  auto after = Values(id);
  // Flag 1 is bit 1, so setting it alone gives 1 << 1 = 2.
  EXPECT_EQ(after[kDbAttrBits], std::vector<int64_t>{2});
  // The bits and the version may differ after a save, so both are dropped from both maps. Erasing
  // a key that a map lacks does nothing. All that remains, the id included, must be unchanged.
  after.erase(kDbAttrBits);
  before.erase(kDbAttrBits);
  after.erase(kDbAttrVersion);
  before.erase(kDbAttrVersion);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace schematest
