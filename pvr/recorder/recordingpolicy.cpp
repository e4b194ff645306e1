// The recorder's ranking of recordings.
#include "pvr/recorder/recordingpolicy.h"

#include <cstdio>
#include <initializer_list>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbthumbsrating.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "runtime/zelassert.h"

namespace {

// Ranks recordings for deletion and for scheduling, and answers the questions that follow from the
// ranks. A rank is a TvPriority: level is compared first, then tie1, then tie2, and some levels
// compare tie1 as a thumbs rating, so ranks must go through the matching comparison method. In
// deletion the lower rank goes first. Constructing a policy registers it in PVRGlobals, where the
// free comparison functions look it up, so one must exist before they are called. The remaining
// methods turn request options into behaviour values and test list items by state and behaviour.
int64_t WholeSeconds(ZelTime t) { return t.Value() / ZelTime::kNsPerSec; }
uint32_t Word(int64_t seconds) { return static_cast<uint32_t>(seconds); }
ZelTime Seconds(int64_t s) { return ZelTime(s * ZelTime::kNsPerSec); }

// Compares instead of subtracting, because the difference of two unsigned words would wrap for
// values such as an inverted start time.
int32_t CompareU(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Unpacks both words as ratings and normalizes them before comparing, so the order is that of
// DbThumbsRating and not of the raw integers.
int32_t CompareThumbs(uint32_t a, uint32_t b) {
  DbThumbsRating ra(a), rb(b);
  ra.Normalize();
  rb.Normalize();
  if (DbThumbsRating::FLess(ra, rb)) return -1;
  return DbThumbsRating::FGreater(ra, rb) ? 1 : 0;
}

bool FStored(const DbRecordingListItem* item) { return item->GetRecordingRef().idFile != 0; }

bool OneOf(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}

}  // namespace

// The buffer is static and the next call overwrites it, so copy the text before formatting another
// priority. Level 6 with ties 0 and 255 reads " 6:00000000:000000ff".
const char* TvPriority::Text() const {
  static char text[32];
  snprintf(text, sizeof text, "%2ld:%08lx:%08lx", static_cast<long>(level), static_cast<unsigned long>(tie1),
           static_cast<unsigned long>(tie2));
  return text;
}

TvRecordingPolicy::TvRecordingPolicy() : ZelCore(kOwnerRecorder) {
  // The globals are created before the policy is stored in them.
  PVRGlobals::Create();
  PVRGlobals::SetRecordingPolicy(this);
}

void TvRecordingPolicy::Get(ref<TvRecordingPolicy>* out) { PVRGlobals::GetRecordingPolicy(out); }

int32_t CompareDeletionPriorities(const TvPriority& a, const TvPriority& b) {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  ZelRtAssert(policy, "CompareDeletionPriorities");
  return policy->CompareDeletionPriorities(a, b);
}

int32_t CompareSchedulingPriorities(const TvPriority& a, const TvPriority& b) {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  ZelRtAssert(policy, "CompareSchedulingPriorities");
  return policy->CompareSchedulingPriorities(a, b);
}

void UnregisterRecordingPolicy() {
  ref<PVRGlobals> g;
  PVRGlobals::Instance(&g);
  // Does nothing when the globals do not exist. Once the policy is cleared, the free comparison
  // functions have none to ask until another is registered.
  if (g) PVRGlobals::SetRecordingPolicy(nullptr);
}

int32_t TvKeluRecordingPolicy::GetLowSpaceThreshold() { return RmGetInteger(kRmLowSpaceThreshold); }

TvPriority TvKeluRecordingPolicy::GetDeletionPriority(const DbRecordingListItem* item, ZelTime now) {
  DbObjId recording = item->GetRecordingRef();
  // Tested first, so being watched outranks expiry and a passed deletion time; no level given here
  // is above 22.
  if (PvrIsRecordingPlaying(recording)) return TvPriority{22, 0, 0};
  int32_t beingRecorded = PvrIsRecordingInProgress(recording);
  ZelTime deletion = item->GetDeletionTime();
  // A deletion time under one whole second counts as not set; otherwise it must lie strictly in
  // the past. Expiry below is inclusive: a recording expires at the very instant of its expiration
  // time.
  int32_t early = WholeSeconds(deletion) != 0 && deletion.Value() < now.Value();
  int32_t expired = now.Value() >= item->GetExpirationTime().Value();
  return ComputeDeletionPriority(item, expired, beingRecorded, early);
}

// Viewer-deleted and early items are settled before the disk behaviour is looked at, so they go
// first whatever their kind. After that tie2 orders equals: a plain time makes the earlier one go
// first, an inverted one the later. Starts 100 and 200 invert to 4294967195 and 4294967095, so the
// recording that started at 200 goes first.
TvPriority TvKeluRecordingPolicy::ComputeDeletionPriority(const DbRecordingListItem* item, int32_t expired,
                                                         int32_t beingRecorded, int32_t early) {
  if (item->GetState() == 5) return TvPriority{1, 0, 0};
  if (early) return TvPriority{2, 0, 0};
  uint32_t exp = Word(WholeSeconds(item->GetExpirationTime()));
  uint32_t start = Word(WholeSeconds(item->GetShowingStartTime()));
  bool scheduled = item->GetState() == 6;
  switch (item->GetDiskBehavior()) {
    case 1:
      return expired ? TvPriority{10, 0, exp} : TvPriority{21, 0, ~start};
    case 2:
      return expired ? TvPriority{10, 0, exp} : TvPriority{scheduled ? 19u : 20u, 0, ~start};
    case 3:
      return expired ? TvPriority{10, 0, exp} : TvPriority{scheduled ? 18u : 20u, 0, ~start};
    case 4:
      // Being recorded is tested before expiry, so a recording still being made stays at 14 even
      // past its expiration.
      if (beingRecorded) return TvPriority{14, 0, exp};
      return expired ? TvPriority{10, 0, exp} : TvPriority{13, 0, exp};
    case 5:
      if (beingRecorded) return TvPriority{14, 0, exp};
      return expired ? TvPriority{10, 0, exp} : TvPriority{12, 0, start};
    case 8:
      return expired ? TvPriority{3, 0, start} : TvPriority{22, 0, start};
    case 10:
      // The score goes into tie1, which CompareDeletionPriorities reads as a thumbs rating at
      // level 6: the lower rated goes first.
      return expired ? TvPriority{5, 0, start}
                     : TvPriority{6, static_cast<uint32_t>(item->GetSubPriority()), start};
    case 15:
      return expired ? TvPriority{3, 0, exp} : TvPriority{scheduled ? 18u : 20u, 0, ~start};
    // Any other disk behaviour ranks level with a viewer-deleted recording, so a new kind needs
    // its own case to be kept.
    default:
      return TvPriority{1, 0, 0};
  }
}

int32_t TvKeluRecordingPolicy::CompareDeletionPriorities(const TvPriority& a, const TvPriority& b) {
  if (int32_t c = CompareU(a.level, b.level)) return c;
  // Only level 6 holds a rating in tie1. Both levels are equal by now, so testing a's is enough.
  int32_t c = a.level == 6 ? CompareThumbs(a.tie1, b.tie1) : CompareU(a.tie1, b.tie1);
  return c ? c : CompareU(a.tie2, b.tie2);
}

// Index 0 gives 10, the level of expired recordings with disk behaviours 1 to 5, which
// FShouldConsiderDeleting uses as its limit. An index outside the table gives 0, below every level
// ComputeDeletionPriority returns.
uint32_t TvKeluRecordingPolicy::GetLevelValue(int32_t level) {
  static const uint32_t kLevels[] = {10, 22, 20, 18, 19, 15, 8, 17};
  return level >= 0 && level < 8 ? kLevels[level] : 0;
}

TvPriority TvKeluRecordingPolicy::GetSchedulingPriority(const DbRecordingListItem* item) {
  // Inverted so that, at equal level and tie1, the earlier padded start compares higher.
  uint32_t tie2 = ~Word(WholeSeconds(item->GetPaddedStartTime()));
  if (PvrIsRecordingPlaying(item->GetRecordingRef())) return TvPriority{12, 0, tie2};
  uint32_t score = static_cast<uint32_t>(item->GetSubPriority());
  bool stored = FStored(item);
  switch (item->GetTunerBehavior()) {
    case 1:
    case 11:
      // An item not yet stored ranks at 13, above one being watched at 12; once it is stored it
      // drops to 9, or to 10 for tuner behaviours 3 and 4.
      return TvPriority{stored ? 9u : 13u, 0, tie2};
    case 2:
      return TvPriority{7, score, tie2};
    case 3:
    case 4:
      return TvPriority{stored ? 10u : 13u, 0, tie2};
    case 5:
      return TvPriority{2, 0, tie2};
    case 6:
      return TvPriority{3, score, tie2};
    case 7:
      return TvPriority{1, score, tie2};
    case 9:
      return TvPriority{4, 0, tie2};
    case 12:
      return TvPriority{6, 0, tie2};
    case 13:
      return TvPriority{5, 0, tie2};
    case 14:
      return TvPriority{8, 0, tie2};
    default:
      return TvPriority{1, 0, tie2};
  }
}

// The reading of tie1 depends on the level: at 1 the better rating ranks higher, at 7 the
// arguments are swapped so the lower one does, and elsewhere, as at 3, it is a plain number. A
// change to the levels in GetSchedulingPriority must be matched here.
int32_t TvKeluRecordingPolicy::CompareSchedulingPriorities(const TvPriority& a, const TvPriority& b) {
  if (int32_t c = CompareU(a.level, b.level)) return c;
  int32_t c = 0;
  if (a.level == 1)
    c = CompareThumbs(a.tie1, b.tie1);
  else if (a.level == 7)
    c = CompareThumbs(b.tie1, a.tie1);
  else
    c = CompareU(a.tie1, b.tie1);
  return c ? c : CompareU(a.tie2, b.tie2);
}

// Flags 0 and 1 give the levels GetSchedulingPriority uses for tuner behaviour 1 when not stored
// and when stored; keep the two in step.
uint32_t TvKeluRecordingPolicy::GetExplicitRecordingLevel(int32_t flag) { return flag == 0 ? 13 : flag == 1 ? 9 : 0; }

// The first test that holds decides, so order is precedence: with F(3) and F(2) both true the
// result is 4, not 3. The three Choose methods below work the same way, each with its own order.
uint8_t TvKeluRecordingPolicy::ChooseTunerBehavior(const TvRecordingRequest& r) {
  return r.F(3) ? 4 : r.F(2) ? 3 : r.F(6) ? 9 : r.F(7) ? 14 : 1;
}

uint8_t TvKeluRecordingPolicy::ChooseDiskBehavior(const TvRecordingRequest& r) {
  return r.F(3) ? 7 : r.F(2) ? 1 : r.F(6) ? 15 : r.F(4) ? 2 : r.F(5) ? 4 : 5;
}

uint8_t TvKeluRecordingPolicy::ChooseProgramGuideBehavior(const TvRecordingRequest& r) {
  return r.F(7) ? 8 : r.F(1) ? 3 : r.F(3) ? 4 : 1;
}

uint8_t TvKeluRecordingPolicy::ChoosePresentationBehavior(const TvRecordingRequest& r) {
  return r.F(3) ? 4 : r.F(7) ? 10 : 1;
}

// Only 3 and 4 survive a change; any other tuner behaviour, such as 9, becomes 1.
uint8_t TvKeluRecordingPolicy::KeepTunerBehavior(const TvRecordingChangeRequest& r) {
  int32_t tuner = r.item->GetTunerBehavior();
  return tuner == 3 || tuner == 4 ? static_cast<uint8_t>(tuner) : 1;
}

uint8_t TvKeluRecordingPolicy::KeepDiskBehavior(const TvRecordingChangeRequest& r) {
  int32_t disk = r.item->GetDiskBehavior();
  uint8_t kept = disk == 1 || disk == 7 ? static_cast<uint8_t>(disk) : 5;
  // F(6) is tested before F(7) and gives 2, except that an item already at 1 stays there. F(7)
  // gives 4 whatever was kept: disk 7 becomes 2 with F(6) and 4 with F(7) alone.
  if (r.options.F(6)) return kept == 1 ? kept : 2;
  if (r.options.F(7)) return 4;
  return kept;
}

uint8_t TvKeluRecordingPolicy::KeepProgramGuideBehavior(const TvRecordingChangeRequest& r) {
  return r.item->GetProgramGuideBehavior() == 3 ? 3 : 1;
}

uint8_t TvKeluRecordingPolicy::KeepPresentationBehavior(const TvRecordingChangeRequest& r) {
  return r.item->GetPresentationBehavior() == 4 ? 4 : 1;
}

int32_t TvKeluRecordingPolicy::FNotViewerDeleted(const DbRecordingListItem* item) { return item->GetState() != 5; }

// State 6 passes with any disk behaviour; other states fail for behaviours 2 and 3, and State 5
// fails throughout.
int32_t TvKeluRecordingPolicy::FStateAndDiskTest(const DbRecordingListItem* item) {
  int32_t disk = item->GetDiskBehavior();
  return item->GetState() != 5 && (item->GetState() == 6 || (disk != 2 && disk != 3));
}

// An id code of zero kind and zero number means no id and is not tracked. The guide behaviours
// accepted here include both that FNoReRecordApplies accepts, so what passes there passes here
// too.
int32_t TvKeluRecordingPolicy::FGuideIdTracked(const DbRecordingListItem* item) {
  DbProgramIdCode id = item->GetProgramIdCode();
  return (id.kind != 0 || id.number != 0) && OneOf(item->GetProgramGuideBehavior(), {1, 2, 5, 7});
}

int32_t TvKeluRecordingPolicy::FNoReRecordApplies(const DbRecordingListItem* item) {
  DbProgramIdCode id = item->GetProgramIdCode();
  return (id.kind != 0 || id.number != 0) && OneOf(item->GetProgramGuideBehavior(), {2, 5});
}

int32_t TvKeluRecordingPolicy::FStillOpen(const DbRecordingListItem* item, ZelTime now) {
  // Negative while the showing is still to come, which is below any positive keep window, so such
  // an item counts as open.
  int64_t sinceStart = now.Value() - item->GetShowingStartTime().Value();
  switch (item->GetDiskBehavior()) {
    case 1:
    case 2:
    case 3:
    case 15:
      return item->GetState() == 6;
    case 4:
      return !FStored(item);
    case 10:
      return sinceStart < GetSuggestionKeepWindow().Value();
    case 8:
      return sinceStart < GetDataCaptureKeepWindow().Value();
    default:
      return 0;
  }
}

int32_t TvKeluRecordingPolicy::FPresentationShown(const DbRecordingListItem* item) {
  return OneOf(item->GetPresentationBehavior(), {1, 2, 3, 9, 10});
}

// Behaviour 4 is in this list but not in FPresentationShown's, so such an item is neither shown
// nor hidden. Do not treat one test as the opposite of the other.
int32_t TvKeluRecordingPolicy::FPresentationHidden(const DbRecordingListItem* item) {
  return !OneOf(item->GetPresentationBehavior(), {1, 2, 3, 4, 9, 10});
}

// The resource values for these windows and times are whole seconds and are read again on each
// call.
ZelTime TvKeluRecordingPolicy::GetSuggestionKeepWindow() { return Seconds(RmGetInteger(kRmSuggestionKeepWindow)); }
ZelTime TvKeluRecordingPolicy::GetSuggestionLookahead() { return Seconds(RmGetInteger(kRmSuggestionLookahead)); }
ZelTime TvKeluRecordingPolicy::GetDataCaptureKeepWindow() { return Seconds(RmGetInteger(kRmDataCaptureKeepWindow)); }
ZelTime TvKeluRecordingPolicy::GetDailyDataTime() { return Seconds(RmGetInteger(kRmDailyDataTime)); }

int32_t TvKeluRecordingPolicy::GetStartProximity(const DbRecordingListItem* item, ZelTime now) {
  int64_t d = WholeSeconds(ZelTime(now.Value() - item->GetPaddedStartTime().Value()));
  return d < 86400 ? 2 : d < 172800 ? 1 : 0;
}

// 172800 seconds is 48 hours.
ZelTime TvKeluRecordingPolicy::GetDefaultKeepTime() { return Seconds(172800); }

int32_t TvKeluRecordingPolicy::FNotWatchOnly(const DbRecordingListItem* item) { return item->GetTunerBehavior() != 4; }

// Decides whether the candidate may go for the claim toBeat; a null candidate is accepted without
// a look at its rank. The refusals are cumulative: with toBeat at level 13, a candidate at level
// 12 ranks below the claim, yet it is refused when `needing` is null because 12 is above the limit
// of 10.
int32_t TvKeluRecordingPolicy::FShouldConsiderDeleting(const DbRecordingListItem* candidate, const TvPriority& p,
                                                      const DbRecordingListItem* needing, const TvPriority& toBeat) {
  if (!candidate) return 1;
  int32_t disk = candidate->GetDiskBehavior();
  // These limits hold however strong the claim is: nothing at level 20 or above goes, which covers
  // the recording being watched at 22.
  if ((disk == 10 && p.level > kLevelNeverAsked) || (disk == 14 && p.level > 11) || p.level >= 20) return 0;
  // Only what ranks below the claim goes for it.
  if (CompareDeletionPriorities(p, toBeat) >= 0) return 0;
  // The live cache has no viewer to ask: it takes only what would go as
  // expired, never a recording the viewer keeps or one being made.
  if (!needing && p.level > GetLevelValue(0)) return 0;
  // A suggestion takes only what goes without the viewer's question.
  if (needing && needing->GetDiskBehavior() == 10 && p.level > kLevelNeverAsked) return 0;
  return 1;
}

int32_t TvKeluRecordingPolicy::FNeedToAsk(const DbRecordingListItem* candidate, const TvPriority& p, ZelTime now) {
  // Without a candidate the rank alone decides: level 17 and up asks, since any ties at 17 compare
  // at least equal to {17, 0, 0}.
  if (!candidate) return CompareDeletionPriorities(p, TvPriority{17, 0, 0}) >= 0;
  if (p.level <= kLevelNeverAsked) return 0;
  // An expired recording goes without a question; one that expires exactly now already counts as
  // expired, as in GetDeletionPriority.
  return candidate->GetExpirationTime().Value() > now.Value();
}

// Equal ranks pass, unlike in FShouldConsiderDeleting, where a tie with the claim is refused.
int32_t TvKeluRecordingPolicy::FAtMost(const TvPriority& a, const TvPriority& b) {
  return CompareDeletionPriorities(a, b) <= 0;
}
