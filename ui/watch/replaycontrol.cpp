// The trick-play bar's keys, sounds and time-outs.
#include "ui/watch/replaycontrol.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/osddrawlist.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "ui/framework/textcontrol.h"
#include "ui/watch/watchusage.h"
#include "ui/watch/watchvideobase.h"
#include "video/outputstate.h"
#include "video/trickplay.h"
#include "video/videoproxy.h"

namespace {

// The bar covers x 50 to 665 and y 382 to 446. The labels, trough and cursor are placed relative
// to this corner, so moving the rectangle moves them together.
const Rect kReplayRect{50, 382, 50 + 615, 382 + 64};

// Ties a play speed, where 100 is normal and negative runs backwards, to a status number and its
// image.
struct SpeedStatus {
  int32_t speed, status;
  RmId image;
};
// No speed or status appears twice, so a lookup in either direction has one answer. The id after
// each image is its variant with the recording dot, for example 0xF0019 and 0xF001A, so a new row
// needs two free ids.
constexpr SpeedStatus kStatuses[] = {
    {100, 1, 0xF0019},   {0, 2, 0xF0017},     {50, 3, 0xF001B},    {-300, 6, 0xF001E}, {-1800, 7, 0xF0020},
    {-6000, 8, 0xF0022}, {300, 9, 0xF0011},   {1800, 10, 0xF0013}, {6000, 11, 0xF0015},
};
// Statuses 4 and 5 are set by screens, never from a speed.
constexpr RmId kStatus4Image = 0xF001B;
constexpr RmId kStatus5Image = 0xF0017;

// The same set is claimed and registered as background keys. It matches the cases in
// HandleRemoteKeyEvent, so a key added here needs a case there too.
constexpr WidgetKeySet kReplayKeys = WidgetKeyBit(TVKEY_CLEAR) | WidgetKeyBit(TVKEY_PLAY) | WidgetKeyBit(TVKEY_PAUSE) |
                                     WidgetKeyBit(TVKEY_PLAYSLOW) | WidgetKeyBit(TVKEY_FORWARD) |
                                     WidgetKeyBit(TVKEY_REVERSE) | WidgetKeyBit(TVKEY_REPLAY) |
                                     WidgetKeyBit(TVKEY_CATCHUP);

constexpr const char* kFranklin = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr int64_t kNs = 1000000000LL;

// Drops the fraction: 5,999,999,999 ns gives 5. The division comes before the narrowing, so clock
// times in nanoseconds are cut down before they must fit 32 bits.
int32_t Seconds(int64_t ns) { return static_cast<int32_t>(ns / kNs); }

// A reference whose first word is 0 or -1 names nothing.
bool FNullRef(const DbObjId& id) { return id.idFile == 0 || id.idFile == 0xFFFFFFFFu; }

}  // namespace

// A speed missing from the table gives 0, which Draw takes as a reason to leave out the status
// image, the cursor and its text.
int32_t ReplayStatusForSpeed(int32_t speed) {
  for (const SpeedStatus& s : kStatuses)
    if (s.speed == speed) return s.status;
  return 0;
}

// An unknown status gives 0, and the dot is not added to it, so 0 stays recognisable as no image.
// Statuses 4 and 5 have no table row, so the loop leaves their images alone.
RmId ReplayStatusImage(int32_t status, int32_t dot) {
  RmId image = 0;
  if (status == 4) image = kStatus4Image;
  if (status == 5) image = kStatus5Image;
  for (const SpeedStatus& s : kStatuses)
    if (s.status == status) image = s.image;
  return image && dot ? image + 1 : image;
}

// The result is in milliseconds and the order of the tests matters. Normal speed staying normal
// gives 3000 even with the short display, because it is tested first; a pause gives 60000, but 300
// with the short display.
int32_t ReplayHideTimeout(int32_t key, int32_t newSpeed, int32_t oldSpeed, int32_t shortDisplay) {
  if (key == TVKEY_REPLAY) return shortDisplay ? 300 : 800;
  if (newSpeed == 100 && oldSpeed == 100) return 3000;
  if (shortDisplay) return 300;
  if (newSpeed == 0) return 60000;
  if (newSpeed == 50) return 1000;
  return 3000;
}

// REPLAY has its own sound whatever the speed does. Otherwise a changed speed decides: 100 to 300
// plays 16, and 300 back to 100 plays 19. Pausing, or resuming from 0 or 50, gives 0, meaning
// silence.
int32_t ReplaySpeedSound(int32_t key, int32_t newSpeed, int32_t oldSpeed) {
  if (key == TVKEY_REPLAY) return 7;
  if (newSpeed == oldSpeed || newSpeed == kReplayNoChange) return 0;
  if (newSpeed == 6000 || newSpeed == -6000) return 18;
  if (newSpeed == 1800 || newSpeed == -1800) return 17;
  if (newSpeed == 300 || newSpeed == -300) return 16;
  if (newSpeed == 100 && (oldSpeed < -100 || oldSpeed > 100)) return 19;
  return 0;
}

