// Recording-state and thumbs icons, and small operations the screens share.
#include "ui/framework/recicons.h"

#include <unistd.h>

#include "db/cache/dbjob.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "graphics/resourcemanager.h"
#include "graphics/osdregion.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/kelupath.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitext.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"

namespace {

// Turns recorder items, ratings and expiration dates into icon ids, and holds small drawing, delay
// and lookup helpers. Item and rating reads go through this one shared pointer; while it is null
// there are no items and ratings keep their default. The NoRetry function does its reads in the
// caller's job, and its wrapper runs it under DbRetryJob. Icon id 0 means no icon throughout.
UiRecorderSeams* gSeams = nullptr;

constexpr int32_t kMaxItems = 64;

// Zeroes the count before the read, so a retried job never sees the count of an earlier attempt.
ZelStatus Items(const DbObjId& showing, UiRecordingListItem* items, int32_t* count) {
  *count = 0;
  return gSeams ? gSeams->GetRecordingListItemsForShowing(showing, items, kMaxItems, count) : kZelOk;
}

// Recorded kinds: (presentation behaviour, flag) pairs and their icons.
struct RecordedRule {
  int32_t presentation;
  uint32_t flag;
  RmId icon;
};
// The flags here add up to kUiIconRecordedKinds (0x40 + 0x10 + 0x08 + 0x04 = 0x5C); a flag outside
// that mask would not get past the test that guards the loop. Each presentation value appears
// once, so at most one rule matches an item.
constexpr RecordedRule kRecordedRules[] = {
    {3, 0x40, kRmIconRecordedC}, {2, 0x10, kRmIconRecordedA}, {9, 0x10, kRmIconRecordedD},
    {1, 0x08, kRmIconRecordedB}, {10, 0x08, kRmIconRecordedD}, {6, 0x04, kRmIconSaved},
};

UiTime Expiration(const DbRecording* recording) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(recording->GetExpirationDate()),
                   static_cast<uint32_t>(recording->DbRecordingBase::GetExpirationTime()));
  return t;
}

}  // namespace

// Keeps the pointer without taking ownership, so the object must outlive its use here. Null
// restores the defaults.
void SetUiRecorderSeams(UiRecorderSeams* seams) { gSeams = seams; }

ZelStatus UiRecorderSeams::GetThumbsRating(const DbObjId& target, DbThumbsRating* out) {
  return GetThumbsForSeriesOrProgram(target, "a", out);
}

// A set is six consecutive ids: levels -1, -2, -3 at offsets 0 to 2, then 1, 2, 3 at offsets 3 to
// 5. Level 2 in set 1 is 0x1D0017 + 4 = 0x1D001B. Only sets 4 and 5 have a seventh image, for no
// rating, which is why set 5 starts at 0x1D0030 and not 0x1D002F.
RmId GetThumbsIconId(int32_t level, int32_t iconSet, bool noRating) {
  static const RmId kBases[] = {0x1D0011, 0x1D0017, 0x1D001D, 0x1D0023, 0x1D0029, 0x1D0030};
  int32_t set = iconSet >= 1 && iconSet <= 5 ? iconSet : 0;
  if (level == 0) {
    if (!noRating) return 0;
    return set == 4 ? 0x1D002F : set == 5 ? 0x1D0036 : 0;
  }
  if (level < -3 || level > 3) return 0;
  uint32_t offset = level < 0 ? static_cast<uint32_t>(-level - 1) : static_cast<uint32_t>(level + 2);
  return kBases[set] + offset;
}

ref<ImageCacheItem> GetThumbsIconImage(int32_t level, int32_t iconSet, bool noRating) {
  RmId id = GetThumbsIconId(level, iconSet, noRating);
  return id ? RmGetImage(id) : nullptr;
}

ZelStatus GetEpisodeStateIconNoRetry(ZelMempool* pool, const DbObjId& showing, const DbObjId& thumbsTarget,
                                     uint32_t flags, RmId* icon) {
  (void)pool;
  *icon = 0;
  if (showing.idFile == 0 || flags == 0) return kZelOk;
  UiRecordingListItem items[kMaxItems];
  int32_t count = 0;
  if (ZelStatus s = Items(showing, items, &count)) return s;
  // Only the last item returned decides the icon; earlier ones are ignored.
  const UiRecordingListItem* last = count > 0 ? &items[count - 1] : nullptr;
  if ((flags & kUiIconRecordingNow) && last && gSeams && gSeams->FBeingRecorded(last->recording)) {
    *icon = kRmIconRecordingNow;
    return kZelOk;
  }
  // The item must be in one of these states and the caller must have asked for the matching rule's
  // own flag. With presentation 1 and flags 0x10 no rule matches, and control falls through to the
  // thumbs.
  if ((flags & kUiIconRecordedKinds) && last && (last->state == 3 || last->state == 6 || last->state == 7)) {
    for (const RecordedRule& r : kRecordedRules)
      if (last->presentationBehavior == r.presentation && (flags & r.flag)) *icon = r.icon;
    if (*icon) return kZelOk;
  }
  if ((flags & kUiIconThumbs) && thumbsTarget.idFile != 0) {
    DbThumbsRating rating;
    if (gSeams) {
      if (ZelStatus s = gSeams->GetThumbsRating(thumbsTarget, &rating)) return s;
    }
    *icon = GetThumbsIconId(rating.GetLevel(), 0, false);
  }
  return kZelOk;
}

