// The trick-play bar's keys, sounds and time-outs.
#include "ui/watch/replaycontrol.h"

#include "media/sound/tvsoundplayer.h"
#include "runtime/zeldumper.h"
#include "ui/framework/textcontrol.h"
#include "ui/watch/watchvideobase.h"
#include "video/trickplay.h"
#include "video/videoproxy.h"

namespace {

const Rect kReplayRect{50, 382, 50 + 615, 382 + 64};

struct SpeedStatus {
  int32_t speed, status;
  RmId image;
};
constexpr SpeedStatus kStatuses[] = {
    {100, 1, 0xF0019},   {0, 2, 0xF0017},     {50, 3, 0xF001B},    {-300, 6, 0xF001E}, {-1800, 7, 0xF0020},
    {-6000, 8, 0xF0022}, {300, 9, 0xF0011},   {1800, 10, 0xF0013}, {6000, 11, 0xF0015},
};
// Statuses 4 and 5 are set by screens, never from a speed.
constexpr RmId kStatus4Image = 0xF001B;
constexpr RmId kStatus5Image = 0xF0017;

constexpr WidgetKeySet kReplayKeys = WidgetKeyBit(TVKEY_CLEAR) | WidgetKeyBit(TVKEY_PLAY) | WidgetKeyBit(TVKEY_PAUSE) |
                                     WidgetKeyBit(TVKEY_PLAYSLOW) | WidgetKeyBit(TVKEY_FORWARD) |
                                     WidgetKeyBit(TVKEY_REVERSE) | WidgetKeyBit(TVKEY_REPLAY) |
                                     WidgetKeyBit(TVKEY_CATCHUP);

}  // namespace

int32_t ReplayStatusForSpeed(int32_t speed) {
  for (const SpeedStatus& s : kStatuses)
    if (s.speed == speed) return s.status;
  return 0;
}

RmId ReplayStatusImage(int32_t status, int32_t dot) {
  RmId image = 0;
  if (status == 4) image = kStatus4Image;
  if (status == 5) image = kStatus5Image;
  for (const SpeedStatus& s : kStatuses)
    if (s.status == status) image = s.image;
  return image && dot ? image + 1 : image;
}

int32_t ReplayHideTimeout(int32_t key, int32_t newSpeed, int32_t oldSpeed, int32_t shortDisplay) {
  if (key == TVKEY_REPLAY) return shortDisplay ? 300 : 800;
  if (newSpeed == 100 && oldSpeed == 100) return 3000;
  if (shortDisplay) return 300;
  if (newSpeed == 0) return 60000;
  if (newSpeed == 50) return 1000;
  return 3000;
}

int32_t ReplaySpeedSound(int32_t key, int32_t newSpeed, int32_t oldSpeed) {
  if (key == TVKEY_REPLAY) return 7;
  if (newSpeed == oldSpeed || newSpeed == kReplayNoChange) return 0;
  if (newSpeed == 6000 || newSpeed == -6000) return 18;
  if (newSpeed == 1800 || newSpeed == -1800) return 17;
  if (newSpeed == 300 || newSpeed == -300) return 16;
  if (newSpeed == 100 && (oldSpeed < -100 || oldSpeed > 100)) return 19;
  return 0;
}

int32_t ReplayTickInterval(int32_t duration) {
  if (duration >= 21601) return 3600;
  return duration <= 10800 ? 900 : 1800;
}

ReplayControl::ReplayControl(VxOsdRegion* region, UserSource* source)
    : BaseWidget(kReplayRect, region), nDemoFlagM(0) {
  pPolicyM = new (Pool()) TrickPlayPolicy(source);
  const Rect& r = GetRequestedRect();
  pNotAvailableM = new (Pool()) TextControl(Rect{r.left, r.top + 20, r.right, r.top + 50}, region, nullptr,
                                            "file:///tvlib/font/ArialBlack.ttf", 14);
  pNotAvailableM->SetTextCStr("This feature not available.");
  Reset();
  SetClaimedKeys(kReplayKeys);
  SetBackgroundKeys(kReplayKeys);
  SetPriority(WIDGET_PRI_REPLAY);
}

ReplayControl::~ReplayControl() {
  pVideoSessionM = nullptr;
  pPolicyM = nullptr;
  pNotAvailableM = nullptr;
}