// Both values are seconds: up to 3 hours the marks stand 15 minutes apart, up to 6 hours 30
// minutes, beyond that an hour. The result is at least 900, so JumpToTick can divide by it even
// when the duration is still 0.
int32_t ReplayTickInterval(int32_t duration) {
  if (duration >= 21601) return 3600;
  return duration <= 10800 ? 900 : 1800;
}

// The position is counted from the start of the buffer. An empty or reversed range gets a duration
// of 1800 and a size of 0, which keeps the duration usable as a divisor. DrawLiveTimes later
// replaces the duration and start with those of its clock window.
ReplayNumbers ReplayLiveNumbers(int32_t position, int32_t start, int32_t end) {
  ReplayNumbers n{};
  int32_t length = end - start;
  n.currentPos = std::max(position - start, 0);
  n.duration = length > 0 ? length : 1800;
  int32_t size = std::max(end - start, 0);
  n.replaySize = std::min(size, n.duration);
  n.replayStart = size > n.duration || start < 0 ? 0 : start;
  return n;
}

// Places the recorded part within the whole programme. With position 700, start 100, end 1900,
// nominal 3600 and offset 300, the position becomes 900, the duration 3600, and the recorded part
// starts at 300 with size 1800.
ReplayNumbers ReplayRecordingNumbers(int32_t position, int32_t start, int32_t end, int32_t nominal, int32_t offset) {
  ReplayNumbers n{};
  int32_t span = end - start;
  int32_t length = std::max(nominal, span);
  int32_t recorded = span + offset;
  // A recording that lacks only its last 45 s is shown as complete.
  int32_t rangeEnd = recorded < length && length >= 900 && length - recorded <= 45 ? length : recorded;
  // The offset is included here, unlike in the live numbers, so Draw must not add the range's
  // start a second time.
  n.currentPos = std::max(position - start + offset, 0);
  n.duration = length > 0 ? length : 1800;
  int32_t size = std::max(rangeEnd - offset, 0);
  n.replaySize = std::min(size, n.duration);
  n.replayStart = size > n.duration || offset < 0 ? 0 : offset;
  return n;
}

ReplayControl::ReplayControl(VxOsdRegion* region, UserSource* source)
    : BaseWidget(kReplayRect, region),
      nRecordingDurationM(kDefaultRecordingSeconds),
      nRecordingOffsetM(0),
      nClipDurationM(0),
      cachedRefM(DbNullObjId),
      nDemoFlagM(0),
      nRestrictedM(0),
      pendingRefM(DbNullObjId) {
  // The policy must exist before Reset, which reaches it through SetVideoSession and
  // SetTrickPlayEnabled without a null check.
  pPolicyM = new (Pool()) TrickPlayPolicy(source);
  Reset();
  // Any value but 0 makes times read as minutes and seconds; the value 1 also makes CATCHUP do
  // nothing. Reset does not touch it, so it is read once here.
  nDemoFlagM = GetDemoMode(Pool(), 1);
  const Rect& r = GetRequestedRect();
  const int32_t x = r.left, y = r.top;
  pBeginM = new (Pool()) TextControl(Rect{x + 3, y + 18, x + 53, y + 48}, region, nullptr, kFranklin, 16);
  pMiddleM = new (Pool()) TextControl(Rect{x + 245, y + 18, x + 295, y + 48}, region, nullptr, kFranklin, 16);
  pEndM = new (Pool()) TextControl(Rect{x + 551, y + 18, x + 601, y + 48}, region, nullptr, kFranklin, 16);
  // The end label's box starts inside the bar's last pixel: a text from its
  // left edge ran into the trough. Both ends are centred in their boxes.
  pBeginM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pEndM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  // Spans the bar's full width, because Draw shows it in place of the labels and trough when trick
  // play is off.
  pNotAvailableM = new (Pool()) TextControl(Rect{x, y + 20, r.right, y + 50}, region, nullptr,
                                            "file:///tvlib/font/ArialBlack.ttf", 14);
  pNotAvailableM->SetTextCStr("This feature not available.");
  SetClaimedKeys(kReplayKeys);
  SetBackgroundKeys(kReplayKeys);
  SetPriority(WIDGET_PRI_REPLAY);
}

ReplayControl::~ReplayControl() {
  pVideoSessionM = nullptr;
  pPolicyM = nullptr;
  pCachedShowingM = nullptr;
  pCachedRecordingM = nullptr;
  pBeginM = pMiddleM = pEndM = nullptr;
  pNotAvailableM = nullptr;
  pCursorTextM = nullptr;
}

UserSource* ReplayControl::GetKeyRepeatSource() const { return pPolicyM ? pPolicyM->pKeySourceM : nullptr; }

void ReplayControl::SetNotAvailableText(const char* utf8) { pNotAvailableM->SetTextCStr(utf8); }

// Returns the bar to having no session, with trick play enabled and the live layout. The demo and
// restricted flags survive.
void ReplayControl::Reset() {
  SetVideoSession(nullptr);
  SetTrickPlayEnabled(1);
  nModeM = 1;
  nCurrentPosM = nDurationM = nReplayStartM = nReplaySizeM = 0;
  nPlayStatusM = 0;
  fShowRecordingDotM = 0;
  nRedrawCountdownM = nHideCountdownM = 0;
  nHeartbeatCountM = 0;
  nRecordingDurationM = nClipDurationM = nRecordingOffsetM = 0;
  fPausedByKeyM = 0;
  cachedRefM = pendingRefM = DbNullObjId;
}

