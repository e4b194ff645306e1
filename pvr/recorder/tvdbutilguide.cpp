// The recorder toolbox's guide work: the showing on a channel at a time
// (made up when the guide has none) and whether a showing the scheduler
// planned still stands in the guide.
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

namespace {

// Reason values of a showing: 3 is set below on a showing built for a channel without guide data,
// while 4 and 5 are only tested, to relax the comparison with the guide.
constexpr int32_t kReasonNoGuide = 3;
constexpr int32_t kReasonManual = 4;
constexpr int32_t kNoGuideSeconds = 1800;
constexpr int32_t kReasonMadeUp = 5;
// Program Bits: 0 rubbish, 1 incomplete.
constexpr int32_t kProgramUnsure = 0x3;

// A program without Bits counts as sure; either of the two low bits makes it unsure.
bool FUnsure(const DbProgram* program) { return program->HasBits() && (program->GetBits() & kProgramUnsure); }

}  // namespace

// Both answers are cleared first, so every early return leaves them defined, also on a rerun or an
// error. The checks run from the guide lookup over the lineup and the times to the programs, and a
// later check may overrule an earlier answer.
ZelStatus TvDbUtil::CheckShowingInGuideNoRetry(ZelMempool* pool, const DbShowing* showing, int32_t* stillValid,
                                               int32_t* sameProgram) {
  *stillValid = 0;
  *sameProgram = 0;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  ref<DbStationDay> day;
  ref<DbShowing> guide;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(showing->GetStation(), start, &day, &index, &guide);
  if (s == errDbNotFound) {
    *stillValid = *sameProgram = showing->GetReason() == kReasonMadeUp;
    return kZelOk;
  }
  if (s != kZelOk) return s;
  // Decided before the programs are compared: a made-up showing that now meets a guide showing
  // stands, but with sameProgram 0 even if both name one program.
  if (showing->GetReason() == kReasonMadeUp) {
    *stillValid = 1;
    return kZelOk;
  }
  // Provisional for stillValid, which the lineup and time checks can still clear. sameProgram
  // keeps this value unless the times differ.
  if (showing->GetProgram() == guide->GetProgram()) *stillValid = *sameProgram = 1;
  ref<DbChannelListItem> entry;
  // A station that has left the lineup ends the showing's validity, whatever the guide holds;
  // sameProgram is left as found.
  s = GetChannelForStationNoRetry(pool, showing->GetStation(), &entry);
  if (s == errDbNotFound || (s == kZelOk && !entry)) {
    *stillValid = 0;
    return kZelOk;
  }
  if (s != kZelOk) return s;
  ZelTime guideStart, guideEnd;
  guide->GetStartTime(&guideStart);
  guide->GetEndTime(&guideEnd);
  // Start and end must both match exactly: planned 20:00 to 20:30 against a guide entry of 20:00
  // to 21:00 clears both answers, even for the same program.
  if (guideStart != start || guideEnd != end) {
    *stillValid = *sameProgram = 0;
    return kZelOk;
  }
  if (showing->GetReason() == kReasonManual) {
    *stillValid = 1;
    return kZelOk;
  }
  // Only here are the program objects needed. An identical program passes too, since its series
  // equals itself; two complete programs of different series fail.
  ref<DbProgram> planned, aired;
  if ((s = showing->GetProgramObject(&planned)) != kZelOk) return s;
  if ((s = guide->GetProgramObject(&aired)) != kZelOk) return s;
  *stillValid = FUnsure(planned.get()) || FUnsure(aired.get()) || !planned->HasSeries() || !aired->HasSeries() ||
                planned->GetSeries() == aired->GetSeries();
  return kZelOk;
}

ZelStatus TvDbUtil::CheckShowingInGuide(ZelMempool* pool, const DbShowing* showing, int32_t* stillValid,
                                        int32_t* sameProgram) {
  return LogError(1816, DbRetryJob(pool, [&] {
                    return CheckShowingInGuideNoRetry(pool, showing, stillValid, sameProgram);
                  }));
}

