// Requests from the screens and the outcome their proposal writes back.
#include "pvr/scheduler/schedulerconflictinfo.h"

#include <cstdio>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerresources.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/zelstring.h"

namespace {

char Flag(int32_t f) { return f ? 'T' : 'F'; }

// The outputs are zeroed first, so the text built from them holds defined numbers even if
// ToDaySeconds writes nothing.
void DaySeconds(const ZelTime& t, int32_t* day, int32_t* seconds) {
  *day = 0;
  *seconds = 0;
  t.ToDaySeconds(day, seconds);
}

}  // namespace

TvSchedulerConflictInfo::TvSchedulerConflictInfo(ZelMempool* pool)
    : victimsM(pool, kOwnerZel), scheduledM(pool, kOwnerZel), unscheduledM(pool, kOwnerZel) {}

TvSchedulerConflictInfo::~TvSchedulerConflictInfo() {
  // Not virtual dispatch from here on: the base's own Clear.
  TvSchedulerConflictInfo::Clear();
  pSimConflictM = nullptr;
}

// Resets the refusal flag and empties the three result arrays. pSimConflictM and the fields of the
// derived requests keep their values.
void TvSchedulerConflictInfo::Clear() {
  fRefusedM = 0;
  victimsM.Remove(0, victimsM.Count());
  scheduledM.Remove(0, scheduledM.Count());
  unscheduledM.Remove(0, unscheduledM.Count());
}

TvExplicitSelectionInfo::TvExplicitSelectionInfo(ZelMempool* pool) : TvSchedulerConflictInfo(pool) {
  ResetOptions();
}

TvExplicitSelectionInfo::~TvExplicitSelectionInfo() { pShowingM = nullptr; }

// Covers the pads and flags only: the showing, nQualityM and tExpireM keep their values, so a
// caller reusing the object must set those itself.
void TvExplicitSelectionInfo::ResetOptions() {
  nStartPadM = nEndPadM = 0;
  fManM = fPpvM = fWtoM = fKfM = fKlM = fBlzM = fAstM = 0;
}

ZelStatus TvExplicitSelectionInfo::Describe(ZelMempool* pool, ref<ZelString>* out) const {
  ref<ZelString> showing;
  DescribeShowing(pool, pShowingM.get(), &showing);
  char flags[64];
  // The text is 39 characters plus the terminator, so it fits the 64 bytes; check the size again
  // when adding a flag.
  snprintf(flags, sizeof(flags), "MAN:%c PPV:%c WTO:%c KF:%c KL:%c BLZ:%c AST:%c", Flag(fManM), Flag(fPpvM),
           Flag(fWtoM), Flag(fKfM), Flag(fKlM), Flag(fBlzM), Flag(fAstM));
  int32_t day, seconds;
  DaySeconds(tExpireM, &day, &seconds);
  ZelString::Format(out, pool, "ExpSelInfo: [%s] Q:%d Pad:%d:%d Expire:%d:%d %s", showing->Utf8(), nQualityM,
                    nStartPadM, nEndPadM, day, seconds, flags);
  return kZelOk;
}

TvChangeRecordingInfo::TvChangeRecordingInfo(ZelMempool* pool) : TvSchedulerConflictInfo(pool) { Reset(); }

TvChangeRecordingInfo::~TvChangeRecordingInfo() {
  pRecordingItemM = nullptr;
  pStationM = nullptr;
}

// Unlike ResetOptions, this also drops the objects the request is about, so the item and station
// must be set after it, not before. nQualityM and tExpireM stay.
void TvChangeRecordingInfo::Reset() {
  nStartPadM = nEndPadM = 0;
  fNewTimeM = 0;
  tNewStartM = ZelTime();
  nNewDurationM = 0;
  fKfM = fKlM = 0;
  pRecordingItemM = nullptr;
  pStationM = nullptr;
}

ZelStatus TvChangeRecordingInfo::Describe(ZelMempool* pool, ref<ZelString>* out) const {
  ref<ZelString> entry;
  DescribeRecording(pool, pRecordingItemM.get(), &entry);
  char flags[16];
  snprintf(flags, sizeof(flags), "KF:%c KL:%c", Flag(fKfM), Flag(fKlM));
  char when[64] = "";
  int32_t day, seconds;
  // Without a new time, when stays empty and the line has no Time or Dur part. Three numbers of at
  // most 11 characters give 48 in all, within the 64.
  if (fNewTimeM) {
    DaySeconds(tNewStartM, &day, &seconds);
    snprintf(when, sizeof(when), "Time:%d:%d Dur:%d %s", day, seconds, nNewDurationM, "<?>");
  }
  // Reuses day and seconds, so it must come after the block above has printed the new start into
  // when.
  DaySeconds(tExpireM, &day, &seconds);
  ZelString::Format(out, pool, "ChangeRecInfo: [%s] Q:%d Pad:%d:%d Expire:%d:%d %s%s", entry->Utf8(), nQualityM,
                    nStartPadM, nEndPadM, day, seconds, flags, when);
  return kZelOk;
}

TvProgramSourceInfo::TvProgramSourceInfo(ZelMempool* pool) : TvSchedulerConflictInfo(pool) { Reset(); }

TvProgramSourceInfo::~TvProgramSourceInfo() { pSourceM = nullptr; }

void TvProgramSourceInfo::Reset() {
  pSourceM = nullptr;
  fMax = 0;
}

// The flag follows its name without a colon, so a nonzero fMax reads "fMaxT" and zero reads
// "fMaxF".
ZelStatus TvProgramSourceInfo::Describe(ZelMempool* pool, ref<ZelString>* out) const {
  ref<ZelString> source;
  TvScheduler::DescribeSource(pool, pSourceM.get(), &source);
  ZelString::Format(out, pool, "PSInfo: [%s] fMax%c", source->Utf8(), Flag(fMax));
  return kZelOk;
}