void ReplayControl::SetRestrictedSpeeds(int32_t flag) {
  nRestrictedM = flag;
  if (pPolicyM) pPolicyM->SetRestrictedSpeeds(flag);
}

void ReplayControl::SetVideoSession(TvVideoWatchProxy* session) {
  pVideoSessionM = session;
  pPolicyM->SetVideoSession(session);
  // Restarting the count gives a new session its own grace period, in which Refresh puts up with
  // unreadable positions.
  nHeartbeatCountM = 0;
}

void ReplayControl::SetTrickPlayEnabled(int32_t flag) {
  fTrickPlayEnabledM = flag;
  // The policy takes the opposite sense: trick play off means normal speed only.
  pPolicyM->SetNormalSpeedOnly(!flag);
}

void ReplayControl::Show() {
  SetDirty(1);
  SetWantShown(1);
  // The three -1 values stand for no key and the session's current speed on both sides, so at
  // normal speed the bar stays for 3 seconds.
  SetHideCountdown(-1, -1, -1);
}

void ReplayControl::Hide() { SetWantShown(0); }

void ReplayControl::SetHideCountdown(int32_t key, int32_t newSpeed, int32_t oldSpeed) {
  // Here -1 means the speed the session has now, which is 100 when there is no session.
  if (newSpeed == -1) newSpeed = CurrentSpeed();
  if (oldSpeed == -1) oldSpeed = CurrentSpeed();
  nHideCountdownM = ReplayHideTimeout(key, newSpeed, oldSpeed, FShortDisplay());
}

// --- keys -----------------------------------------------------------------

void ReplayControl::HandleRemoteKeyEvent(int32_t key) {
  // Read before the bar is asked for, because PLAY hides the bar only if it was already up; the
  // first PLAY must just bring it up.
  int32_t wasShown = GetWantShown();
  SetWantShown(1);
  int32_t oldSpeed = CurrentSpeed();
  if (!fTrickPlayEnabledM) {
    // CLEAR still works with trick play off. The other keys get the refusal sound and a fresh
    // time-out, so the viewer can read the message.
    if (key == TVKEY_CLEAR) {
      Hide();
    } else {
      Bonk();
      SetHideCountdown(key, -1, -1);
    }
  } else {
    // CLEAR and CATCHUP leave this value in place, so below they play no speed sound, keep the
    // pause flag and show the status of the old speed.
    int32_t newSpeed = kReplayNoChange;
    switch (key) {
      case TVKEY_CLEAR: Hide(); break;
      case TVKEY_PLAY:
        newSpeed = PolicySpeed(key);
        // PLAY during normal play takes the bar away.
        if (wasShown && oldSpeed == 100 && newSpeed == 100) Hide();
        break;
      case TVKEY_PAUSE:
      case TVKEY_PLAYSLOW:
      case TVKEY_REPLAY:
        newSpeed = PolicySpeed(key);
        break;
      case TVKEY_FORWARD:
      case TVKEY_REVERSE:
        newSpeed = OnPlayDirection(key == TVKEY_FORWARD, oldSpeed);
        break;
      case TVKEY_CATCHUP: OnCatchup(); break;
      default: break;
    }
    if (key != TVKEY_CLEAR) PostKeyUsage(key, newSpeed);
    if (int32_t sound = ReplaySpeedSound(key, newSpeed, oldSpeed)) PlaySound(sound);
    // Zero makes the next heartbeat mark the bar for redrawing instead of waiting out the current
    // interval.
    nRedrawCountdownM = 0;
    // A key that leaves the speed alone (CLEAR taking the bar away) leaves
    // the viewer's pause: leaving then keeps the bookmark and offers no
    // deletion.
    if (newSpeed != kReplayNoChange) fPausedByKeyM = newSpeed == 0;
    SetHideCountdown(key, newSpeed, oldSpeed);
    // A winding key that ends at speed 0 takes the bar away rather than leave it up for the pause
    // time-out.
    if (newSpeed == 0 && (key == TVKEY_FORWARD || key == TVKEY_REVERSE)) Hide();
    // Sets the status without waiting for the next Refresh, which derives it again from the
    // session's speed.
    nPlayStatusM = ReplayStatusForSpeed(newSpeed == kReplayNoChange ? oldSpeed : newSpeed);
  }
  if (GetWantShown()) SetDirty(1);
}

// A refused key returns the old speed, so the caller sees no change and plays no speed sound on
// top of the refusal sound.
int32_t ReplayControl::OnPlayDirection(int32_t forward, int32_t oldSpeed) {
  if (!FHasSession()) {
    ZelLog(0, 4, "ReplayControl", "WARNING: ReplayControl::OnPlayDirection: pVideoSessionM was NULL!");
    Bonk();
    return oldSpeed;
  }
  if (!FSessionHasInput()) {
    ZelLog(0, 4, "ReplayControl", "WARNING: ReplayControl::OnPlayDirection: VideoSession had no output!");
    Bonk();
    return oldSpeed;
  }
  // The live point cannot be passed.
  if (forward && oldSpeed == 100 && FNearLive(kTrickLiveMs)) Bonk();
  // The policy is still asked after the refusal sound near the live point; it decides the
  // resulting speed.
  return PolicySpeed(forward ? TVKEY_FORWARD : TVKEY_REVERSE);
}

