// The preview tag widget: which tags start a look-up, where the picture
// stands, what SELECT hands the screen, reference tags and their retries,
// and the look-up's answers (only its own).
#include "ui/watch/glimrawidget.h"

#include <cstring>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "input/tvkeycode.h"
#include "runtime/zeltask.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/watch/tests/quietglimra.h"

namespace {

// Feeds hand-made tags, query events and keys straight into the widget and checks the state,
// picture place, posted events and tasks that follow. No look-up really runs: the probe answers
// the widget's hooks itself and hands back an inert task with a fresh serial number. A test sends
// a tag, fills in the probe's result and calls OnQuery with the newest serial, because the widget
// accepts events by that number. The recorded vectors grow through a test, so an expected list
// includes the earlier steps unless the test clears it.
class FakeQuery : public ZelTask {
 public:
  explicit FakeQuery(uint32_t serial) : ZelTask(0, 0) { nSerialM = serial; }
  int32_t Run() override { return 0; }
};

class ProbeGlimra : public QuietGlimra {
 public:
  using QuietGlimra::QuietGlimra;
  std::vector<int32_t> kinds, events, tasks;
  std::vector<ZelTask*> stopped;
  PreviewQueryResult result;
  // serial is the number of the newest query, so the first look-up gets 101. With proxy at 0 the
  // reference hook fails before it counts; with found at 0 it counts a miss.
  int32_t lookups = 0, found = 0, serial = 100, proxy = 1;
  ref<ZelCore> reference;

 protected:
  ref<ZelTask> StartPreviewQuery(const PreviewTag&, int32_t kind, ZelCore*) override {
    kinds.push_back(kind);
    return new (Pool()) FakeQuery(static_cast<uint32_t>(++serial));
  }
  void StopPreviewQuery(ZelTask* query) override { stopped.push_back(query); }
  ZelStatus ReadPreviewResult(PreviewQueryResult* out) override {
    *out = result;
    return kZelOk;
  }
  // Returns -1 without a proxy, 0 for a miss and 1 with an object. A hit's place differs from the
  // 100, 100 in the reference test's tag, which shows whose place the widget took.
  int32_t FindPreviewRef(int32_t, ref<ZelCore>* out, int32_t* x, int32_t* y, int32_t* style, uint64_t*) override {
    if (!proxy) return -1;
    lookups++;
    if (!found) return 0;
    *out = reference;
    *x = 511;
    *y = 0;
    *style = 2;
    return 1;
  }
  void PostPreviewEvent(int32_t subCode) override { events.push_back(subCode); }
};

void RecordTask(int32_t task, intptr_t argument) { reinterpret_cast<ProbeGlimra*>(argument)->tasks.push_back(task); }

// The zeroed record leaves ref1 and ref2 at 0, which names no reference.
PreviewTag Tag(uint32_t id, int16_t x, int16_t y, uint16_t duration, uint16_t kind = 1) {
  PreviewTag t{};
  t.id = id;
  t.x = x;
  t.y = y;
  t.duration = duration;
  t.kind = kind;
  t.letters[0] = 'E';
  t.letters[1] = 'P';
  t.sequence = 1;
  t.show = 1;
  return t;
}

class GlimraTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    tag = new (pool) ProbeGlimra(region.get());
    tag->SetTaskCallback(RecordTask, reinterpret_cast<intptr_t>(tag.get()));
  }
  void TearDown() override {
    // The widget is built on the fixture's pool and region, so it is let go before the fixture's
    // own teardown.
    tag = nullptr;
    UiScreenFixture::TearDown();
  }
  // The look-up's answer to the current query.
  void Answer(int32_t kind, int32_t found, int32_t status = 0) {
    tag->result = PreviewQueryResult{};
    tag->result.kind = kind;
    tag->result.found = found;
    tag->result.status = status;
    // Code 2 makes the widget read the result, so the result has to be filled in first. A return
    // of 1 means the serial matched the current look-up.
    EXPECT_EQ(tag->OnQuery(2, tag->serial), 1);
  }

  ref<ProbeGlimra> tag;
};

TEST_F(GlimraTest, TheTagEventCarriesTheRecordAfterItsFirstWord) {
  PreviewTag t = Tag(0x01020304, 511, 255, 300, 4094);
  t.letters[0] = 'S';
  t.letters[1] = 'H';
  t.clipStyle = 2;
  t.ref1 = 40;
  t.ref2 = 50;
  t.sequence = 7;
  t.kindWord = 0xBEEF;
  EvtEvent event = EvtEvent::Make(44, 1);
  EncodePreviewTag(t, event.Bytes() + 4);
  // Numbers go high byte first: x 511 is 01 FF, duration 300 is 01 2C, kind 4094 is 0F FE. ref2
  // (50) comes before the sequence, while ref1 (40) follows the show flag.
  const uint8_t expect[] = {1, 2, 3, 4, 0x01, 0xFF, 0, 0xFF, 1, 0x2C, 0x0F, 0xFE, 'S', 'H', 2, 50, 7, 1, 40, 0, 0xBE, 0xEF};
  EXPECT_EQ(memcmp(event.Bytes() + 4, expect, sizeof expect), 0);
  tag->OnTag(reinterpret_cast<intptr_t>(&event));
  EXPECT_EQ(tag->GetAction(), GLIMRA_JUMP_TO_CLIP_TASK);
  EXPECT_EQ(tag->GetNormalPicture(), 0x2A001Fu) << "clip style 2 takes set 2";
  event.SetSubCode(2);
  // Without this the state left by the first tag would hide whether the second event was ignored.
  tag->Reset(1);
  tag->OnTag(reinterpret_cast<intptr_t>(&event));
  EXPECT_EQ(tag->GetState(), kGlimraIdle) << "sub-code 2 carries no tag";
}