RmId GetEpisodeStateIcon(ZelMempool* pool, const DbObjId& showing, const DbObjId& thumbsTarget, uint32_t flags) {
  RmId icon = 0;
  ZelStatus s = DbRetryJob(pool, [&]() { return GetEpisodeStateIconNoRetry(pool, showing, thumbsTarget, flags, &icon); });
  return s ? 0 : icon;
}

ZelStatus GetSeriesThumbsIcon(ZelMempool* pool, const DbObjId& program, bool noRating, RmId* icon) {
  (void)pool;
  *icon = 0;
  ref<DbProgram> p;
  if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
  // These programs are refused before any rating is read, so the caller can tell "no series" from
  // "no icon", which is kZelOk with 0.
  if (p->FBitsFlag0() || p->FBitsFlag1() || !p->HasSeries()) return errDbNotFound;
  DbThumbsRating rating;
  if (gSeams) {
    if (ZelStatus s = gSeams->GetThumbsRating(p->GetSeries(), &rating)) return s;
  }
  if (rating.FKind1()) return kZelOk;
  *icon = GetIcon(rating, rating, noRating);
  return kZelOk;
}

// The order sets the priority: recording now, then the two presentation behaviours, and only then
// the dates. A saved recording whose date has passed thus still shows the saved icon.
RmId GetRecordingExpiryIcon(const DbRecording* recording, int32_t presentationBehavior) {
  if (recording->GetState() == 3) return kRmIconRecordingNow;
  if (presentationBehavior == 6) return kRmIconSaved;
  if (presentationBehavior == 7) return kRmIconKeptUntilDeleted;
  UiTime now, expiration = Expiration(recording), forever;
  now.Now();
  forever.SetForever();
  if (recording->GetState() == 5 || UiTime::Less(expiration, now)) return kRmIconExpired;
  if (UiTime::GreaterEqual(expiration, forever)) return kRmIconKeptForever;
  // The expiration is not before now here, since earlier times returned above. A difference of
  // exactly one day gives no icon.
  return expiration.GetSeconds() - now.GetSeconds() < UiTime::kSecondsPerDay ? kRmIconExpiresSoon : 0;
}

RmId GetRecordingExpiryIcon(ZelMempool* pool, const DbRecording* recording, const DbRecordingBehavior* behavior) {
  (void)pool;
  // Without a behavior, 0 matches neither 6 nor 7, so state and dates decide alone.
  return GetRecordingExpiryIcon(recording, behavior ? behavior->GetPresentationBehavior() : 0);
}

// Presentation behaviour 6 counts as past whatever its date. The recording's state is not
// consulted, unlike in the icon choice.
bool FRecordingPastExpiration(const DbRecording* recording, int32_t presentationBehavior) {
  UiTime now;
  now.Now();
  return UiTime::Less(Expiration(recording), now) || presentationBehavior == 6;
}

bool FShowingScheduledToRecord(ZelMempool* pool, const DbObjId& showing) {
  ZelPerfScope timer(0x80001);
  UiRecordingListItem items[kMaxItems];
  int32_t count = 0;
  ZelStatus s = DbRetryJob(pool, [&]() { return Items(showing, items, &count); });
  if (s) {
    ZelLog(0, prierr, "context", "Err %s from GetRecordingListItemsForShowing", ZelErrorName(s));
    return false;
  }
  // One qualifying item is enough. Items with the three skipped guide behaviours never count, even
  // in state 3. States 4 and 5 are passed over silently; any other state is logged and the search
  // goes on.
  for (int32_t i = count - 1; i >= 0; i--) {
    int32_t pgb = items[i].programGuideBehavior;
    if (pgb == 3 || pgb == 8 || pgb == 5) continue;
    int32_t state = items[i].state;
    if (state == 3 || state == 6 || state == 7) return true;
    if (state != 4 && state != 5) ZelLog(0, priinfo, "vxutil", "FShowingScheduledToRecord: invalid state");
  }
  return false;
}