int32_t TvDbUtil::FShowingStillValid(ZelMempool* pool, const DbObjId& showing) {
  int32_t valid = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    // Reset inside the job, because a rerun must not inherit the 1 of an earlier attempt.
    valid = 0;
    ref<DbShowing> planned;
    if (ZelStatus s = DbShowing::Fetch(showing, &planned)) return s;
    if (!planned || planned->FIsNew()) return kZelOk;
    ZelTime start, end;
    planned->GetStartTime(&start);
    planned->GetEndTime(&end);
    ref<DbStationDay> day;
    ref<DbShowing> guide;
    int32_t index = 0;
    ZelStatus s = DbFindShowingAtTime(planned->GetStation(), start, &day, &index, &guide);
    if (s == errDbNotFound) return kZelOk;
    if (s != kZelOk) return s;
    // Looser than CheckShowingInGuideNoRetry: the same program is enough even when its times
    // moved, and neither Reason nor lineup is looked at.
    if (guide->GetProgram() == planned->GetProgram()) {
      valid = 1;
      return kZelOk;
    }
    ZelTime guideStart, guideEnd;
    guide->GetStartTime(&guideStart);
    guide->GetEndTime(&guideEnd);
    if (guideStart != start || guideEnd != end) return kZelOk;
    ref<DbProgram> a, b;
    if ((s = planned->GetProgramObject(&a)) != kZelOk) return s;
    if ((s = guide->GetProgramObject(&b)) != kZelOk) return s;
    // Stricter here: a program without a series fails, where the other check lets it pass.
    valid = a && b && a->HasSeries() && b->HasSeries() && a->GetSeries() == b->GetSeries();
    return kZelOk;
  });
  return status == kZelOk ? valid : 0;
}

ZelStatus TvDbUtil::CreateProgramNoRetry(ZelMempool* pool, ref<DbProgram>* out, const char* title) {
  DbTxnGuard guard;
  ref<ZelString> text = new (pool) ZelString(title ? title : "");
  ZelStatus s = DbProgramBase::New(text.get(), out);
  if (s == kZelOk) s = DbJobSaveObject(out->get());
  return guard.End(s);
}

ZelStatus TvDbUtil::CreateProgram(ZelMempool* pool, ref<DbProgram>* out, const char* title) {
  return DbRetryJob(pool, [&] { return CreateProgramNoRetry(pool, out, title); });
}

ZelStatus TvDbUtil::GetShowingAtTimeNoRetry(ZelMempool* pool, const DbChannelListItem* entry, const ZelTime& time,
                                            ref<DbShowing>* out) {
  *out = nullptr;
  ref<DbStationDay> day;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(entry->GetStationRef(), time, &day, &index, out);
  // Success and real errors both leave here; only a missing guide entry leads to a made-up
  // showing.
  if (s != errDbNotFound) return s;
  ref<DbProgram> program;
  // The program is saved in its own transaction, whereas the showing built below is only handed
  // out, not saved here.
  if ((s = CreateProgramNoRetry(pool, &program, nullptr)) != kZelOk) return s;
  int32_t d = 0, second = 0;
  time.ToDaySeconds(&d, &second);
  // The arguments are day, length and start second. A time of 20:10:00 gives second 72600, so the
  // showing ends at 74400, which is 20:40; the start is not rounded to a half-hour.
  DbShowingBase::NewDetached(out, pool, d, kNoGuideSeconds, second);
  (*out)->SetReason(kReasonNoGuide);
  (*out)->SetStationRef(entry->GetStationRef());
  (*out)->SetProgram(program.get());
  return kZelOk;
}

ZelStatus TvDbUtil::GetShowingAtTime(ZelMempool* pool, const DbChannelListItem* entry, const ZelTime& time,
                                     ref<DbShowing>* out) {
  return LogError(1695, DbRetryJob(pool, [&] { return GetShowingAtTimeNoRetry(pool, entry, time, out); }));
}