// Chooses among three behaviours: a 30-second skip in skip mode, a jump to live in a live session,
// and otherwise moves between the start, marks and end of a recording or clip. Without a session,
// output or readable position it refuses.
void ReplayControl::OnCatchup() {
  if (!FHasSession()) {
    ZelLog(0, 4, "ReplayControl", "WARNING: ReplayControl::OnCatchup: pVideoSessionM was NULL!");
    Bonk();
    return;
  }
  if (!FSessionHasInput()) {
    ZelLog(0, 4, "ReplayControl", "WARNING: ReplayControl::OnCatchup: VideoSession had no output!");
    Bonk();
    return;
  }
  if (nDemoFlagM == 1) return;
  PlaySound(7);
  TvOutputPosition info{};
  if (ZelStatus s = ReadPlayInfo(&info)) {
    ZelLog(0, 4, "ReplayControl", "WARNING: OnCatchup(): stale PlayInfo (%s)!", ZelErrorName(s));
    Bonk();
    return;
  }
  const int32_t position = Seconds(info.position), start = Seconds(info.begin), end = Seconds(info.end);
  const int32_t speed = CurrentSpeed();
  // Pause, slow and normal play skip ahead; winding at 300 or faster, in either direction, falls
  // through to the jumps below.
  if (FSkipMode() && speed >= -299 && speed <= 299) {
    SetSpeed(100);
    SessionSkipBy(30 * kNs);
  } else if (SessionType() == kLiveSession && !FPlayingActiveRecording()) {
    // Already at the live point, or running backwards, there is nothing to catch up to, so the key
    // is refused.
    if (FNearLive(kTrickLiveMs) || speed < 0) {
      Bonk();
    } else {
      SetSpeed(100);
      SessionJumpToLive();
    }
  } else {
    int32_t nearEnd;
    // In mode 1 the recording is still growing, so its end is no fixed target and the session
    // judges the nearness.
    if (WatchMode() == 1) {
      nearEnd = FNearLive(kTrickLiveMs);
    } else {
      // The target lies 30 seconds before the end, or 5 for a clip, but not before the start. For
      // a recording from 0 to 3600 it is 3570, and positions from 3565 on count as near the end.
      int32_t target = std::max(start, end - (SessionType() == kClipSession ? 5 : 30));
      nearEnd = position + 5 >= target;
    }
    // Near the end the key wraps to the start. Elsewhere, paused to normal speed goes to the end,
    // while winding goes to the next mark in its direction.
    if (nearEnd) JumpToStart();
    else if (speed >= 0 && speed <= 100) JumpToEnd(start, end);
    else JumpToTick(speed > 100, position, start, end);
  }
  SetHideCountdown(TVKEY_CATCHUP, CurrentSpeed(), CurrentSpeed());
}

void ReplayControl::JumpToStart() {
  SetSpeed(100);
  SessionJumpToStart();
}

void ReplayControl::JumpToEnd(int32_t start, int32_t end) {
  SetSpeed(100);
  // For a growing recording the end is the live point, so the session finds it.
  if (WatchMode() == 1) {
    SessionJumpToLive();
    return;
  }
  // Must agree with the target in OnCatchup: landing here counts as near the end, so a second
  // press wraps to the start.
  int32_t target = std::max(start, end - (SessionType() == kClipSession ? 5 : 30));
  SessionSeekTo(target * kNs);
}

// Marks are multiples of the interval in bar time, so the offset is added before rounding down and
// taken off again. With interval 900, offset 300 and position 1000, the marks around it are 600
// and 1500; forward seeks to 1505, backward to 595. The speed is left alone, so winding goes on.
void ReplayControl::JumpToTick(int32_t forward, int32_t position, int32_t start, int32_t end) {
  const int32_t t = ReplayTickInterval(nDurationM);
  const int32_t shift = nRecordingOffsetM > 0 ? nRecordingOffsetM : 0;
  int32_t p = t * ((position + shift) / t) - shift;
  int32_t n = p + t;
  int32_t target;
  if (forward) {
    // A mark in the last 30 seconds, or past the end, would land beyond the usual end target, so
    // the jump goes there instead.
    if (n >= end - 30) {
      JumpToEnd(start, end);
      return;
    }
    target = n + 5;
  } else {
    if (start >= p) {
      JumpToStart();
      return;
    }
    // Stopping 5 seconds before the mark makes the next backward press find the mark before it.
    // Below 6 the mark itself is used: 6 gives 1, 5 stays 5.
    target = p < 6 ? p : p - 5;
  }
  // The upper bound is raised to the start if the range is reversed, because std::clamp needs its
  // bounds in order.
  target = std::clamp(target, start, std::max(start, end));
  SessionSeekTo(target * kNs);
}

// Only code 1 brings the bar up. It is reported as a PLAY key at the current speed, though no key
// was pressed.
void ReplayControl::OnEndOfPlay(int32_t code, int32_t) {
  if (code != 1) return;
  Show();
  PostKeyUsage(TVKEY_PLAY, CurrentSpeed());
}

