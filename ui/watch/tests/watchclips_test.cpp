// Clip playback: the clip's offset and length (15 s without one), the way
// back with its argument, a resume after a preview tag's detour that a new
// object does not disturb, nothing to play, and the 16-bit viewing report.
#include "ui/watch/watchclips.h"

#include <string>
#include <vector>

#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/tests/promotionrunner.h"
#include "video/videoproxy.h"

namespace {

// Offsets, lengths and positions handed to playback are in nanoseconds.
constexpr int64_t kSec = 1000000000LL;

// One call of PlayClip, all three values in nanoseconds.
struct Play {
  int64_t offset, length, position;
};

// Replaces the session, the database lookups and the player, so a test decides what is found and
// sees what would be played. The screen's own decisions still run.
class ProbeClips : public WatchClipsContext {
 public:
  explicit ProbeClips(const ContextRow* row) : WatchClipsContext(row) {}

  std::vector<Play> plays;
  std::vector<std::string> resolved;
  std::vector<std::pair<int32_t, int32_t>> gotos;
  // What the lookups below hand out; a null recording acts out a clip with nothing to play.
  ref<DbClip> clip;
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  int64_t position = 0;
  int32_t bonks = 0, session = 1;
  DbRecording* barRecording = nullptr;

 protected:
  void CreateSession() override {}
  int32_t FHasSession() override { return session; }
  // Notes the target and its argument and then really goes there, so a test can check both the
  // call and the screen it led to.
  void GotoContext(int32_t id, int32_t value) override {
    gotos.push_back({id, value});
    WatchClipsContext::GotoContext(id, value);
  }
  // Gives the same clip for whatever name is asked; the name is kept so that the right one can be
  // checked.
  ref<DbClip> ResolveClip(ZelString* ident) override {
    resolved.push_back(ident->Utf8());
    return clip;
  }
  ref<DbRecording> FetchClipRecording(DbClip*) override { return recording; }
  void GiveBarRecording(DbRecording* r) override { barRecording = r; }
  void PlayClip(DbRecording*, int64_t offsetNs, int64_t lengthNs, int64_t positionNs) override {
    plays.push_back({offsetNs, lengthNs, positionNs});
  }
  // The value a heartbeat picks up as the current play position.
  ZelStatus ReadPlayPositionNs(int64_t* out) override {
    *out = position;
    return 0;
  }
  ref<DbShowing> GetClipShowing() override { return showing; }
  // Events have to carry this number in word 1 to count as this clip's.
  int32_t SessionId() override { return 9; }
  int32_t FSessionHasInput() override { return 1; }
  void SetPlaySpeed(int32_t) override {}
  void Pause(int32_t) override {}
  void PlayBonk() override { bonks++; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeClips(row);
  return 0;
}

class WatchClipsTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // Set in the manager's row before the first visit, because that is when the screen is made.
    manager->GetStatus(113)->rowM.factory = MakeProbe;
    // Live TV and playback are stand-ins here: only where and with what matters.
    for (int32_t id : {kContextLiveTv, 121}) manager->GetStatus(id)->rowM.factory = manager->GetStatus(41)->rowM.factory;
    DbRecording::NewDetached(&recording, pool, 0, 0, 0, 0, 1, 4);
  }
  void TearDown() override {
    // Taken out of the globals before the reference goes, so no bare pointer to the manager is
    // left behind.
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    recording = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ProbeClips* Probe() { return static_cast<ProbeClips*>(manager->GetStatus(113)->screenM.get()); }
  // Builds a clip by hand: a fresh data block, a handle on it, then the defaults. The three values
  // are set last, so the defaults can't overwrite them.
  ref<DbClip> Clip(int32_t offsetSeconds, int32_t offsetNanos, int32_t durationSeconds) {
    ref<DbCachedData> data;
    DbClipBase::MakeData(&data, pool);
    data->InitNew();
    ref<DbCached> made;
    DbClipBase::MakeHandle(&made, pool, data, 0);
    ref<DbClip> clip = static_cast<DbClip*>(made.get());
    clip->SetDefaults();
    clip->SetOffsetSeconds(offsetSeconds);
    clip->SetOffsetNanos(offsetNanos);
    clip->SetDurationSeconds(durationSeconds);
    return clip;
  }
  ref<DbClipPlayList> Set(const char* ident) {
    ref<DbClipPlayList> set;
    DbClipPlayList::NewDetached(&set, pool);
    ref<ZelString> text = new (pool) ZelString(ident);
    set->AddClipToPlay(text.get());
    return set;
  }
  // Plays clip's set entered from `from`.
  ProbeClips* Start(int32_t from, DbClip* clip, const char* ident = "Clips/Promo") {
    manager->GotoContext(from, 0, nullptr);
    ProbeClips* probe = Probe();
    if (!probe) {
      // The first visit makes the screen: make it now so the clip is known.
      manager->GotoContext(113, 0, nullptr);
      probe = Probe();
      manager->GotoContext(from, 0, nullptr);
    }
    probe->clip = clip;
    probe->recording = recording;
    ref<DbClipPlayList> set = Set(ident);
    manager->GotoContext(113, 0, set.get());
    return probe;
  }

  ref<ContextManager> manager;
  ref<DbRecording> recording;
};

TEST_F(WatchClipsTest, PlaysTheClipsStretchAndAClipWithoutALengthFor15Seconds) {
  EXPECT_EQ(FindContextRow(113)->factory, MakeWatchClipsContext);
  manager->GetStatus(113)->rowM.factory = MakeProbe;
  // All three values are 0: it starts at the beginning of the recording and has no length of its
  // own.
  ref<DbClip> plain = Clip(0, 0, 0);
  ProbeClips* probe = Start(40, plain.get());
  ASSERT_EQ(manager->GetCurrentContextId(), 113);
  ASSERT_EQ(probe->plays.size(), 1u);
  EXPECT_EQ(probe->plays[0].offset, 0);
  EXPECT_EQ(probe->plays[0].length, 15 * kSec);
  EXPECT_EQ(probe->plays[0].position, 0);
  EXPECT_EQ(probe->resolved.back(), "Clips/Promo");
  // The bar times the clip, not the recording it is cut from.
  ASSERT_NE(probe->GetReplayControl(), nullptr);
  // The bar counts in seconds, while PlayClip gets the same length in nanoseconds.
  EXPECT_EQ(probe->GetReplayControl()->GetClipDuration(), 15);
  EXPECT_EQ(probe->barRecording, recording.get());
  // Without a preview tag up, SELECT and THUMBS are refused; RECORD does nothing.
  ASSERT_NE(probe->GetGlimraWidget(), nullptr);
  probe->bonks = 0;
  probe->OnSelect();
  probe->OnThumbs(1);
  probe->OnRecord();
  // One sound for SELECT and one for THUMBS; RECORD adds none.
  EXPECT_EQ(probe->bonks, 2);

  ref<DbClip> stretch = Clip(30, 5, 20);
  probe = Start(40, stretch.get());
  // Seconds and nanoseconds are added up: 30 s plus 5 ns.
  EXPECT_EQ(probe->plays.back().offset, 30 * kSec + 5);
  EXPECT_EQ(probe->plays.back().length, 20 * kSec);
  EXPECT_EQ(probe->GetReplayControl()->GetClipDuration(), 20);
}

TEST_F(WatchClipsTest, GoingBackPasses14ToLiveTvAndPlaybackOnly) {
  ref<DbClip> clip = Clip(0, 0, 10);
  // Each row is a screen of origin, a way of ending and the expected return. The ways are mixed
  // over the rows, yet the argument follows the screen alone: 14 for 121 and 6, otherwise 0.
  struct Case {
    int32_t from;
    const char* how;
    int32_t landed, argument;
  } cases[] = {{40, "left", 40, 0},  {116, "end", 116, 0}, {121, "failed", 121, 14},
               {6, "left", 6, 14}, {4, "end", 4, 0}};
  for (const Case& c : cases) {
    ProbeClips* probe = Start(c.from, clip.get());
    std::string how = c.how;
    if (how == "left") {
      // Right is refused with the error sound and stays on the clip; left goes back.
      probe->OnLeftRight(1);
      EXPECT_EQ(probe->bonks, 1) << c.from;
      probe->bonks = 0;
      EXPECT_EQ(manager->GetCurrentContextId(), 113);
      probe->OnLeftRight(0);
    } else if (how == "end") {
      probe->OnPlayEvent(2);
    } else {
      EvtEvent failed{};
      failed.SetSubCode(21);
      // The probe's session is 9, so the failure marked 8 must leave the clip running.
      failed.SetWord(1, 8);  // another session's failure is not this clip's
      probe->HandleVideoSessionEvent(failed);
      EXPECT_EQ(manager->GetCurrentContextId(), 113);
      failed.SetWord(1, 9);
      probe->HandleVideoSessionEvent(failed);
    }
    EXPECT_EQ(manager->GetCurrentContextId(), c.landed) << c.from << " " << c.how;
    ASSERT_FALSE(probe->gotos.empty());
    // The last entry is the one that counts, since making the screen in Start may already have
    // recorded a return.
    EXPECT_EQ(probe->gotos.back(), std::make_pair(c.landed, c.argument)) << c.from;
    }
}

TEST_F(WatchClipsTest, ResumeAfterAPreviewTagsDetourAndANewObjectRestarts) {
  ref<DbClip> clip = Clip(60, 0, 30);
  ProbeClips* probe = Start(40, clip.get(), "Clips/First");
  probe->position = 12 * kSec;
  // The heartbeat copies the player's position into the screen, from where the resume record takes
  // it.
  probe->OnHeartbeat();
  EXPECT_EQ(probe->GetPlayPosition(), 12 * kSec);
  // Clears what earlier tests left in the shared lists, so the counts below belong to this task.
  promotest::Reset();
  // Leaving through the preview tag writes the resume record: the clip's name, the position and
  // the screen to go back to.
  probe->DoWidgetTask(GLIMRA_JUMP_TO_SHOWCASE_TASK);
  ASSERT_TRUE(probe->GetResumeRecord().clip);
  EXPECT_STREQ(probe->GetResumeRecord().clip->Utf8(), "Clips/First");
  EXPECT_EQ(probe->GetResumeRecord().returnContext, 40);
  // The promotion runs; a clip records no origin of its own.
  ASSERT_EQ(promotest::gRun.size(), 1u);
  EXPECT_EQ(promotest::gRun[0], probe->GetGlimraWidget()->GetShowcaseShowing());
  EXPECT_TRUE(promotest::gOrigins.empty());

  // Off to the showcase, then back without an object.
  manager->GotoContext(4, 0, nullptr);
  manager->GotoContext(113, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 113);
  EXPECT_TRUE(probe->FResumed());
  // The 12 s are handed over beside the 60 s offset, not added to it.
  EXPECT_EQ(probe->plays.back().position, 12 * kSec);
  EXPECT_EQ(probe->plays.back().offset, 60 * kSec);
  // Still 40 and not 4: the detour does not become the screen to go back to.
  EXPECT_EQ(probe->GetReturnContext(), 40);
  EXPECT_FALSE(probe->GetResumeRecord().clip);  // consumed

  // A record made again, then a new object: from 0, the record kept.
  probe->DoWidgetTask(GLIMRA_JUMP_TO_SHOWCASE_TASK);
  ref<DbClipPlayList> other = Set("Clips/Second");
  // This visit brings an object, so 5 becomes the new screen to go back to.
  manager->GotoContext(5, 0, nullptr);
  manager->GotoContext(113, 0, other.get());
  EXPECT_FALSE(probe->FResumed());
  EXPECT_EQ(probe->plays.back().position, 0);
  EXPECT_EQ(probe->resolved.back(), "Clips/Second");
  ASSERT_TRUE(probe->GetResumeRecord().clip);
  EXPECT_STREQ(probe->GetResumeRecord().clip->Utf8(), "Clips/First");

  // Coming back from a screen that is no detour does not resume.
  manager->GotoContext(41, 0, nullptr);
  size_t plays = probe->plays.size();
  // A resume record still exists here, but arriving from 41 does not use it, so no further clip is
  // played.
  manager->GotoContext(113, 0, nullptr);
  EXPECT_EQ(probe->plays.size(), plays);
  EXPECT_EQ(manager->GetCurrentContextId(), 5);  // back where the last clip came from
}

TEST_F(WatchClipsTest, NothingToPlayGoesBackAtOnceWithTheErrorSoundWhenAStartWasTried) {
  ref<DbClip> clip = Clip(0, 0, 10);
  // Plays normally once, so the failures below happen on a screen that already exists.
  ProbeClips* probe = Start(40, clip.get());
  probe->recording = nullptr;  // the clip names no recording
  probe->bonks = 0;
  ref<DbClipPlayList> set = Set("Clips/Gone");
  // Going through 47 makes it the screen to return to, in place of 40.
  manager->GotoContext(47, 0, nullptr);
  manager->GotoContext(113, 0, set.get());
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 47);

