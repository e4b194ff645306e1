// The recording options record: keep days from and back to a source's keep
// time, a stored recording's keep by its disk behaviour, the expirations and
// keep flags written into explicit-selection and change requests, and the
// keep text.
#include "ui/recordings/recordingoptions.h"

#include <string>

#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/capturereqpass.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/themepass.h"
#include "ui/recordings/tests/optionsfixture.h"

namespace {

constexpr int32_t kDay = 86400;

class RecordingOptionsTest : public optionstest::OptionsVolume {
 protected:
  ref<RecordingOptionsInfo> Info() { return new (pool) RecordingOptionsInfo(0); }
  static ZelTime At(int32_t day, int32_t second) {
    ZelTime t;
    t.FromDaySeconds(day, second);
    return t;
  }
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    return day;
  }
  // A stored recording in state, its showing at (day, second) unless day
  // is negative, with disk behaviour disk (0: no behaviour) and
  // the expiration given.
  ref<DbRecording> Stored(int32_t state, int32_t day, int32_t second, int32_t disk, const ZelTime& expiration) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> program;
                ref<DbStation> station;
                if (ZelStatus s = DbProgram::New(Text("Show").get(), &program)) return s;
                if (ZelStatus s = DbStation::New(Text("KAAA").get(), Text("A").get(), &station)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 0, 0, 0, 6, state, &r)) return s;
                if (state == 3 || state == 4) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                  r->AddPart(part.get());
                }
                r->SetExpirationTime(expiration);
                r->SetStartPadding(60);
                r->SetEndPadding(120);
                r->SetRecordQuality(100);
                if (day >= 0) {
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, 1800, program, station, second, &showing))
                    return s;
                  r->SetShowing(showing.get());
                }
                if (disk) {
                  ref<DbRecordingBehavior> b;
                  if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), disk, 5, 6, 7, &b)) return s;
                  r->SetRecordingBehavior(b.get());
                }
                return kZelOk;
              }),
              0);
    return r;
  }
};

TEST_F(RecordingOptionsTest, DefaultsAndSourcesRoundTripTheirKeepTime) {
  ref<RecordingOptionsInfo> box = Info();
  EXPECT_EQ(box->nMaxRecordingsM, 5);
  EXPECT_EQ(box->nKeepDaysM, 0);
  EXPECT_EQ(ref<RecordingOptionsInfo>(new (pool) RecordingOptionsInfo(1))->nKeepDaysM, 2);

  struct Case {
    int32_t keepTime, days, back;
  } cases[] = {{0, -1, 0}, {kDay + kDay / 2, 1, kDay}, {172800, 2, 172800}, {kDay - 1, 0, 0}};
  for (const Case& c : cases) {
    ref<TvEpisodia> pass = new (pool) TvEpisodia();
    pass->SetKeepTime(c.keepTime);
    pass->SetMaxRecordings(3);
    pass->SetStartPadding(-60);
    pass->SetEndPadding(300);
    pass->SetShowStatus(1);
    ref<RecordingOptionsInfo> info = Info();
    info->InitFromSource(pass.get());
    EXPECT_EQ(info->nKeepDaysM, c.days) << c.keepTime;
    EXPECT_EQ(info->nMaxRecordingsM, 3);
    EXPECT_EQ(info->nStartPaddingM, -60);
    EXPECT_EQ(info->nShowStatusM, 1);
    ref<TvEpisodia> back = new (pool) TvEpisodia();
    info->ApplyToSource(back.get());
    EXPECT_EQ(back->GetKeepTime(), c.back) << c.keepTime;
    EXPECT_EQ(back->GetMaxRecordings(), 3);
    EXPECT_EQ(back->GetStartPadding(), -60);
    EXPECT_EQ(back->GetEndPadding(), 300);
    EXPECT_EQ(back->GetShowStatus(), 1);
    EXPECT_EQ(back->GetRecordQuality(), RecordQualityFromQualityChoice(info->nQualityChoiceM));
  }

  ref<TvProgramSource> kinds[] = {new (pool) TvEpisodia(), new (pool) TvRepeatingManual(),
                                  new (pool) TvThemePass(), new (pool) TvCaptureReqPass()};
  const int32_t expected[] = {0, 1, 2, 0};
  for (int32_t i = 0; i < 4; i++) {
    ref<RecordingOptionsInfo> info = Info();
    info->SetKind(9);
    info->InitFromSource(kinds[i].get());
    EXPECT_EQ(info->eKindM, expected[i]) << "source type " << int{kinds[i]->GetSourceType()};
  }
}

TEST_F(RecordingOptionsTest, ExplicitSelectionsExpireFromTheShowingsStart) {
  ref<DbShowing> showing;
  DbShowingBase::NewDetached(&showing, pool, 20000, 1800, 72000);
  struct Case {
    int32_t keep;
    ZelTime expire;
    int32_t kf, kl;
  } cases[] = {
      {0, At(20002, 72000), 0, 0},
      {-1, TvDbUtil::MaxTime(), 1, 0},
      {7, At(20007, 72000), 0, 1},
  };
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> info = Info();
    info->nKeepDaysM = c.keep;
    info->nStartPaddingM = 120;
    info->nEndPaddingM = 240;
    TvExplicitSelectionInfo request(pool);
    request.pShowingM = showing;
    request.fKfM = request.fKlM = 1;
    info->ApplyToExplicitSelection(&request);
    EXPECT_EQ(request.tExpireM, c.expire) << c.keep;
    EXPECT_EQ(request.fKfM, c.kf) << c.keep;
    EXPECT_EQ(request.fKlM, c.kl) << c.keep;
    EXPECT_EQ(request.nStartPadM, 120);
    EXPECT_EQ(request.nEndPadM, 240);
  }
}