// --- time -----------------------------------------------------------------

void ReplayControl::OnHeartbeat(int32_t elapsedMs) {
  // Counted even while the bar is hidden, because the grace period in Refresh runs from the
  // session's start, not from the bar's appearance.
  nHeartbeatCountM++;
  if (!GetWantShown()) return;
  if (!FNullRef(pendingRefM)) {
    // Not started when last read: read it again, whatever was cached.
    DbObjId pending = pendingRefM;
    // Without this the update would find the id already cached and return at once.
    // ComputeDurations sets the pending id again while the recording has not started, so the
    // reading repeats on each heartbeat with the bar up.
    cachedRefM = DbNullObjId;
    // A failed read ends the waiting, so a broken recording is not fetched on every heartbeat.
    if (UpdateDurationAndOffsetForRecordingID(pending) != kZelOk) pendingRefM = DbNullObjId;
    SetDirty(1);
  }
  int32_t speed = CurrentSpeed();
  nRedrawCountdownM -= elapsedMs;
  if (nRedrawCountdownM <= 0) {
    SetDirty(1);
    // Winding, or a programme of 5 minutes or less, moves the cursor quickly enough to need the
    // faster rate.
    nRedrawCountdownM = speed > 100 || speed < 0 || nDurationM <= 300 ? kFastRedrawMs : kSlowRedrawMs;
  }
  // The bar stays up while winding fast.
  if (FShortDisplay() || (speed >= -299 && speed <= 1799)) nHideCountdownM -= elapsedMs;
  // At 1800 and above, or -300 and below, the countdown stands still, so its remaining time keeps
  // the bar up. The short display counts down at any speed.
  if (nHideCountdownM <= 0) Hide();
}

// --- durations ------------------------------------------------------------

void ReplayControl::SetCachedRecording(DbRecording* recording) {
  pCachedRecordingM = recording;
  pCachedShowingM = nullptr;
  if (recording) {
    cachedRefM = recording->GetObjectRef();
    ref<DbShowing> showing;
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // Cleared at the start of the job, so that a repeated run does not keep a result from the
      // one before.
      showing = nullptr;
      return recording->GetShowingObject(&showing);
    });
    if (s != kZelOk) {
      ZelLog(0, 6, "ReplayControl", "WARNING: SetCachedRecording: error %s from pRecording->GetShowing()!",
             ZelErrorName(s));
      // A missing showing is not fatal: ComputeDurations falls back to the recording's own length.
      showing = nullptr;
    }
    pCachedShowingM = showing;
  } else {
    cachedRefM = DbNullObjId;
  }
  // A clip takes its length from nClipDurationM in Refresh, so the recording's durations are not
  // computed for it.
  if (SessionType() != kClipSession) ComputeDurations(recording, pCachedShowingM.get());
}

ZelStatus ReplayControl::UpdateDurationAndOffsetForRecordingID(const DbObjId& id) {
  // An id already cached, or one that names nothing, counts as success and leaves the durations as
  // they are.
  if (id == cachedRefM || FNullRef(id)) return kZelOk;
  // Remembered before the fetch, so if it fails, Refresh does not repeat the database read at
  // every redraw.
  cachedRefM = id;
  ref<DbRecording> recording;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    recording = nullptr;
    return DbRecording::Fetch(id, &recording);
  });
  if (s != kZelOk) {
    ZelLog(0, 3, "ReplayControl",
           "WARNING: UpdateDurationAndOffsetForRecordingID: error %s from DbRecording::Open() on %ld/%ld!",
           ZelErrorName(s), static_cast<long>(id.idFile), static_cast<long>(id.idSubobject));
    return s;
  }
  ref<DbShowing> showing;
  s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    showing = nullptr;
    return recording->GetShowingObject(&showing);
  });
  if (s != kZelOk) {
    ZelLog(0, 6, "ReplayControl",
           "WARNING: UpdateDurationAndOffsetForRecordingID: error %s from pRecording->GetShowing()!", ZelErrorName(s));
    showing = nullptr;
  }
  ComputeDurations(recording.get(), showing.get());
  return kZelOk;
}

void ReplayControl::ComputeDurations(DbRecording* recording, DbShowing* showing) {
  // Cleared first, so that just a recording that has not started sets it again below.
  pendingRefM = DbNullObjId;
  if (!recording) return;
  if (!recording->FIsStarted()) {
    nRecordingOffsetM = 0;
    nRecordingDurationM = showing ? showing->GetDuration() : kDefaultRecordingSeconds;
    pendingRefM = recording->GetObjectRef();
    return;
  }
  if (showing) {
    // The bar covers the padded programme. A 3600-second showing with 60 seconds before and 120
    // after gives 3780.
    nRecordingDurationM = showing->GetDuration() + recording->GetStartPadding() + recording->GetEndPadding();
    ZelTime showingStart;
    showing->GetStartTime(&showingStart);
    // The offset is how late the recording began against its padded start. For a showing at 20:00
    // with 60 seconds of padding, starting at 19:59 gives 0 and starting at 20:04 gives 300.
    nRecordingOffsetM =
        Seconds(recording->GetStartTime().Value()) + recording->GetStartPadding() - Seconds(showingStart.Value());
  } else {
    nRecordingDurationM = recording->GetDurationSeconds();
    nRecordingOffsetM = 0;
  }
}

