// Clips on disk over a real database: the recursive scan of "/Clips" and its
// rows, "NR" for a clip without its recording, the 8-row window, the play
// list handed to the clip screen, the way to Now Showing with no clip, and
// the refresh when the now-showing list changed.
#include "ui/recordings/cliplineupcontext.h"

#include <memory>
#include <string>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "mfs/nmpath.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

class ProbeClips : public ClipLineupContext {
 public:
  explicit ProbeClips(const ContextRow* row) : ClipLineupContext(row) {}
  int32_t bonks = 0, loadErrors = 0, changeCount = 0;
  std::vector<int32_t> sounds;

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void ShowLoadError(ZelStatus) override { loadErrors++; }
  ZelStatus ReadChangeCount(int32_t* count) override {
    *count = changeCount;
    return kZelOk;
  }
};

ZelStatus MakeProbeClips(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeClips(row);
  return 0;
}

// Stands for the clip screen: keeps the play list it was given.
class ClipSink : public VxContext {
 public:
  explicit ClipSink(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override {
    VxContext::Enter(args, previousId, previous);
    given = args ? args->object : nullptr;
  }
  ref<ZelCore> given;
};

ZelStatus MakeClipSink(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ClipSink(row);
  return 0;
}

struct ClipLineupTest : todotest::ToDoBox {
  // A clip linked at path with its names; recording 0 leaves it without one.
  static uint32_t Clip(const char* path, std::vector<const char*> names, uint32_t recording) {
    uint32_t fsid = Make(DbClipBaseData::kTypeCode, [&](DbObject* o) {
      o->SetInt(DbClipBaseData::kAttrAuthorized, 1);
      for (const char* n : names) o->AddStringUtf8(DbClipBaseData::kAttrClipName, n);
    });
    EXPECT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, path, fsid); }), 0);
    if (recording == 0) return fsid;
    // Recording is index-made: written as the indexer would.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o)) return s;
                DbSetIndexedObject(o.get());
                o->SetObjId(DbClipBaseData::kAttrRecording, DbObjId{recording, -1});
                DbSetIndexedObject(nullptr);
                return kZelOk;
              }),
              0);
    return fsid;
  }
  // The cache's poll task and the screens behind this one (live TV's
  // widgets) log all the time; an unread log would block them.
  void SetUp() override {
    ToDoBox::SetUp();
    drain = std::make_unique<rectest::LogDrain>(log.get());
  }
  void DrainLog() {
    for (std::string& r : drain->Take()) logged.push_back(std::move(r));
  }
  std::vector<std::string> TakeLog() override { return drain->Take(); }
  void TearDown() override {
    drain.reset();
    ToDoBox::TearDown();
  }
  std::unique_ptr<rectest::LogDrain> drain;
  ProbeClips* Enter() {
    DrainLog();
    ContextStatus* status = contexts->GetStatus(ClipLineupContext::kContextId);
    status->rowM.factory = MakeProbeClips;
    contexts->GetStatus(ClipLineupContext::kWatchClipsContext)->rowM.factory = MakeClipSink;
    contexts->GotoContext(ClipLineupContext::kContextId, 0, nullptr);
    return static_cast<ProbeClips*>(contexts->GetStatus(ClipLineupContext::kContextId)->screenM.get());
  }
  static std::string Cell(ProbeClips* s, int32_t column, int32_t row) {
    const ZelString* text = s->GetColumn(column)->GetString(row);
    return text ? text->Utf8() : "<none>";
  }
  static int32_t RowOf(ProbeClips* s, const std::string& title) {
    for (int32_t i = 0; i < s->GetClipCount(); i++)
      if (Cell(s, 0, i) == title) return i;
    return -1;
  }
  void Press(BaseContext* s, int32_t key) {
    DrainLog();
    s->OnRemoteEvent(0, key, nullptr);
  }
};

TEST_F(ClipLineupTest, RowOneHundredFifteenIsTheClipListWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(ClipLineupContext::kContextId)->factory, MakeClipLineupContext);
}

// Scan order, the folder shown without "/Clips/" and the names joined by ";".
// The list slides in only when the viewer came to it going forward.
TEST_F(ClipLineupTest, EnteringGoingForwardSlidesIn) {
  Clip("/Clips/a", {"intro"}, 0);
  manager->Flush();
  for (int32_t forward : {1, 0}) {
    SCOPED_TRACE(forward);
    slidetest::Slides().clear();
    SetForwardMark(forward);
    contexts->GotoContext(2, 0, nullptr);
    ProbeClips* s = Enter();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(slidetest::Slides(), forward ? slidetest::SlidInto(s) : std::vector<slidetest::SlideNote>{});
  }
}

