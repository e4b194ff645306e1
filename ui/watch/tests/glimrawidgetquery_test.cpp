// The preview tag widget with its real look-up: the query runs on the object
// cache's task manager over a guide on a disk image, its events come back
// through the context manager, the screen and its widget manager, and the
// widget reads each result in the order the events were posted.
#include "ui/watch/glimrawidget.h"

#include <vector>

#include "db/core/dbtmskey.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbshowing.h"
#include "input/tvkeycode.h"
#include "platform/clock.h"
#include "testing/kelutest.h"
#include "ui/framework/uitime.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/previewquery.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/tests/guidebox.h"
#include "ui/watch/tests/quietglimra.h"
#include "ui/watch/watchvideobase.h"

namespace {

using namespace guidebox;

class ProbeGlimra : public QuietGlimra {
 public:
  using QuietGlimra::QuietGlimra;
  std::vector<int32_t> events, tasks;
  std::vector<ref<ZelTask>> started;
  ref<ZelCore> reference;

 protected:
  // The real look-up, kept so the test can watch it.
  ref<ZelTask> StartPreviewQuery(const PreviewTag& tag, int32_t kind, ZelCore* object) override {
    ref<ZelTask> query = GlimraWidget::StartPreviewQuery(tag, kind, object);
    started.push_back(query);
    return query;
  }
  int32_t FindPreviewRef(int32_t, ref<ZelCore>* out, int32_t* x, int32_t* y, int32_t* style, uint64_t*) override {
    if (!reference) return -1;
    *out = reference;
    *x = *y = -1;
    *style = 1;
    return 1;
  }
  void PostPreviewEvent(int32_t subCode) override { events.push_back(subCode); }
};

void RecordTask(int32_t task, intptr_t argument) { reinterpret_cast<ProbeGlimra*>(argument)->tasks.push_back(task); }

class ProbeWatch : public WatchVideoBaseContext {
 public:
  explicit ProbeWatch(const ContextRow* row) : WatchVideoBaseContext(row) {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeWatch(row);
  return 0;
}

PreviewTag Tag(uint32_t id, uint16_t kind = PreviewQuery::kAnyService) {
  PreviewTag t{};
  t.id = id;
  t.x = 100;
  t.y = 100;
  t.duration = 300;
  t.kind = kind;
  t.letters[0] = 'E';
  t.letters[1] = 'P';
  t.show = 1;
  return t;
}

constexpr uint32_t kOnChannel11 = 4200;  // station 1's program at 5:00
constexpr uint32_t kOnChannel12 = 4300;  // station 2's (not in the guide) at 5:00
constexpr uint32_t kUnknown = 9999;

struct GlimraQueryTest : GuideBox {
  static constexpr int32_t kContext = 6;
  ref<ContextManager> contexts;
  ProbeWatch* watch = nullptr;
  ref<ProbeGlimra> tag;