// --- drawing --------------------------------------------------------------

void ReplayControl::Refresh() {
  // Without a session or output nothing is drawn and the last numbers stay.
  if (!FHasSession() || !FSessionHasInput()) return;
  TvOutputPosition info{};
  if (ReadPlayInfo(&info) != kZelOk) {
    // The first samples after a start may be stale: try again soon.
    if (nHeartbeatCountM <= 4) {
      // The next heartbeat then finds the countdown used up and asks for another draw.
      nRedrawCountdownM = 0;
      return;
    }
    // After the fourth heartbeat the bar is drawn from zeros rather than not at all.
    info = TvOutputPosition{};
  }
  const int32_t position = Seconds(info.position), start = Seconds(info.begin), end = Seconds(info.end);
  const int32_t watchMode = WatchMode();
  ReplayNumbers n;
  if (watchMode == 0) {
    n = ReplayLiveNumbers(position, start, end);
  } else {
    const int32_t clip = SessionType() == kClipSession;
    if (SessionType() == kLiveSession) {
      DbObjId playing = PlayingRecording();
      // The session does not name its recording yet, so drawing waits for a later heartbeat.
      if (FNullRef(playing)) {
        nRedrawCountdownM = 0;
        return;
      }
      if (!(playing == cachedRefM)) UpdateDurationAndOffsetForRecordingID(playing);
    }
    const int32_t nominal = clip ? nClipDurationM : nRecordingDurationM;
    // A recording that began early has a negative offset, which the bar shows as 0. Clips have no
    // offset.
    const int32_t offset = nRecordingOffsetM > 0 && !clip ? nRecordingOffsetM : 0;
    n = ReplayRecordingNumbers(position, start, end, nominal, offset);
  }
  // Stored afresh on every pass, because DrawLiveTimes changes these fields in place and would
  // otherwise work on its own results.
  nCurrentPosM = n.currentPos;
  nDurationM = n.duration;
  nReplaySizeM = n.replaySize;
  nReplayStartM = n.replayStart;
  nModeM = watchMode == 0 ? 1 : 0;
  fShowRecordingDotM = watchMode == 1;
  nPlayStatusM = ReplayStatusForSpeed(CurrentSpeed());
  Draw();
  Yield();
}

void ReplayControl::SetLabel(TextControl* label, ZelString* text) {
  label->SetText(text);
  label->Draw();
}

// Short clips read as seconds, demo mode as minutes and seconds, the rest as hours and minutes. So
// 3725 gives "62:05" in demo mode and "1:02" otherwise, where the seconds are dropped.
void ReplayControl::FormatSeconds(ref<ZelString>* out, int32_t seconds) {
  char text[32];
  if (SessionType() == kClipSession && nClipDurationM <= 90)
    snprintf(text, sizeof text, "%d s", seconds);
  else if (nDemoFlagM != 0)
    snprintf(text, sizeof text, "%i:%.2i", seconds / 60, seconds % 60);
  else
    snprintf(text, sizeof text, "%i:%.2i", seconds / 3600, (seconds / 60) % 60);
  ZelString::Create(out, Pool(), text);
}

void ReplayControl::DrawLiveTimes() {
  // A one-hour window aligned to half hours round the live point.
  UiTime t = Now();
  t.ToLocal();
  if (FSessionHasInput()) {
    // Adding how far the picture lags behind the buffer's end turns its time into that of the live
    // point. The earlier of that and the clock is used, so the window does not run ahead of what
    // has been received.
    UiTime picture = PictureTime();
    if (picture.GetSeconds() != 0) {
      TvOutputPosition info{};
      if (ReadPlayInfo(&info) == kZelOk && info.position >= 0 && info.end >= info.position)
        picture.seconds += static_cast<uint32_t>(Seconds(info.end - info.position));
      picture.ToLocal();
      if (UiTime::Less(picture, t)) t = picture;
    }
  }
  t.microseconds = 0;
  UiTime window;
  // Goes back half an hour, then rounds down: 20:47 gives 20:00, and the window ends at 21:00. The
  // live point therefore falls in the second half.
  window.seconds = (t.seconds - 1800) / 1800 * 1800;
  UiTime windowEnd = window;
  windowEnd.seconds += 3600;
  ref<ZelString> begin, end;
  FormatTimeOfDay(&begin, window, Pool(), false, false, 0, true, false);
  FormatTimeOfDay(&end, windowEnd, Pool(), false, false, 0, true, false);
  SetLabel(pBeginM.get(), begin.get());
  SetLabel(pEndM.get(), end.get());
  nDurationM = 3600;
  const int32_t sinceWindow = static_cast<int32_t>(t.seconds - window.seconds);
  // The buffer ends at the live point, so its start is found by counting back. At 20:47, 2820
  // seconds into the window, a buffer of 1800 starts at 1020.
  nReplayStartM = sinceWindow - nReplaySizeM;
  if (nReplayStartM < 0) {
    // The part of the buffer older than the window is cut off in front. A buffer of 3600 would
    // start at -780, so the position loses 780, the size becomes 2820 and the start 0.
    nCurrentPosM += nReplayStartM;
    nReplaySizeM = sinceWindow;
    nReplayStartM = 0;
  }
  UiTime cursor = window;
  cursor.seconds += static_cast<uint32_t>(std::max(nReplayStartM + nCurrentPosM, 0));
  FormatTimeOfDay(&pCursorTextM, cursor, Pool(), false, false, 0, true, false);
}

