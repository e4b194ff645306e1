// The tag manager over a real database and resource file: the nearest
// preview tag of a key within the tag window, the LinkTag made of it, and
// the tags of a finished recording stored with it and found there again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/schema/dbauxinfo.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/tests/resourcefixture.h"
#include "media/clips/mediaglobals.h"
#include "media/tags/gxtags.h"
#include "media/tags/tvtagmanager.h"
#include "platform/diskio.h"

namespace {

// Checks which preview the tag manager picks for a key and a time, first from the list it holds in
// memory, then from what SaveTags stored with the recording. SetUp builds the database cache, the
// window resource, the media globals and the manager, then one recording under which Add files its
// tags by default. Preview puts a name in the first text, which comes back as the link's
// identifier, so Name turns a lookup's answer into a string to compare, with "none" for a null
// link.
struct TagManagerTest : rmtest::ResourceVolume {
  ref<TvTagManager> tags;
  ref<DbCacheManager> cacheM;
  DbObjId recording = DbNullObjId;
  // SetUp reads this, so a derived fixture has to change it in its constructor; a change in the
  // test body would come too late.
  const char* windowM = "1500";

  void SetUp() override {
    ResourceVolume::SetUp();
    // The database globals hang on the thread group the main thread made.
    DbCacheManager::Create(pool, 0, 0, 0, &cacheM);
    ASSERT_TRUE(cacheM);
    Window(windowM);
    ASSERT_EQ(CreateMediaGlobals(), 0);
    ASSERT_EQ(CreateTagManager(pool), 0);
    GetTagManager(&tags);
    ASSERT_TRUE(tags);
    recording = Recording();
  }
  void TearDown() override {
    // Any faults a test left armed are lifted first, so that the disk work of the teardown does
    // not run into them. The references are dropped before the globals and the volume go.
    KeluDiskFaults::Reset();
    tags = nullptr;
    DestroyMediaGlobals();
    cacheM = nullptr;
    ResourceVolume::TearDown();
  }
  // The tag window from the box's resource file.
  void Window(const char* ms) {
    DbObjId group = MakeGroup(0x18, {{0x51, ms}});
    ASSERT_NE(MakeSystem({group}), 0u);
    const RmId ids[] = {kRmTagWindow};
    ASSERT_EQ(CreateResourceManagerStateLight(pool, ids, 1), 0);
    ASSERT_EQ(RmGetInteger(kRmTagWindow), atoi(ms));
  }
  static DbObjId Recording() {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                // The first step that fails ends the job with its status. The recording comes
                // before its showing, which is created inside it, and can be pointed at that
                // showing only afterwards.
                ref<DbProgram> program;
                ref<DbStation> station;
                ref<DbShowing> showing;
                if (ZelStatus s = DbProgramBase::New(Text("News"), &program)) return s;
                if (ZelStatus s = DbStationBase::New(Text("KXYZ"), Text("Channel 9"), &station)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                if (ZelStatus s = DbShowingBase::NewIn(r, 3, 1800, program, station, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // A preview of key (none when key < 0) whose first text names it.
  static ref<GXGlimra3Tag> Preview(int32_t key, const std::string& name) {
    ref<GXGlimra3Tag> tag = new (pool) GXGlimra3Tag();
    if (key >= 0) tag->Key().Set(key);
    tag->FirstText().Set(name.c_str(), 1);
    return tag;
  }
  void Add(ref<GXDataType> tag, uint32_t ms, uint32_t stream = 0xE0, int32_t input = 1, DbObjId r = DbNullObjId) {
    TvTagRecord record{stream, ms, input};
    // An r whose idFile is 0, as in the default, stands for the fixture's recording.
    ASSERT_EQ(tags->AddTag(r.idFile ? r : recording, record, tag), 0);
  }
  static std::string Name(const ref<DbLinkTag>& link) {
    if (!link) return "none";
    ref<ZelString> id;
    link->GetIdentifier(&id);
    return id ? id->Utf8() : "?";
  }
};

TEST_F(TagManagerTest, TheNearestPreviewOfTheKeyWithinTheWindow) {
  struct Tag {
    int32_t key;  // -1: an anchor tag
    uint32_t ms;
  };
  // The window is 1500 ms: 2500 - 1000 = 1500 still counts, 2501 - 1000 = 1501 does not. In the
  // second case keys 5 and 6 both lie 50 ms from 1050; the tie goes to the later tag, key 6, and
  // key 5 is not returned in its place.
  struct Case {
    const char* what;
    std::vector<Tag> tags;
    int32_t key;
    uint32_t at;
    const char* found;
  } cases[] = {
      {"the search stops where the distance grows", {{5, 1000}, {5, 2000}, {5, 3000}}, 5, 2100, "5@2000"},
      {"a preview of another key cancels", {{5, 1000}, {6, 1100}}, 5, 1050, "none"},
      {"at the window's edge", {{5, 1000}}, 5, 2500, "5@1000"},
      {"past the window", {{5, 1000}}, 5, 2501, "none"},
      {"on equal distance the later tag", {{5, 1000}, {5, 3000}}, 5, 2000, "5@3000"},
      {"other tags cancel nothing", {{5, 1000}, {-1, 1010}}, 5, 1020, "5@1000"},
      {"before the window opens", {{5, 100}, {5, 9000}}, 5, 8000, "5@9000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one input and one recording, so without this the tags of earlier cases would
    // compete with those of the next.
    tags->RemoveListForInput(1);
    for (const Tag& t : c.tags) {
      if (t.key < 0) {
        Add(new (pool) GXAnchorTag(), t.ms);
      } else {
        Add(Preview(t.key, std::to_string(t.key) + "@" + std::to_string(t.ms)), t.ms);
      }
    }
    EXPECT_EQ(Name(tags->GetLinkTagForInput(1, c.key, c.at)), c.found);
    EXPECT_EQ(Name(tags->GetLinkTag(recording, c.key, c.at)), c.found);
  }
  EXPECT_EQ(Name(tags->GetLinkTagForInput(2, 5, 9000)), "none");
}

// Without the window resource only a tag at distance 0 counts.
struct NoWindowTest : TagManagerTest {
  NoWindowTest() { windowM = "0"; }
};

TEST_F(NoWindowTest, OnlyATagAtDistanceZeroCounts) {
  Add(Preview(5, "5@9000"), 9000);
  EXPECT_EQ(Name(tags->GetLinkTagForInput(1, 5, 9000)), "5@9000");
  EXPECT_EQ(Name(tags->GetLinkTagForInput(1, 5, 9001)), "none");
}

TEST_F(TagManagerTest, ALinkTagCarriesThePreviewsFields) {
  // Styles 0 to 3 give the icon of the same number; the larger ones tried, 4 and 9, fall back to
  // icon 1.
  for (auto [style, icon] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {9, 1}}) {
    SCOPED_TRACE(style);
    ref<GXGlimra3Tag> tag = Preview(42, "Watch this");
    tag->SecondText().Set("author", 1);
    ASSERT_EQ(tag->SetProgramIdFromText("EP0123450007"), 0);
    tag->SetPosition(300, 200);
    tag->SetStyle(style);
    tag->SetTimeValue(90);
    tag->CodeField().Set(17);
    ref<DbLinkTag> link = MakeLinkTag(pool, tag);
    EXPECT_EQ(Name(link), "Watch this");
    EXPECT_EQ(link->GetGlimraRef(), 42);
    ref<ZelString> text;
    link->GetTmsId(&text);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->Utf8(), "EP0123450007");
    link->GetAuthorId(&text);
    EXPECT_STREQ(text->Utf8(), "author");
    EXPECT_EQ(link->GetLocationX(), 300);
    EXPECT_EQ(link->GetLocationY(), 200);
    EXPECT_EQ(link->GetIconType(), icon);
    EXPECT_EQ(link->GetTimeout(), 90);
    EXPECT_EQ(link->GetAffiliate(), 17);
    EXPECT_FALSE(link->HasEnterTransitionDuration());
  }
  // With nothing set, the texts and the key stay absent from the link, while code and position
  // still come through with a new preview's values, 4095 and -1.
  ref<DbLinkTag> bare = MakeLinkTag(pool, new (pool) GXGlimra3Tag());
  EXPECT_FALSE(bare->HasIdentifier());
  EXPECT_FALSE(bare->HasGlimraRef());
  EXPECT_FALSE(bare->HasTmsId());
  EXPECT_EQ(bare->GetAffiliate(), 4095) << "a new preview's code";
  EXPECT_EQ(bare->GetLocationX(), -1);
  EXPECT_FALSE(bare->HasAuthorId());
}

TEST_F(TagManagerTest, AFinishedRecordingsTagsAreStoredAndFoundInTheDatabase) {
  EXPECT_EQ(tags->SaveTags(recording, ZelTime(500LL * 1000000)), 0) << "no list";
  EXPECT_EQ(Count(recording, DbRecordingBaseData::kAttrAuxInfos), 0);
  Add(Preview(5, "first"), 1000);
  Add(Preview(5, "second"), 4000, 0xE1);
  Add(new (pool) GXAnchorTag(), 4100);
  ASSERT_EQ(tags->SaveTags(recording, ZelTime(500LL * 1000000)), 0);
  // Three tags went in and two are stored: the anchor tag gets no entry.
  ASSERT_EQ(Count(recording, DbRecordingBaseData::kAttrAuxInfos), 2);
  ref<DbRecording> r;
  ASSERT_EQ(Job([&] { return DbRecordingBase::Fetch(recording, &r); }), 0);
  ref<DbAuxInfo> aux;
  ASSERT_EQ(Job([&] { return r->GetAuxInfosObject(1, &aux); }), 0);
  ASSERT_EQ(aux->GetNameCount(), 2);
  ref<ZelString> name;
  aux->GetName(0, &name);
  EXPECT_STREQ(name->Utf8(), "second");
  aux->GetName(1, &name);
  EXPECT_STREQ(name->Utf8(), "GlimraRef/5");
  // The offset is the tag's time less the start given to SaveTags: 4000 ms - 500 ms = 3.5 s, split
  // into 3 s and 500000000 ns.
  EXPECT_EQ(aux->GetOffsetSeconds(), 3);
  EXPECT_EQ(aux->GetOffsetNanos(), 500000000);

  // Played later: the list is gone, the database answers.
  tags->RemoveList(recording);
  EXPECT_FALSE(tags->HasTags(recording));
  // The stored offsets are 500 and 3500 ms. At 1900 the distances are 1400 and 1600, so "first";
  // at 2200 they are 1700 and 1300, so "second". Measured against the list's own times, 1000 and
  // 4000, the nearer tag at 2200 would have been "first", which is why the list must be gone.
  struct Case {
    int32_t key;
    uint32_t at;  // milliseconds from the recording's start
    const char* found;
  } cases[] = {{5, 1000, "first"}, {5, 1900, "first"}, {5, 2200, "second"}, {5, 3200, "second"}, {5, 6000, "none"}, {6, 1000, "none"}};
  for (const Case& c : cases) EXPECT_EQ(Name(tags->GetLinkTag(recording, c.key, c.at)), c.found) << c.at;
  EXPECT_EQ(Name(tags->GetLinkTag(DbObjId{recording.idFile + 999, -1}, 5, 1000)), "none");
}

TEST_F(TagManagerTest, AStreamsTagsGoWithItAndOneFailedSaveIsAnswered) {
  Add(Preview(5, "a"), 1000, 0xE0);
  Add(Preview(5, "b"), 2000, 0xE1);
  Add(Preview(5, "c"), 3000, 0xE0);
  ASSERT_EQ(tags->RemoveStreamTags(recording, 0xE0), 0);
  ZelCoreArray items(pool, kOwnerTagManager);
  ASSERT_EQ(tags->CopyTags(recording, &items), 0);
  // Removal works on the whole list, not just its head: "a" and "c" go, and "b" between them
  // stays.
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(static_cast<TvTagItem*>(items.Get(0).get())->recordM.nStreamIdM, 0xE1u);
  Add(Preview(5, "d"), 4000, 0xE0);

  // The disk fails the first tag's first read (a read-ahead of the node
  // table, whose failure the file system answers by reading the one page,
  // and that read); the second tag is still stored, and the answer is the
  // failure.
  KeluDiskFaults::Reset();
  KeluDiskFaults::FailTransfer(1, 2);
  ZelStatus s = tags->SaveTags(recording, ZelTime());
  KeluDiskFaults::Reset();
  EXPECT_NE(s, 0);
  // Of "b" and "d" one has its entry, so an error from SaveTags does not mean that nothing was
  // stored.
  EXPECT_EQ(Count(recording, DbRecordingBaseData::kAttrAuxInfos), 1);
}

}  // namespace