  // No object and no resume record: no start, no sound.
  manager->GotoContext(41, 0, nullptr);
  probe->bonks = 0;
  manager->GotoContext(113, 0, nullptr);
  EXPECT_EQ(probe->bonks, 0);
  // A visit without an object leaves the return screen alone, so it is still 47 and not 41.
  EXPECT_EQ(manager->GetCurrentContextId(), 47);
}

TEST_F(WatchClipsTest, ViewingReportWrapsThePositionAbove32767Seconds) {
  ref<DbClip> clip = Clip(0, 0, 10);
  ProbeClips* probe = Start(40, clip.get());
  DbShowing::NewDetached(&probe->showing, pool, 11386, 3600, 72000);
  // Day 11386 in seconds plus 72000 s into that day, the showing's start: 983750400 + 72000 =
  // 983822400.
  int32_t start = 11386 * 86400 + 72000;
  // The position is added as a signed 16-bit number of seconds. 32767 still fits, 32768 turns into
  // -32768, and 40000 into 40000 - 65536 = -25536, so the reported time falls before the start.
  struct Case {
    int64_t seconds;
    int32_t reported;
  } cases[] = {{100, start + 100}, {32767, start + 32767}, {32768, start - 32768}, {40000, start + 40000 - 65536}};
  for (const Case& c : cases) {
    probe->position = c.seconds * kSec;
    // The report uses the position last taken by a heartbeat, so the new value has to be picked up
    // first.
    probe->OnHeartbeat();
    int32_t kind = 0, id[2] = {0, 0}, duration = 0;
    probe->GetViewingReport(&kind, id, &duration);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(duration, c.reported) << c.seconds;
  }
  // Without a showing there is no start time to add to, and the report changes to kind 3.
  probe->showing = nullptr;
  int32_t kind = 0, id[2] = {0, 0}, duration = 0;
  probe->GetViewingReport(&kind, id, &duration);
  EXPECT_EQ(kind, 3);
}

}  // namespace