// These times count from the programme's beginning, not the clock. The cursor's text is prepared
// here but placed by Draw, once the cursor's position is known.
void ReplayControl::DrawRecordingTimes() {
  ref<ZelString> begin, end;
  FormatSeconds(&begin, 0);
  FormatSeconds(&pCursorTextM, nCurrentPosM);
  FormatSeconds(&end, nDurationM);
  SetLabel(pBeginM.get(), begin.get());
  SetLabel(pEndM.get(), end.get());
}

void ReplayControl::Draw() {
  VxOsdRegion* region = GetDrawRegion();
  if (!region) return;
  // Its texts are over the picture (the check of what a person sees).
  osddraws::WidgetScope scope(this, "ReplayControl");
  OsdRegion* osd = region->GetOsdRegion();
  Invalidate();
  const int32_t x = GetRect().left, y = GetRect().top;
  UiDrawResourceImage(region, kBackgroundImage, x, y + 8, 1);
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255), 0, 0);
  if (!fTrickPlayEnabledM) {
    pNotAvailableM->Draw();
  } else {
    // Dropped so that the cursor cannot carry a text from an earlier draw.
    pCursorTextM = nullptr;
    if (nModeM == 1) DrawLiveTimes();
    else DrawRecordingTimes();
    pMiddleM->Draw();
    // Guards the divisions below, which scale seconds to pixels.
    if (nDurationM > 0) {
      const int64_t duration = nDurationM;
      const int32_t left = x + kBarX, top = y + kBarY;
      const int32_t d = std::clamp(nReplayStartM, 0, nDurationM);
      const int32_t g = static_cast<int32_t>(kBarWidth * d / duration);
      // The filled part is cut off at the trough's end if start and size together pass the
      // duration.
      const int32_t filled = nReplayStartM + nReplaySizeM > nDurationM ? nDurationM - d : nReplaySizeM;
      const int32_t e = static_cast<int32_t>(kBarWidth * std::max(filled, 0) / duration);
      osd->FillRect(Rect{left + g, top, left + g + e, top + kBarHeight}, kRangeColour);
      const int32_t tick = ReplayTickInterval(nDurationM);
      // Marks in the last 30 seconds are left out, so none sits on the trough's end. An hour gets
      // marks at 900, 1800 and 2700, but not at 3600.
      for (int32_t v = tick; v <= nDurationM - 30; v += tick) {
        const int32_t at = left + static_cast<int32_t>(kBarWidth * v / duration);
        osd->FillRect(Rect{at, top, at + 3, top + 5}, kMarkColour);
      }
      int32_t h = static_cast<int32_t>(kBarWidth * static_cast<int64_t>(nCurrentPosM) / duration);
      // The live position counts from the buffer's start and must be shifted by it; a recording's
      // position already includes its offset.
      if (nModeM == 1) h += g;
      // Keeps the cursor on the filled part, even if the position was sampled outside it.
      h = std::clamp(h, g, g + e);
      osd->FillRect(Rect{left + h, top, left + h + 4, top + kBarHeight}, kMarkColour);
      if (nPlayStatusM != 0) {
        UiDrawResourceImage(region, ReplayStatusImage(nPlayStatusM, fShowRecordingDotM), x + h + 18, y + 40, 1);
        UiDrawResourceImage(region, kCursorImage, x + h + 18, y, 1);
        if (pCursorTextM) {
          osd->SetFont(kFranklin, 16, 0, 0, 0);
          // Its line stays inside the bar's rectangle, which the next draw
          // clears: with a face taller than 16 the line's top would stand
          // above it and stay behind when the cursor moves on.
          const int32_t baseline = y + std::max(16, osd->GetLineHeight());
          // Half the text's width is taken off to centre the time over the cursor.
          osd->DrawText(left + h - osd->GetTextWidth(pCursorTextM.get()) / 2, baseline, pCursorTextM.get());
        }
      }
    }
  }
  // The reset leaves the ramp the screen's overlays draw their texts with
  // (the banner's too): its entries are the ones on screen, and blended
  // towards clear they would let the picture through every letter.
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255), 0, 0);
  osd->SetColor(13, OsdColor(16, 16, 16, 255));
}

void ReplayControl::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("mode", nModeM);
  dumper->DumpInt("currentPos", nCurrentPosM);
  dumper->DumpInt("duration", nDurationM);
  dumper->DumpInt("replayStart", nReplayStartM);
  dumper->DumpInt("replaySize", nReplaySizeM);
  dumper->DumpInt("playStatus", nPlayStatusM);
  dumper->DumpBool("fShowRecordingDotM", fShowRecordingDotM);
  dumper->DumpBool("fTrickPlayEnabledM", fTrickPlayEnabledM);
  // The labels are on screen only while the bar is: hidden (timed out, or
  // not yet shown) their names stay, empty.
  const std::pair<const char*, TextControl*> labels[] = {
      {"beginTime", pBeginM.get()}, {"middleTime", pMiddleM.get()}, {"endTime", pEndM.get()}};
  for (const auto& [name, label] : labels) {
    if (GetShown()) {
      DumpNamedControl(dumper, name, label);
    } else {
      dumper->Begin(name);
      dumper->End();
    }
  }
}