void StepThumbsRating(DbThumbsRating* out, const DbThumbsRating& current, bool up) {
  // A rating of another kind counts as level 0, so the first step up gives 1 and the first step
  // down -1.
  int32_t level = current.FKind2() || current.FKind3() ? current.GetLevel() : 0;
  DbThumbsRating next;
  // Set before the limit test so that a refused step still yields the old level as kind 3.
  next.SetLevel(level, 3);
  if (up ? level >= 3 : level <= -3)
    Bonk();
  else
    next.SetLevel(level + (up ? 1 : -1), 3);
  *out = next;
}

int32_t GetVideoSessionKind(UiVideoProxy* proxy) {
  // A missing proxy counts as live television.
  if (!proxy || proxy->FLiveTv()) return 0;
  return proxy->FInputRecorded() ? 1 : 2;
}

const char* VideoSessionKindName(int32_t kind) {
  switch (kind) {
    case 0: return "LIVETV";
    case 1: return "RECORDING";
    case 2: return "COMPLETED";
    default: return "feh";
  }
}

int32_t UiDelayTicks(bool longDelay) {
  // The 64-bit type keeps ms * 60 from overflowing. 250 ms gives 15 ticks; 16 ms gives 0, because
  // the division drops the fraction.
  int64_t ms = RmGetInteger(longDelay ? kRmDelayLong : kRmDelayShort);
  return static_cast<int32_t>(ms * 60 / 1000);
}

void UiDelay(bool longDelay) { ZelSleepTicks(UiDelayTicks(longDelay)); }

void MakeCharString(ref<ZelString>* out, ZelMempool* pool, uint32_t code) { UiOut(out, pool, UiCharUtf8(code)); }

void DrawImageResource(RmId id, VxOsdRegion* region, int32_t x, int32_t y) {
  if (id == 0 || !region) return;
  // Centring comes before the clamp, so a region too small for the offset ends at 0: width 160
  // gives 80 - 81 = -1, drawn at 0. Width 720 gives 279.
  if (x == -1) x = region->GetOsdRegion()->GetWidth() / 2 - 81;
  if (y == -1) y = region->GetOsdRegion()->GetHeight() / 2 - 106;
  UiDrawResourceImage(region, id, x < 0 ? 0 : x, y < 0 ? 0 : y, 0);
}

void DrawHeaderBar(VxOsdRegion* region, int32_t x, int32_t y) {
  if (!region) return;
  UiDrawResourceImage(region, kRmHeaderBarLeft, x, y, 0);
  const Rect bar = UiDrawResourceImage(region, kRmHeaderBarMiddle, x + 10, y, 0);
  OsdRegion* osd = region->GetOsdRegion();
  const int32_t last = bar.right - 1;
  // The middle image must already be drawn, because its last column is read back from the region.
  // Each row is filled with its own pixel, which carries the bar's vertical shading to the edge.
  // Nothing is filled when the image is empty or already reaches the edge.
  if (bar.Width() > 0 && last + 1 < osd->GetWidth())
    for (int32_t row = bar.top; row < bar.bottom; row++)
      osd->FillRect(Rect(last + 1, row, osd->GetWidth(), row + 1), osd->GetPixel(last, row));
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255), 0, 0);
}

// Tests only that the path exists; the file is not opened.
bool FServiceDaemonReady() { return access(KeluPath("/var/tmp/vrphonehome.lck").c_str(), F_OK) == 0; }

void GetSignalTypeName(ref<ZelString>* out, ZelMempool* pool, int32_t sourceIndex) {
  switch (GetSignalSourceSignalType(pool, sourceIndex)) {
    case 1: UiOut(out, pool, UiRes(kRmSignalAntenna)); break;
    case 2:
    case 5: UiOut(out, pool, UiRes(kRmSignalCableBox)); break;
    case 3: UiOut(out, pool, UiRes(kRmSignalSatellite)); break;
    // Any other type gives empty text, not an error.
    default: UiOut(out, pool, ""); break;
  }
}

ref<ZelCore> GetIrDevice() {
  // The local reference holds the globals while the getter runs; null when there are none.
  ref<UiLibGlobals> g = GetUiLibGlobals();
  return g ? g->GetIrDevice() : nullptr;
}

ref<ZelCore> GetUiVideoManager() {
  ref<UiLibGlobals> g = GetUiLibGlobals();
  return g ? g->GetVideoManager() : nullptr;
}