TEST_F(GlimraTest, ShortTagsWithdrawalsAndIgnoredKinds) {
  tag->OnStreamTag(Tag(5, 10, 10, 14));
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_TRUE(tag->kinds.empty());
  // 15 is the shortest duration that starts a look-up; the same tag with 14 was dropped just
  // above.
  tag->OnStreamTag(Tag(5, 10, 10, 15));
  EXPECT_EQ(tag->GetState(), kGlimraQuerying);
  EXPECT_EQ(tag->GetAction(), GLIMRA_RECORD_TASK);
  EXPECT_NE(tag->GetPackedProgramId(), 0u);
  // A withdrawal of another tag changes nothing; of this one, everything.
  PreviewTag other = Tag(6, 10, 10, 300);
  other.show = 0;
  tag->OnStreamTag(other);
  EXPECT_EQ(tag->GetState(), kGlimraQuerying);
  // The withdrawal matches on the tag's identity: its duration of 300 differs from the running
  // tag's 15 and it still takes effect.
  PreviewTag same = Tag(5, 10, 10, 300);
  same.show = 0;
  tag->OnStreamTag(same);
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_EQ(tag->stopped.size(), 1u) << "the running look-up is told to stop";
  tag->OnStreamTag(Tag(7, 10, 10, 300, 4093));
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_EQ(tag->kinds.size(), 1u);
}

TEST_F(GlimraTest, ThePictureStandsWhereTheTagSaysInsideTheScreen) {
  // x runs from 0 to 511 over 720 pixels and y from 0 to 255 over 480, rounded down: 255 * 720 /
  // 511 gives 359. GetX and GetY keep the scaled point, while the 64 by 48 picture is pulled back
  // inside, so 720 becomes a left edge of 656. An x of -1 selects the fixed place 600, 60 and the
  // tag's y is not used.
  struct Case {
    int16_t x, y;
    int32_t tagX, tagY, left, top;
  } cases[] = {
      {511, 255, 720, 480, 720 - 64, 480 - 48}, {0, 0, 0, 0, 0, 0}, {255, 128, 359, 240, 359, 240},
      {-1, 0, 600, 60, 600, 60},
  };
  for (const Case& c : cases) {
    tag->OnStreamTag(Tag(9, c.x, c.y, 300));
    EXPECT_EQ(tag->GetX(), c.tagX) << c.x;
    EXPECT_EQ(tag->GetY(), c.tagY) << c.y;
    // The rectangle is checked after the answer because the picture takes its place once it is
    // shown.
    Answer(1, 1);
    EXPECT_EQ(tag->GetState(), kGlimraShown);
    EXPECT_EQ(tag->GetRequestedRect().left, c.left) << c.x;
    EXPECT_EQ(tag->GetRequestedRect().top, c.top) << c.y;
    EXPECT_EQ(tag->GetRequestedRect().Width(), 64);
    EXPECT_LE(tag->GetRequestedRect().right, 720);
    EXPECT_LE(tag->GetRequestedRect().bottom, 480);
  }
}

TEST_F(GlimraTest, SelectRecordsClearHidesAndTheNextSelectShowsItAgain) {
  tag->OnStreamTag(Tag(9, 100, 100, 300));
  Answer(1, 1);
  EXPECT_TRUE(tag->GetWantShown());
  EXPECT_EQ(tag->events, std::vector<int32_t>{0});
  tag->HandleRemoteKeyEvent(TVKEY_THUMBSDOWN);
  EXPECT_EQ(tag->bonks, 1);
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(tag->tasks, std::vector<int32_t>{GLIMRA_RECORD_TASK});
  tag->HandleRemoteKeyEvent(TVKEY_CLEAR);
  EXPECT_EQ(tag->GetState(), kGlimraHidden);
  EXPECT_EQ(tag->GetRequestedRect().Width(), 0);
  // THUMBSUP acts like SELECT here: from hidden it sends the task again and brings the picture
  // back.
  tag->HandleRemoteKeyEvent(TVKEY_THUMBSUP);
  EXPECT_EQ(tag->tasks.size(), 2u);
  EXPECT_EQ(tag->GetState(), kGlimraShown);
  // In order: 0 shown, 1 selected, 8 hidden by CLEAR, then 1 and 0 from the second selection,
  // which reports the task before the picture returns.
  EXPECT_EQ(tag->events, (std::vector<int32_t>{0, 1, 8, 1, 0}));
  // It blinks every 2 s while shown.
  tag->OnHeartbeat(1900);
  EXPECT_EQ(tag->GetBlinkPhase(), 0);
  // Elapsed times add up across heartbeats: 1900 + 100 reaches 2000 ms exactly, and that is enough
  // to flip the phase.
  tag->OnHeartbeat(100);
  EXPECT_EQ(tag->GetBlinkPhase(), 1);
  // Another look-up's events are not this widget's.
  EXPECT_EQ(tag->OnQuery(0, tag->serial + 5), 0);
  EXPECT_EQ(tag->GetState(), kGlimraShown);
}

