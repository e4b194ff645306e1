// Save to VCR over a real recording: the choices with and without a
// bookmark, and the sequence each choice runs (IR keys, the title card's
// ten seconds, the five-count count-down) before the playback screen.
#include "ui/recordings/savetovcrcontext.h"

#include <string>
#include <vector>

#include "db/schema/dbbookmark.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

// Turns the screen's device and timing calls into strings in one list, so a test can compare the
// order of keys, waits, card and digits as a single sequence. Pause returns at once, so ten
// seconds of title card cost no real time.
class ProbeVcr : public SaveToVCRContext {
 public:
  explicit ProbeVcr(const ContextRow* row) : SaveToVCRContext(row) {}
  ref<DbRecording> recording;
  int32_t vcrControl = 1, code = 0, titleCards = 0;
  std::vector<std::string> steps;  // keys, waits and count-down digits in order

 protected:
  // Both outputs are set on each call: without a recording the showing stays null and the database
  // is not read.
  void GetRecording(ref<DbRecording>* r, ref<DbShowing>* showing) override {
    *r = recording;
    *showing = nullptr;
    if (recording) DbRetryJob(Pool(), [&] { return recording->GetShowingObject(showing); });
  }
  int32_t FVcrControl() override { return vcrControl; }
  int32_t VcrIrCode() override { return code; }
  void FireVcrKey(int32_t key) override { steps.push_back("ir" + std::to_string(key)); }
  void Pause(int32_t ticks) override { steps.push_back("wait" + std::to_string(ticks)); }
  void ShowTitleCard() override { steps.push_back("card"); }
  void ShowCountDownStep(int32_t n) override { steps.push_back(std::to_string(n)); }
};

ZelStatus MakeProbeVcr(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeVcr(row);
  return 0;
}

struct SaveToVcrTest : todotest::ToDoBox {
  // Enter, Press and TearDown call this before they act, so logged collects the lines in the order
  // they were written.
  void DrainLog() {
    for (std::string& r : log->Drain(0)) logged.push_back(std::move(r));
  }
  void TearDown() override {
    DrainLog();
    ToDoBox::TearDown();
  }
  // The bookmark is added in a committed job to an object fetched there, and the recording is
  // fetched again afterwards, so the object returned was read after that commit.
  ref<DbRecording> Made(bool bookmark) {
    DbObjId id = Recording(6, 9);
    if (bookmark) {
      EXPECT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbRecording> r;
                  if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                  ref<DbBookmark> mark;
                  if (ZelStatus s = DbBookmark::New(r.get(), 60000, &mark)) return s;
                  r->AddBookmark(mark.get());
                  return kZelOk;
                }),
                0);
    }
    ref<DbRecording> r;
    EXPECT_EQ(DbRetryJob(pool, [&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  ProbeVcr* Enter(bool bookmark) {
    DrainLog();
    ContextStatus* status = contexts->GetStatus(SaveToVCRContext::kContextId);
    status->rowM.factory = MakeProbeVcr;
    // The screen is built here once and reused by later calls, so steps, vcrControl and code keep
    // their values from one entry to the next. The cast below relies on the probe factory having
    // been set before the screen was first built.
    if (!status->screenM) MakeProbeVcr(&status->screenM, pool, &status->rowM);
    auto* s = static_cast<ProbeVcr*>(status->screenM.get());
    // Set before the context switch, so a GetRecording call during entry finds it.
    s->recording = Made(bookmark);
    contexts->GotoContext(SaveToVCRContext::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), SaveToVCRContext::kContextId);
    return s;
  }
  void Press(BaseContext* s, int32_t key) {
    DrainLog();
    s->OnRemoteEvent(0, key, nullptr);
  }
};

TEST_F(SaveToVcrTest, RowEightyOneIsTheSaveScreenWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(SaveToVCRContext::kContextId)->factory, MakeSaveToVCRContext);
}

TEST_F(SaveToVcrTest, EnteringSlidesInOnce) {
  ProbeVcr* s = Enter(true);
  EXPECT_EQ(slidetest::Slides(), slidetest::SlidInto(s));
  Press(s, kKeyDown);
  EXPECT_EQ(slidetest::Slides().size(), 1u);
}

TEST_F(SaveToVcrTest, WithoutABookmarkTwoRowsAndTheSecondGoesBackToNowShowing) {
  ProbeVcr* s = Enter(false);
  ASSERT_EQ(s->GetRowCount(), 2);
  EXPECT_EQ(s->GetChoiceList()->GetString(1)->Utf8(), RmGetString(SaveToVCRContext::kCancelText)->Utf8());
  // With control on and a non-zero code the IR keys could be sent, so the empty step list shows
  // that the second row runs no sequence.
  s->code = 7;
  Press(s, kKeyDown);
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), SaveToVCRContext::kNowShowingContext);
  EXPECT_TRUE(s->steps.empty());
}

// Per choice and VCR set-up: what happens before the playback screen.
TEST_F(SaveToVcrTest, EachChoiceRunsItsSequenceBeforeThePlaybackScreen) {
  struct Case {
    const char* name;
    int32_t downs, control, code;
    std::vector<std::string> steps;
  };
  // Each digit is held for 60 ticks. The title card's ten seconds are 600 ticks, so the five
  // digits take 5 x 60 = 300 ticks, or five seconds.
  const std::vector<std::string> countDown = {"5", "wait60", "4", "wait60", "3", "wait60", "2", "wait60", "1", "wait60"};
  // IR needs both control on and a non-zero code. Missing either, the bookmark choice counts down
  // instead, while the beginning choice just drops the two keys and still shows its card.
  const Case cases[] = {
      {"bookmark with IR", 1, 1, 42, {"ir13", "wait60", "ir22"}},
      {"bookmark without a code", 1, 1, 0, countDown},
      {"bookmark with control off", 1, 0, 42, countDown},
      {"beginning with IR", 0, 1, 42, {"ir13", "wait60", "ir22", "card", "wait600"}},
      {"beginning without IR", 0, 1, 0, {"card", "wait600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeVcr* s = Enter(true);
    ASSERT_EQ(s->GetRowCount(), 3);
    // The same probe serves each case, so the previous case's steps are still in the list.
    s->steps.clear();
    s->vcrControl = c.control;
    s->code = c.code;
    for (int32_t i = 0; i < c.downs; i++) Press(s, kKeyDown);
    Press(s, kKeyRight);
    EXPECT_EQ(s->steps, c.steps);
    EXPECT_EQ(contexts->GetCurrentContextId(), SaveToVCRContext::kPlaybackContext);
    ContextStatus* playback = contexts->GetStatus(SaveToVCRContext::kPlaybackContext);
    ASSERT_NE(playback, nullptr);
  }
}

TEST_F(SaveToVcrTest, LeftGoesBackToNowShowing) {
  ProbeVcr* s = Enter(false);
  Press(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), SaveToVCRContext::kNowShowingContext);
}

}  // namespace