  void SetUp() override {
    GuideBox::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    auto key = [](uint32_t number, const DbObjId& program) {
      DbTmsKey k;
      k.Init('E', 'P', 0, number, 0, program.idFile);
      return Bytes(k.Bytes(), k.Bytes() + 16);
    };
    Build("Tms", 16, DbCompareKey16, {key(kOnChannel11, programs[1][5]), key(kOnChannel12, programs[2][5])});
    std::vector<Bytes> entries = {ProgramEntry(programs[1][5], 5 * kHour, 1),
                                  ProgramEntry(programs[2][5], 5 * kHour, 2)};
    if (programs[2][5].idFile < programs[1][5].idFile) std::swap(entries[0], entries[1]);
    Build("Program", 8, DbCompareKey8, entries);
    // The readers open the indexes when the cache is made.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCachePollTask | kDbCacheIndexReaders | kDbCacheChannelList, 0, 1, &manager);
    // An hour into the guide's day: the 5:00 showings are upcoming.
    ASSERT_TRUE(KeluClockSetWall(At(kHour).Value()));

    contexts = new (pool) ContextManager(control.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    ContextStatus* status = contexts->GetStatus(kContext);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(kContext, 0, nullptr);
    ASSERT_EQ(contexts->GetCurrentContextId(), kContext);
    watch = static_cast<ProbeWatch*>(status->screenM.get());
    ASSERT_NE(watch->GetWidgetManager(), nullptr);
    tag = new (pool) ProbeGlimra(watch->GetMainRegion());
    tag->SetTaskCallback(RecordTask, reinterpret_cast<intptr_t>(tag.get()));
    watch->GetWidgetManager()->AddWidget(tag.get());
  }
  void TearDown() override {
    // Every look-up has ended before the cache goes.
    if (tag) {
      for (const ref<ZelTask>& q : tag->started) EXPECT_TRUE(Released(q.get()));
      // A query holds the context manager, which holds the screen.
      tag->started.clear();
    }
    tag = nullptr;
    watch = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetContextManager(nullptr);
    contexts = nullptr;
    RemoveVismoraGlobals();
    GuideBox::TearDown();
  }

  // Handles the context manager's events until done holds.
  bool Pump(const std::function<bool()>& done) {
    return kelutest::Eventually([&] {
      while (contexts->PollEventNow() != NOEVENT) {
      }
      return done();
    });
  }
  // Handles one event at a time until done holds.
  bool PumpEach(const std::function<bool()>& done) {
    return kelutest::Eventually([&] {
      contexts->PollEventNow();
      return done();
    });
  }
  static PreviewQuery* Query(ZelTask* q) { return static_cast<PreviewQuery*>(q); }
  static PreviewQuery* Query(const ref<ZelTask>& q) { return Query(q.get()); }
  // The finished look-up let go by the widget and the task manager: only the
  // test's reference (in started) is left, and its last event was handled.
  bool Released(ZelTask* q) {
    return Pump([&] { return q->RefCount() == 1; });
  }
};

TEST_F(GlimraQueryTest, AProgramWithAnUpcomingShowingOnTheLineupShowsThePictureAndSelectRecordsIt) {
  tag->OnStreamTag(Tag(kOnChannel11));
  ASSERT_EQ(tag->started.size(), 1u);
  ASSERT_TRUE(tag->started[0]);
  EXPECT_EQ(tag->GetState(), kGlimraQuerying);
  ASSERT_TRUE(Pump([&] { return Query(tag->started[0])->GetState() == PreviewQuery::kFinished; }));
  ASSERT_TRUE(Released(tag->started[0].get()));

  EXPECT_EQ(tag->GetState(), kGlimraShown);
  EXPECT_TRUE(tag->GetWantShown());
  EXPECT_EQ(tag->events, std::vector<int32_t>{0});
  ASSERT_TRUE(tag->GetChannel());
  EXPECT_EQ(static_cast<int32_t>(tag->GetChannel()->GetNumber()), 11);
  ASSERT_TRUE(tag->GetShowingToRecord());
  EXPECT_EQ(tag->GetShowingToRecord()->GetObjectRef(), showings[1][5]);

  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(tag->tasks, std::vector<int32_t>{GLIMRA_RECORD_TASK});
  EXPECT_EQ(tag->events, (std::vector<int32_t>{0, 1}));
}

TEST_F(GlimraQueryTest, AProgramThatResolvesToNothingEndsIdle) {
  struct Case {
    const char* name;
    uint32_t id;
    uint16_t service;
    std::vector<int32_t> events;
  } cases[] = {
      // An upcoming showing, but not on the wanted service: a program result
      // that found nothing.
      {"no showing on the wanted service", kOnChannel11, 30, {2}},
      // Nothing upcoming in the lineup, or no program with the key: the
      // look-up just finishes.
      {"only on a station outside the guide", kOnChannel12, PreviewQuery::kAnyService, {}},
      {"unknown program", kUnknown, PreviewQuery::kAnyService, {}},
      // A clip tag is a showcase look-up; no showcase has the number.
      {"clip without its showcase", kOnChannel11, PreviewQuery::kShowcaseService, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tag->events.clear();
    tag->OnStreamTag(Tag(c.id, c.service));
    ZelTask* q = tag->started.back().get();
    ASSERT_TRUE(q);
    ASSERT_TRUE(Pump([&] { return Query(q)->GetState() == PreviewQuery::kFinished; }));
    ASSERT_TRUE(Released(q));
    EXPECT_EQ(Query(q)->GetShowcasePath() != nullptr, c.service == PreviewQuery::kShowcaseService);
    EXPECT_EQ(tag->GetState(), kGlimraIdle);
    EXPECT_FALSE(tag->GetWantShown());
    EXPECT_FALSE(tag->HasShowingToRecord());
    EXPECT_EQ(tag->events, c.events);
    tag->HandleRemoteKeyEvent(TVKEY_SELECT);
    EXPECT_TRUE(tag->tasks.empty());
  }
}

TEST_F(GlimraQueryTest, AResetStopsTheLookUpAndItsLateResultsAreIgnored) {
  tag->OnStreamTag(Tag(kOnChannel11));
  ZelTask* first = tag->started.at(0).get();
  // The first result shows the picture; the showing's details and the end
  // are still to come when the screen leaves.
  ASSERT_TRUE(PumpEach([&] { return tag->GetState() == kGlimraShown; }));
  EXPECT_FALSE(tag->HasShowingToRecord());
  tag->Reset(0);
  EXPECT_EQ(Query(first)->fCancelledM, 1);
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  ASSERT_TRUE(Released(first));
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_FALSE(tag->HasShowingToRecord());
  EXPECT_FALSE(tag->GetChannel());
  EXPECT_EQ(tag->events, (std::vector<int32_t>{0, 8}));  // shown, hidden; nothing after

  // A new tag's look-up is not confused with the old one's.
  tag->OnStreamTag(Tag(kOnChannel11));
  ZelTask* second = tag->started.at(1).get();
  EXPECT_NE(second->nSerialM, first->nSerialM);
  ASSERT_TRUE(Pump([&] { return Query(second)->GetState() == PreviewQuery::kFinished; }));
  ASSERT_TRUE(Released(second));
  EXPECT_EQ(tag->GetState(), kGlimraShown);
  EXPECT_TRUE(tag->HasShowingToRecord());
}

TEST_F(GlimraQueryTest, AReferenceWhoseLinkNamesAnObjectOffersTheShowcase) {
  ref<DbLinkTag> link;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbLinkTag::New(&link)) return s;
              link->SetIdentifier(Text("/Server/55").get());
              return kZelOk;
            }),
            0);
  ASSERT_EQ(Tx([&]() -> ZelStatus { return NmPath::LinkMakingDirectories(pool, "/Server/55", programs[0][3].idFile); }),
            0);
  tag->reference = link.get();
  PreviewTag t = Tag(kUnknown);
  t.ref1 = 40;
  t.ref2 = 40;
  tag->OnStreamTag(t);
  EXPECT_EQ(tag->GetAction(), GLIMRA_JUMP_TO_SHOWCASE_TASK);
  ZelTask* q = tag->started.at(0).get();
  ASSERT_TRUE(q);
  ASSERT_TRUE(Pump([&] { return Query(q)->GetState() == PreviewQuery::kFinished; }));
  ASSERT_TRUE(Released(q));
  EXPECT_EQ(tag->GetState(), kGlimraShown);
  EXPECT_EQ(tag->GetShowcaseShowing().idFile, programs[0][3].idFile);
  EXPECT_EQ(tag->events, std::vector<int32_t>{19});
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(tag->tasks, std::vector<int32_t>{GLIMRA_JUMP_TO_SHOWCASE_TASK});

  // A reference object that is no link starts nothing.
  tag->reference = new (pool) ZelString("not a link");
  tag->OnStreamTag(t);
  ASSERT_EQ(tag->started.size(), 2u);
  EXPECT_FALSE(tag->started[1]);
  EXPECT_EQ(tag->GetState(), kGlimraQuerying);
  tag->started.pop_back();
}

}  // namespace
