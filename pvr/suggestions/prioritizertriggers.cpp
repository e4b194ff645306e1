// The prioritizer's timers.
#include "pvr/suggestions/prioritizertriggers.h"

#include "runtime/zellog.h"

namespace {

constexpr int64_t kS = PrioritizerTriggers::kSecond;
constexpr int64_t kFlushPeriod = 1800 * kS, kCleanupPeriod = 300 * kS, kLineupPeriod = 600 * kS;
constexpr int64_t kBatchPeriod = kS / 2, kLogBound = 172800 * kS;

// Repairs a due time left too far ahead, as when the clock is set back. With a 3600 s bound, now
// at 1000 s and due at 5000 s, due becomes 1000 s and fires on the next check with a later now.
void Bound(int64_t* due, int64_t now, int64_t bound, const char* name) {
  if (now + bound < *due) {
    *due = now;
    ZelLog(0, priinfo, "prioritizer", "Keeping %s in bounds", name);
  }
}

// Rounds towards minus infinity: FloorDiv(-1, 86400) is -1, which keeps secondOfDay within 0 to
// 86399.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

// The count goes in high byte first: 300 becomes 0x01 and 0x2C.
EvtEvent MakeRunEvent(uint16_t subCode, uint16_t count, int32_t pauseMicros) {
  EvtEvent e = EvtEvent::Make(29, subCode);
  e.SetByte(4, static_cast<uint8_t>(count >> 8));
  e.SetByte(5, static_cast<uint8_t>(count));
  e.SetWord(2, static_cast<uint32_t>(pauseMicros));
  return e;
}

void PrioritizerTriggers::Start(int64_t now) {
  tCommitM = 0;
  fCommitArmedM = false;
  tTriggerFlushM = now + 60 * kS;
  // Zero makes the batch due as soon as its night window opens; this timer runs on local time.
  tTriggerBatchM = 0;
  tTriggerCleanupM = now + 450 * kS;
  tTriggerLogM = now + 60 * kS;
  tTriggerChanLineupChangeM = now + 300 * kS;
  nLastRestartDayM = 0;
}

void PrioritizerTriggers::KeepInBounds(int64_t now, int64_t local) {
  Bound(&tTriggerFlushM, now, 2 * kFlushPeriod, "tTriggerFlushM");
  Bound(&tTriggerCleanupM, now, 2 * kCleanupPeriod, "tTriggerCleanupM");
  Bound(&tTriggerChanLineupChangeM, now, 2 * kLineupPeriod, "tTriggerChanLineupChangeM");
  // Compared with local because Check sets it from local. Without the bound, an hour's step back
  // in local time would stall batch runs for that hour.
  Bound(&tTriggerBatchM, local, 2 * kBatchPeriod, "tTriggerBatchM");
  Bound(&tTriggerLogM, now, kLogBound, "tTriggerLogM");
}

void PrioritizerTriggers::ArmCommit(int64_t now) {
  tCommitM = now + 5 * kS;
  fCommitArmedM = true;
}

PrioritizerTriggers::Result PrioritizerTriggers::Check(const Inputs& in) {
  Result r;
  KeepInBounds(in.now, in.local);
  int64_t localSeconds = FloorDiv(in.local, kS);
  int32_t day = static_cast<int32_t>(FloorDiv(localSeconds, 86400));
  int64_t secondOfDay = localSeconds - int64_t{day} * 86400;
  // Overdue timers are left as they are and fire on the first check after setup completes.
  if (!in.fSetupComplete) return r;
  if (fCommitArmedM && tCommitM < in.now) {
    fCommitArmedM = false;
    r.posts.push_back(EvtEvent::Make(29, 8));
  }
  // Suspension does not move the due time, so a waiting flush goes out once it ends. The next one
  // is counted from now, so a long wait yields one flush, not several.
  if (!in.fSuspended && tTriggerFlushM < in.now) {
    tTriggerFlushM = in.now + kFlushPeriod;
    r.posts.push_back(EvtEvent::Make(29, 2));
    r.posts.push_back(EvtEvent::Make(29, 0));
  }
  if (!in.fSuspended && tTriggerCleanupM < in.now) {
    tTriggerCleanupM = in.now + kCleanupPeriod;
    r.posts.push_back(EvtEvent::Make(29, 9));
  }
  // The log window is 03:00:01 to 03:59:59 local time; the batch window below is 02:00:01 to
  // 05:59:59.
  if (secondOfDay >= 10801 && secondOfDay <= 14399 && tTriggerLogM < in.now) {
    r.posts.push_back(EvtEvent::Make(29, 12));
    tTriggerLogM = in.now + 86400 * kS;
  }
  if (secondOfDay >= 7201 && secondOfDay <= 21599 && tTriggerBatchM < in.local) {
    // Restarts once per local day. The day is not marked while there is no full search, so a later
    // check can still do it.
    if (day != nLastRestartDayM && in.fHaveFullSearch) {
      nLastRestartDayM = day;
      r.fRestartFullSearchClock = true;
    }
    tTriggerBatchM = in.local + kBatchPeriod;
    r.posts.push_back(MakeRunEvent(4, 1, 1000));
  }
  if (tTriggerChanLineupChangeM < in.now) {
    int32_t generation = 0;
    // A failed read keeps the old version, and the comparison is repeated 600 s later.
    if (in.lineupGeneration && in.lineupGeneration(&generation) && generation > nLineupVersionM) {
      nLineupVersionM = generation;
      r.posts.push_back(EvtEvent::Make(23, 10));
    }
    tTriggerChanLineupChangeM = in.now + kLineupPeriod;
  }
  return r;
}