void ReplayControl::SetNotAvailableText(const char* utf8) { pNotAvailableM->SetTextCStr(utf8); }

void ReplayControl::Reset() {
  SetVideoSession(nullptr);
  SetTrickPlayEnabled(1);
  nModeM = 1;
  nCurrentPosM = nDurationM = nReplayStartM = nReplaySizeM = 0;
  nPlayStatusM = 0;
  fShowRecordingDotM = 0;
  nRedrawCountdownM = nHideCountdownM = 0;
  nHeartbeatCountM = 0;
  fPausedByKeyM = 0;
}

void ReplayControl::SetRestrictedSpeeds(int32_t flag) {
  if (pPolicyM) pPolicyM->SetRestrictedSpeeds(flag);
}

void ReplayControl::SetVideoSession(TvVideoWatchProxy* session) {
  pVideoSessionM = session;
  pPolicyM->SetVideoSession(session);
  nHeartbeatCountM = 0;
}

void ReplayControl::SetTrickPlayEnabled(int32_t flag) {
  fTrickPlayEnabledM = flag;
  pPolicyM->SetNormalSpeedOnly(!flag);
}

void ReplayControl::Show() {
  SetDirty(1);
  SetWantShown(1);
  SetHideCountdown(-1, -1, -1);
}

void ReplayControl::Hide() { SetWantShown(0); }

void ReplayControl::SetHideCountdown(int32_t key, int32_t newSpeed, int32_t oldSpeed) {
  if (newSpeed == -1) newSpeed = CurrentSpeed();
  if (oldSpeed == -1) oldSpeed = CurrentSpeed();
  nHideCountdownM = ReplayHideTimeout(key, newSpeed, oldSpeed, FShortDisplay());
}

void ReplayControl::HandleRemoteKeyEvent(int32_t key) {
  int32_t wasShown = GetWantShown();
  SetWantShown(1);
  int32_t oldSpeed = CurrentSpeed();
  if (!fTrickPlayEnabledM) {
    if (key == TVKEY_CLEAR) {
      Hide();
    } else {
      Bonk();
      SetHideCountdown(key, -1, -1);
    }
  } else {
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
      case TVKEY_FORWARD:
      case TVKEY_REVERSE:
        newSpeed = PolicySpeed(key);
        break;
      default: break;
    }
    if (int32_t sound = ReplaySpeedSound(key, newSpeed, oldSpeed)) PlaySound(sound);
    nRedrawCountdownM = 0;
    fPausedByKeyM = newSpeed == 0;
    SetHideCountdown(key, newSpeed, oldSpeed);
    if (newSpeed == 0 && (key == TVKEY_FORWARD || key == TVKEY_REVERSE)) Hide();
    nPlayStatusM = ReplayStatusForSpeed(newSpeed == kReplayNoChange ? oldSpeed : newSpeed);
  }
  if (GetWantShown()) SetDirty(1);
}

void ReplayControl::OnHeartbeat(int32_t elapsedMs) {
  nHeartbeatCountM++;
  if (!GetWantShown()) return;
  int32_t speed = CurrentSpeed();
  nRedrawCountdownM -= elapsedMs;
  if (nRedrawCountdownM <= 0) {
    SetDirty(1);
    nRedrawCountdownM = speed > 100 || speed < 0 || nDurationM <= 300 ? kFastRedrawMs : kSlowRedrawMs;
  }
  // The bar stays up while winding fast.
  if (FShortDisplay() || (speed >= -299 && speed <= 1799)) nHideCountdownM -= elapsedMs;
  if (nHideCountdownM <= 0) Hide();
}

void ReplayControl::Draw() {
  if (!GetDrawRegion()) return;
  Invalidate();
  if (!fTrickPlayEnabledM) pNotAvailableM->Draw();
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
}

int32_t ReplayControl::CurrentSpeed() { return pVideoSessionM ? pVideoSessionM->GetPlaySpeed() : 100; }

int32_t ReplayControl::PolicySpeed(int32_t key) { return pPolicyM->HandleTrickPlayKey(static_cast<TvKeyCode>(key)); }

void ReplayControl::PlaySound(int32_t effect) { PlaySoundEffect(effect); }

void ReplayControl::Bonk() { ::Bonk(); }

int32_t ReplayControl::FShortDisplay() { return WatchVideoBaseContext::FShortTrickDisplay(); }
