// The preview tag's activity records: a program tag and a showcase tag shown
// and selected over a recording's showing, posted along the context
// manager's pipe, and the usage-log lines they become on a real database.
#include "ui/watch/glimrawidget.h"

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "input/tvkeycode.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeltask.h"
#include "ui/framework/activitylog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/uitime.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using namespace guidebox;

// Stands in for the look-up task. Run() does no work; the object exists to carry a serial number,
// and the test delivers the result itself through Answer().
class FakeQuery : public ZelTask {
 public:
  explicit FakeQuery(uint32_t serial) : ZelTask(0, 0) { nSerialM = serial; }
  int32_t Run() override { return 0; }
};

// The real activity records; the look-up, the pictures and the watch
// position under the test's hand.
class ProbeGlimra : public GlimraWidget {
 public:
  using GlimraWidget::GlimraWidget;
  PreviewQueryResult result;
  uint32_t serial = 100;
  ref<ZelCore> reference;
  TagWatch watch;

 protected:
  ref<ZelTask> StartPreviewQuery(const PreviewTag&, int32_t, ZelCore*) override {
    // The increment comes first, so the first query gets 101 and `serial` then holds the number of
    // the latest query. Answer() relies on that to name the query it completes.
    return new (Pool()) FakeQuery(++serial);
  }
  void StopPreviewQuery(ZelTask*) override {}
  ZelStatus ReadPreviewResult(PreviewQueryResult* out) override {
    *out = result;
    return kZelOk;
  }
  // Reports a find whatever the arguments; `reference` stays null unless a test sets it.
  int32_t FindPreviewRef(int32_t, ref<ZelCore>* out, int32_t* x, int32_t* y, int32_t* style, uint64_t*) override {
    *out = reference;
    *x = *y = -1;
    *style = 1;
    return 1;
  }
  TagWatch ReadWatch() override { return watch; }
  // Both size resources read as 40 and any other id as 100, so no resource file is needed.
  int32_t ReadInteger(RmId id) override { return id == kWidthResource || id == kHeightResource ? 40 : 100; }
  void Bonk() override {}
  void ShowBusyIndicator() override {}
  int32_t FPreviewDebug() override { return 0; }
  void ClearPreviewDebug() override {}
};

void NoTask(int32_t, intptr_t) {}

// Every event the context manager sends on.
class Sink : public EvtPipeElem {
 public:
  explicit Sink(EvtPipeControl* control) : EvtPipeElem(control, "sink") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  // Keeps just the events of type 45, in arrival order. The sink subscribes to everything, so
  // other events may sit in `events` and must not disturb the record counts.
  std::vector<EvtEvent> Activity() const {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : events)
      if (e.Type() == 45) out.push_back(e);
    return out;
  }
  std::vector<EvtEvent> events;
};

struct GlimraActivityTest : GuideBox {
  ref<ContextManager> contexts;
  ref<Sink> sink;
  ref<ProbeGlimra> tag;
  ref<DbShowing> showing;
  int32_t start = 0;