// --- the session ----------------------------------------------------------

int32_t ReplayControl::CurrentSpeed() { return pVideoSessionM ? pVideoSessionM->GetPlaySpeed() : 100; }

int32_t ReplayControl::PolicySpeed(int32_t key) { return pPolicyM->HandleTrickPlayKey(static_cast<TvKeyCode>(key)); }

void ReplayControl::PlaySound(int32_t effect) { PlaySoundEffect(effect); }

// The leading colons reach the global function; without them the method would call itself without
// end.
void ReplayControl::Bonk() { ::Bonk(); }

int32_t ReplayControl::FShortDisplay() { return WatchVideoBaseContext::FShortTrickDisplay(); }

int32_t ReplayControl::FSkipMode() { return WatchVideoBaseContext::FSkipMode(); }

int32_t ReplayControl::FHasSession() { return pVideoSessionM != nullptr; }

int32_t ReplayControl::FSessionHasInput() { return pVideoSessionM && pVideoSessionM->HasOutput(); }

int32_t ReplayControl::SessionType() { return pVideoSessionM ? pVideoSessionM->GetSessionType() : 0; }

// Having no session counts as live, so callers need no check of their own.
int32_t ReplayControl::WatchMode() {
  if (!pVideoSessionM || pVideoSessionM->FIsLive()) return kWatchLive;
  return pVideoSessionM->FPlayingRecordingInProgress() ? kWatchRecording : kWatchCompleted;
}

// The output is cleared first, so a caller that goes on after a failure without a session sees
// zeros, not old values.
ZelStatus ReplayControl::ReadPlayInfo(TvOutputPosition* out) {
  *out = TvOutputPosition{};
  return pVideoSessionM ? pVideoSessionM->GetPosition(out) : kVideoErrNoPosition;
}

int32_t ReplayControl::FNearLive(int32_t ms) { return pVideoSessionM ? pVideoSessionM->FIsNearLive(ms) : 0; }

int32_t ReplayControl::FPlayingActiveRecording() {
  return pVideoSessionM ? pVideoSessionM->FPlayingRecordingInProgress() : 0;
}

// Without a session the null reference comes back, which Refresh recognises as nothing playing.
DbObjId ReplayControl::PlayingRecording() {
  DbObjId id = DbNullObjId;
  if (pVideoSessionM) pVideoSessionM->GetPlayingRecording(&id);
  return id;
}

UiTime ReplayControl::PictureTime() {
  UiTime t;
  if (pVideoSessionM) t.FromZelTime(pVideoSessionM->GetShowingTime());
  return t;
}

UiTime ReplayControl::Now() {
  UiTime t;
  t.Now();
  return t;
}

void ReplayControl::SetSpeed(int32_t speed) {
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(speed);
}

void ReplayControl::SessionJumpToStart() {
  if (pVideoSessionM) pVideoSessionM->JumpToStart();
}

void ReplayControl::SessionJumpToLive() {
  if (pVideoSessionM) pVideoSessionM->JumpToLive();
}

// Turns an absolute target into a relative seek: to reach 1505 from a sampled 1000 it moves 505
// seconds ahead. If the position cannot be read, the seek is dropped silently.
void ReplayControl::SessionSeekTo(int64_t ns) {
  // The session seeks relative to the position it last sampled.
  TvOutputPosition info{};
  if (!pVideoSessionM || pVideoSessionM->GetPosition(&info) != kZelOk) return;
  pVideoSessionM->SeekBy(ZelTime(ns - info.position));
}

void ReplayControl::SessionSkipBy(int64_t ns) {
  if (pVideoSessionM) pVideoSessionM->SkipBy(ZelTime(ns));
}

void ReplayControl::PostKeyUsage(int32_t key, int32_t speed) {
  ref<DbShowing> showing = pCachedShowingM;
  // The cached showing comes first; the session is asked only when there is none.
  if (!showing && pVideoSessionM) showing = pVideoSessionM->GetCurrentShowing();
  // The play offset within the showing, in seconds.
  int32_t offset = 0, known = 0;
  if (showing && pVideoSessionM) {
    TagWatch watch = ReadTagWatch(pVideoSessionM.get(), pCachedRecordingM.get());
    ZelTime start;
    showing->GetStartTime(&start);
    // The separate flag tells an offset of 0, at the showing's very start, from one that could not
    // be worked out.
    if (watch.seconds) {
      offset = watch.seconds - Seconds(start.Value());
      known = 1;
    }
  }
  PostUsageEvent(MakeKeyUsageEvent(key, offset, known, speed, 0));
}

// Sleeps 5 ms after each draw from Refresh, blocking the calling thread for that time.
void ReplayControl::Yield() { usleep(5000); }