TEST_F(RecordingOptionsTest, ChangeRequestsKeepFromTodayAndTheDefaultIsTwoDaysFromTheStart) {
  const int32_t today = Today();
  struct Case {
    int32_t keep, complete;
    ZelTime expire;
    int32_t kf, kl;
  } cases[] = {
      // A scheduled recording's default keep: not today, which has often passed.
      {0, 0, At(today + 3 + 2, 3600), 0, 0},
      // A complete recording's "today" from the keep-until list.
      {0, 1, At(today, 3600), 0, 1},
      {4, 1, At(today + 4, 3600), 0, 1},
      {-1, 0, TvDbUtil::MaxTime(), 1, 0},
  };
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> info = Info();
    info->nKeepDaysM = c.keep;
    info->fCompleteM = c.complete;
    info->tStartM = At(today + 3, 3600);
    info->nStartPaddingM = 60;
    TvChangeRecordingInfo request(pool);
    request.nStartPadM = request.nEndPadM = 9;
    info->ApplyToChangeRecording(&request);
    EXPECT_EQ(request.tExpireM, c.expire) << c.keep << "/" << c.complete;
    EXPECT_EQ(request.fKfM, c.kf) << c.keep;
    EXPECT_EQ(request.fKlM, c.kl) << c.keep;
    EXPECT_EQ(request.nStartPadM, 0) << "paddings do not change here";
    EXPECT_EQ(request.nEndPadM, 0);
  }
}

TEST_F(RecordingOptionsTest, StoredRecordingsKeepByTheirDiskBehaviour) {
  const ZelTime start = At(20000, 72000);
  struct Case {
    int32_t disk;
    ZelTime expiration;
    int32_t days;
  } cases[] = {
      {1, TvDbUtil::MaxTime(), -1},
      {3, TvDbUtil::MaxTime(), -1},
      {4, TvDbUtil::MaxTime(), 24855 - 20000 - 1},  // up to the open-ended day
      {2, start + ZelTime(int64_t{2 * kDay - 20} * ZelTime::kNsPerSec), 2},  // rounds up to two days
      {2, start + ZelTime(int64_t{2 * kDay - 40} * ZelTime::kNsPerSec), 1},
      {5, At(20009, 0), 0},
      {15, At(20009, 0), 0},
      {9, At(20009, 0), 77},  // not mapped: unchanged
      {0, At(20009, 0), 77},  // no behaviour: unchanged
  };
  for (const Case& c : cases) {
    ref<DbRecording> r = Stored(6, 20000, 72000, c.disk, c.expiration);
    ASSERT_TRUE(r);
    ref<RecordingOptionsInfo> info = Info();
    info->nKeepDaysM = 77;
    info->InitFromRecording(r.get());
    EXPECT_EQ(info->nKeepDaysM, c.days) << "disk behaviour " << c.disk;
    EXPECT_EQ(info->eKindM, RecordingOptionsInfo::kKindRecording);
    EXPECT_EQ(info->tStartM, start);
    EXPECT_EQ(info->tExpirationM, c.expiration);
    EXPECT_EQ(info->nStartPaddingM, 60);
    EXPECT_EQ(info->nEndPaddingM, 120);
    EXPECT_EQ(info->pRecordingBehaviorM.get() != nullptr, c.disk != 0);
    EXPECT_EQ(info->fStartFixedM + info->fQualityFixedM + info->fCompleteM, 0);
  }
}

TEST_F(RecordingOptionsTest, StatesFixTheStartAndQualityOrMarkComplete) {
  ref<RecordingOptionsInfo> running = Info();
  running->InitFromRecording(Stored(3, 20000, 0, 1, At(20002, 0)).get());
  EXPECT_EQ(running->fStartFixedM, 1);
  EXPECT_EQ(running->fQualityFixedM, 1);
  EXPECT_EQ(running->fCompleteM, 0);
  ref<RecordingOptionsInfo> done = Info();
  done->InitFromRecording(Stored(4, 20000, 0, 1, At(20002, 0)).get());
  EXPECT_EQ(done->fStartFixedM, 0);
  EXPECT_EQ(done->fCompleteM, 1);

  // Without a showing the start is the moment of the call.
  ZelTime before;
  before.SetNow();
  ref<RecordingOptionsInfo> orphan = Info();
  orphan->InitFromRecording(Stored(6, -1, 0, 1, TvDbUtil::MaxTime()).get());
  ZelTime after;
  after.SetNow();
  EXPECT_GE(orphan->tStartM, before);
  EXPECT_LE(orphan->tStartM, after);
  EXPECT_EQ(orphan->nKeepDaysM, -1);
}

TEST_F(RecordingOptionsTest, KeepTextAddsTheLimitNoteOnlyForLimitedKeepUntilDeleted) {
  const RmId text = 0x210028;
  const std::string first = RmGetString(text)->Utf8();
  const std::string note = RmGetString(RecordingOptionsInfo::kRmKeepAllText)->Utf8();
  struct Case {
    int32_t max, keep;
    bool noted;
  } cases[] = {{5, -1, true}, {0, -1, false}, {5, 2, false}, {5, 0, false}};
  for (const Case& c : cases) {
    ref<RecordingOptionsInfo> info = Info();
    info->nMaxRecordingsM = c.max;
    info->nKeepDaysM = c.keep;
    EXPECT_EQ(info->GetKeepText(pool, text)->Utf8(), c.noted ? first + "\n\n" + note : first) << c.max << c.keep;
  }
}

}  // namespace