  void SetUp() override {
    GuideBox::SetUp();
    contexts = new (pool) ContextManager(control.get());
    sink = new (pool) Sink(control.get());
    // The sink is connected downstream of the context manager, so it sees what that manager passes
    // along.
    control->Connect(contexts.get(), sink.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    tag = new (pool) ProbeGlimra(region.get());
    tag->SetTaskCallback(NoTask, 0);
    ref<DbRecording> recording;
    // The lambda returns the first non-zero status, and the assertion then ends SetUp() before the
    // later steps use a missing recording.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::New(Text("Show").get(), &p)) return s;
                if (ZelStatus s = DbStation::New(Text("CALL").get(), Text("Chan").get(), &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 12030, 0, 9, 6, 1, &recording)) return s;
                ref<DbShowing> made;
                if (ZelStatus s = DbShowingBase::NewIn(recording.get(), 12000, 1800, p, st, 3600, &made)) return s;
                recording->SetShowing(made.get());
                return kZelOk;
              }),
              0);
    // The tag gets a recording fetched by its object reference, not the instance built above, so
    // the showing is reached through stored data.
    ref<DbRecording> stored;
    ASSERT_EQ(Job([&]() { return DbRecording::Fetch(recording->GetObjectRef(), &stored); }), 0);
    tag->SetCachedRecording(stored.get());
    ASSERT_EQ(Job([&]() { return stored->GetShowingObject(&showing); }), 0);
    ZelTime begin;
    showing->GetStartTime(&begin);
    // Whole seconds, from a nanosecond count by integer division. The expected log lines are built
    // on this value.
    start = static_cast<int32_t>(begin.Value() / ZelTime::kNsPerSec);
    // Ninety seconds into the showing: the log lines carry this both as the absolute `start + 90`
    // and as the offset 90.
    tag->watch = TagWatch{kTagWatchLive, start + 90};
  }
  // Also runs when an assertion cut SetUp() short, hence the null checks. The global pointer is
  // cleared before `contexts` is released, and the sink is disconnected while `control` still
  // exists.
  void TearDown() override {
    tag = nullptr;
    showing = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetContextManager(nullptr);
    if (control && sink) control->DisconnectAll(sink.get());
    sink = nullptr;
    contexts = nullptr;
    GuideBox::TearDown();
  }
  // Fills `result` before calling OnQuery(), because ReadPreviewResult() copies from it. Fields
  // not set here, such as `showcaseShowing`, keep what the test gave them.
  void Answer(int32_t kind, int32_t found, int32_t status) {
    tag->result.kind = kind;
    tag->result.found = found;
    tag->result.status = status;
    EXPECT_EQ(tag->OnQuery(2, static_cast<int32_t>(tag->serial)), 1);
  }
  static PreviewTag Tag(uint32_t id) {
    // Value-initialised, so fields not assigned below, `ref1` and `ref2` among them, start at
    // zero.
    PreviewTag t{};
    t.id = id;
    t.x = 100;
    t.y = 100;
    t.duration = 300;
    t.kind = 1;
    t.letters[0] = 'E';
    t.letters[1] = 'P';
    t.sequence = 1;
    t.show = 1;
    t.kindWord = 0x1234;
    return t;
  }
  // The lines the usage log writes for the records, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const EvtEvent& e : sink->Activity())
      out.push_back(e.SubCode() >= 19 ? ShowcaseTagLine(pool, e) : PreviewTagLine(pool, e));
    return out;
  }
};

TEST_F(GlimraActivityTest, AProgramTagShownAndSelectedReachesTheLogWithItsShowing) {
  tag->OnStreamTag(Tag(5));
  Answer(1, 1, 0);
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  std::vector<EvtEvent> records = sink->Activity();
  // Fatal on purpose: the lines below index both records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].SubCode(), 0);
  EXPECT_EQ(records[1].SubCode(), 1);
  std::string key = TvDbUtil::FormatPackedId(tag->GetPackedProgramId());
  // The kind word is logged in decimal, so 0x1234 appears as 4660 at the end of the line.
  std::string rest = "|live|Chan||" + std::to_string(start + 90) + "|90|" + key + "|0|" + std::to_string(0x1234) + "\n";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"glimra3Displayed" + rest, "glimra3Selected" + rest}));
}

TEST_F(GlimraActivityTest, AShowcaseTagCarriesItsShowcaseShowing) {
  // The guide's volume knows no showcase classes: the element's target is
  // not read here (the usage log's own tests read it), its reference is.
  const DbObjId element{4321, 2};
  tag->SetReferenceTags(1);
  tag->reference = new (pool) ZelString("link");
  PreviewTag t = Tag(6);
  t.ref1 = 40;
  t.ref2 = 50;
  tag->OnStreamTag(t);
  // Must be set before Answer(), which delivers the result.
  tag->result.showcaseShowing = element;
  Answer(4, 1, 1);
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  // Unlike a program tag's line, this one ends in an empty field, with no packed id or kind word.
  std::string rest = "|live|Chan||" + std::to_string(start + 90) + "|90||\n";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"SCTagDisplayed" + rest, "SCTagSelected" + rest}));
  // The element's two ids don't show in the lines compared above, so they are checked on the raw
  // events. That comparison also fails if there are no records, so an empty loop can't pass
  // unnoticed.
  for (const EvtEvent& e : sink->Activity()) {
    EXPECT_EQ(e.Word(1), element.idFile);
    EXPECT_EQ(static_cast<int32_t>(e.Word(2)), element.idSubobject);
  }
}

}  // namespace