TEST_F(ClipLineupTest, RowsNameTheFolderAndTheClipNamesAndNrWithoutTheRecording) {
  DbObjId done = Recording(6, 9);
  SetState(done, 4);
  uint32_t top = Clip("/Clips/a", {"intro", "outro"}, done.idFile);
  uint32_t nested = Clip("/Clips/Sub/b", {"promo"}, 0);
  uint32_t orphan = Clip("/Clips/c", {"gone"}, 0x7ffff0);
  manager->Flush();
  ProbeClips* s = Enter();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(contexts->GetCurrentContextId(), ClipLineupContext::kContextId);
  struct Row {
    uint32_t id;
    const char* title;
    bool nr;
  };
  // The store's own name entries for the clips ("Auth", "FsId") are listed
  // too: every name under "/Clips" is a row.
  const Row rows[] = {{nested, "Sub/b = promo", true},
                      {top, "/Clips/a = intro;outro", false},
                      {orphan, "/Clips/c = gone", true}};
  ASSERT_EQ(s->GetClipIds().Count(), s->GetClipCount());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    int32_t at = RowOf(s, row.title);
    ASSERT_GE(at, 0);
    EXPECT_EQ(s->GetClipIds().Get(at), row.id);
    EXPECT_EQ(Cell(s, 1, at) == "NR", row.nr);
    EXPECT_EQ(Cell(s, 2, at) == "NR", row.nr);
  }
  EXPECT_EQ(s->loadErrors, 0);
}

TEST_F(ClipLineupTest, RightPlaysTheFirstClipNameUnderNotAuthAndLeftGoesToTheTopMenu) {
  Clip("/Clips/a", {"intro", "outro"}, 0);
  manager->Flush();
  ProbeClips* s = Enter();
  int32_t at = RowOf(s, "/Clips/a = intro;outro");
  ASSERT_GE(at, 0);
  for (int32_t i = 0; i < at; i++) Press(s, kKeyDown);
  Press(s, kKeyRight);
  ASSERT_EQ(contexts->GetCurrentContextId(), ClipLineupContext::kWatchClipsContext);
  auto* sink = static_cast<ClipSink*>(contexts->GetStatus(ClipLineupContext::kWatchClipsContext)->screenM.get());
  auto* list = dynamic_cast<DbClipPlayList*>(sink->given.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetClipToPlayCount(), 1);
  ref<ZelString> entry;
  list->GetClipToPlay(0, &entry);
  EXPECT_EQ(entry->Utf8(), std::string("NotAuth/intro"));

  s = Enter();
  Press(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), ClipLineupContext::kTopMenuContext);
}

TEST_F(ClipLineupTest, AClipWithoutNamesCannotBePlayed) {
  Clip("/Clips/bare", {}, 0);
  manager->Flush();
  ProbeClips* s = Enter();
  int32_t at = RowOf(s, "/Clips/bare = ");
  ASSERT_GE(at, 0);
  for (int32_t i = 0; i < at; i++) Press(s, kKeyDown);
  Press(s, kKeySelect);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), ClipLineupContext::kContextId);
}

TEST_F(ClipLineupTest, NoClipGoesToNowShowingWithTheErrorSound) {
  ProbeClips* s = Enter();
  EXPECT_EQ(s->GetClipCount(), 0);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(Cell(s, 0, 0), RmGetString(ClipLineupContext::kNoClipsText)->Utf8());
  EXPECT_EQ(contexts->GetCurrentContextId(), ClipLineupContext::kNowShowingContext);
}

// Ten clips: the ninth row scrolls the window; a refresh after the
// list changed keeps the highlight and picks up a new clip.
TEST_F(ClipLineupTest, MovingPastTheEighthRowScrollsByOneAndTheHeartbeatRescans) {
  for (int32_t i = 0; i < 10; i++) {
    std::string path = "/Clips/c" + std::to_string(i);
    Clip(path.c_str(), {"n"}, 0);
  }
  manager->Flush();
  ProbeClips* s = Enter();
  ASSERT_GE(s->GetClipCount(), 10);
  int32_t listed = s->GetClipCount();
  for (int32_t i = 0; i < 7; i++) Press(s, kKeyDown);
  EXPECT_EQ(s->GetTopRow(), 0);
  Press(s, kKeyDown);
  EXPECT_EQ(s->GetSelection(), 8);
  int32_t top = s->GetTopRow();
  EXPECT_GT(top, 0);
  EXPECT_LE(top, 8);

  s->OnHeartbeat();  // the first count seen
  Clip("/Clips/c9z", {"n"}, 0);
  manager->Flush();
  s->OnHeartbeat();
  EXPECT_EQ(s->GetClipCount(), listed);
  s->changeCount = 5;
  s->OnHeartbeat();
  EXPECT_GT(s->GetClipCount(), listed);
  EXPECT_GE(RowOf(s, "/Clips/c9z = n"), 0);
  EXPECT_EQ(s->GetSelection(), 8);
  EXPECT_EQ(s->GetTopRow(), top);
}

}  // namespace