TEST_F(GlimraTest, ALookUpThatFindsNothingEndsIdle) {
  tag->OnStreamTag(Tag(9, 100, 100, 300));
  Answer(1, 0);
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_EQ(tag->events, std::vector<int32_t>{2});
  EXPECT_EQ(tag->OnQuery(0, tag->serial), 0) << "the look-up was dropped";
  tag->OnStreamTag(Tag(10, 100, 100, 300));
  // Code 0 ends a look-up. It is still accepted for the new tag's serial, and with no picture
  // shown the widget goes idle.
  EXPECT_EQ(tag->OnQuery(0, tag->serial), 1);
  EXPECT_EQ(tag->GetState(), kGlimraIdle);
  EXPECT_FALSE(tag->GetWantShown());
}

TEST_F(GlimraTest, ReferenceTagsAndTheirRetries) {
  // The number is (first - 33) * 96 + (second - 32), so 118 and 127 give 85 * 96 + 95 = 8255. The
  // first character must lie in 33 to 118 and the second must be at least 32; otherwise the result
  // is -1.
  struct Case {
    uint8_t first, second;
    int32_t number;
  } cases[] = {{33, 32, 0}, {118, 127, 85 * 96 + 95}, {32, 40, -1}, {119, 40, -1}, {40, 31, -1}, {40, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(PreviewReferenceNumber(c.first, c.second), c.number) << int(c.first) << "/" << int(c.second);

  // A second character below 32 names no reference: the program look-up runs.
  PreviewTag t = Tag(9, 100, 100, 300);
  t.ref1 = 40;
  t.ref2 = 31;
  tag->OnStreamTag(t);
  EXPECT_EQ(tag->lookups, 0);
  EXPECT_EQ(tag->kinds, std::vector<int32_t>{1});

  // A failing look-up is offered again on five more heartbeats only.
  t.ref2 = 40;
  tag->OnStreamTag(t);
  EXPECT_EQ(tag->lookups, 1);
  // Ten heartbeats are more than the retries allow: one look-up at once plus five repeats makes 6,
  // and the other five beats add nothing.
  for (int32_t i = 0; i < 10; i++) tag->OnHeartbeat(100);
  EXPECT_EQ(tag->lookups, 6);
  EXPECT_EQ(tag->GetRetryCount(), 0);

  // Found: a showcase look-up at the object's place, with its pictures.
  tag->found = 1;
  tag->reference = new (pool) FakeQuery(1);
  tag->kinds.clear();
  tag->OnStreamTag(t);
  EXPECT_EQ(tag->kinds, std::vector<int32_t>{3});
  EXPECT_EQ(tag->GetAction(), GLIMRA_JUMP_TO_SHOWCASE_TASK);
  // The hook's x of 511 replaces the tag's 100 and scales to 720; its style 2 picks the same
  // picture set as clip style 2.
  EXPECT_EQ(tag->GetX(), 720);
  EXPECT_EQ(tag->GetNormalPicture(), 0x2A001Fu);
  Answer(3, 1);
  EXPECT_EQ(tag->GetState(), kGlimraShown);
  EXPECT_EQ(tag->events.back(), 19);
  // No showcase showing yet: SELECT refuses.
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(tag->bonks, 1);
  EXPECT_TRUE(tag->tasks.empty());
  // Answer() does not fill in showcaseShowing, so this result is built by hand. It arrives under
  // the same serial, after the picture is already up, and is what lets SELECT through.
  tag->result = PreviewQueryResult{};
  tag->result.kind = 4;
  tag->result.status = 1;
  tag->result.showcaseShowing = DbObjId{77, 0};
  EXPECT_EQ(tag->OnQuery(2, tag->serial), 1);
  tag->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(tag->tasks, std::vector<int32_t>{GLIMRA_JUMP_TO_SHOWCASE_TASK});

  // Without a proxy the reference is not looked up.
  tag->proxy = 0;
  tag->OnStreamTag(t);
  // Still 1 + 5 + 1 = 7, as the hook returned -1 before counting. The tag then falls back to the
  // program look-up, hence the record action.
  EXPECT_EQ(tag->lookups, 7);
  EXPECT_EQ(tag->GetAction(), GLIMRA_RECORD_TASK);
}

}  // namespace
