// The trick-play policy: keys to speeds of the watch proxy.
#include "video/trickplay.h"

#include "input/usersource.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

// Turns a viewer's key into a play speed for the attached session. HandleTrickPlayKey reads the
// session's speed into nCurrentSpeedM, a helper picks a candidate from it, and Apply limits the
// candidate, sends it to the session and sets the key repeat. Apply does not store the new speed,
// so the next key starts with a fresh query. Forward, Reverse and Replay use the session unchecked
// and rely on HandleTrickPlayKey having tested it.
TrickPlayPolicy::TrickPlayPolicy(UserSource* source)
    : ZelCore(kOwnerMom), pKeySourceM(source), nCurrentSpeedM(kTrickNormal), fNormalSpeedOnlyM(0), fRestrictedM(0) {}

TrickPlayPolicy::~TrickPlayPolicy() { pVideoSessionM = nullptr; }

void TrickPlayPolicy::SetVideoSession(TvVideoProxy* proxy) { pVideoSessionM = proxy; }

void TrickPlayPolicy::RefreshSpeed() {
  if (pVideoSessionM) nCurrentSpeedM = pVideoSessionM->QueryPlaySpeed();
}

int32_t TrickPlayPolicy::GetSpeed() {
  if (!pVideoSessionM) return kTrickNormal;
  RefreshSpeed();
  return nCurrentSpeedM;
}

// Both times are cut to milliseconds before comparing: 10000.4 ms against an end of 10999.9 ms
// counts as 999 apart, which is near for ms = 1000. A position beyond the end is not near.
int32_t TrickPlayPolicy::FNearLive(const TvOutputPosition& p, int32_t ms) {
  int64_t position = p.position / 1000000, end = p.end / 1000000;
  return position <= end && end - position < ms;
}

int32_t TrickPlayPolicy::ForwardStep(int32_t s) {
  if (s < -1800) return -1800;
  if (s < -300) return -300;
  if (s < 100) return 100;
  if (s < 300) return 300;
  if (s < 1800) return 1800;
  if (s < 6000) return 6000;
  if (s == 6000) return kTrickNormal;  // the ladder wraps
  return kTrickNoChange;
}

int32_t TrickPlayPolicy::ReverseStep(int32_t s) {
  if (s > 1800) return 1800;
  if (s > 300) return 300;
  if (s > 100) return 100;
  if (s > -300) return -300;
  if (s > -1800) return -1800;
  if (s > -6000) return -6000;
  if (s == -6000) return kTrickNormal;
  return kTrickNoChange;
}

int32_t TrickPlayPolicy::Forward() {
  int32_t s = nCurrentSpeedM;
  if (s == kTrickPause || s == kTrickSlow) {
    pVideoSessionM->StepForward();
    return kTrickPause;
  }
  TvOutputPosition position{};
  // A failed query leaves position and end equal, so FNearLive holds and normal play stays at 100.
  if (pVideoSessionM->GetPosition(&position) != 0) position = TvOutputPosition{};
  // No fast forward past the live point, nor without a position.
  if (s == kTrickNormal && FNearLive(position, kTrickLiveMs)) return kTrickNormal;
  return ForwardStep(s);
}

int32_t TrickPlayPolicy::Reverse() {
  int32_t s = nCurrentSpeedM;
  if (s == kTrickPause || s == kTrickSlow) {
    pVideoSessionM->StepBackward();
    return kTrickPause;
  }
  return ReverseStep(s);
}

int32_t TrickPlayPolicy::Replay() {
  TvOutputPosition position{};
  if (pVideoSessionM->GetPosition(&position) != 0) position = TvOutputPosition{};
  int64_t jump = kTrickReplayNs;
  // Never jumps back past the begin: 3 s into the buffer, the 8 s jump shrinks to 3 s.
  if (position.position - position.begin < jump) jump = position.position - position.begin;
  pVideoSessionM->SkipBy(ZelTime(-jump));
  return kTrickNormal;
}

int32_t TrickPlayPolicy::Apply(int32_t x) {
  // With the limit on, forward at 300 asks for 1800, gets 300 again and returns at the next test.
  if (fRestrictedM && (x >= 1800 || x <= -1800)) x = x > 0 ? 300 : -300;
  if (x == nCurrentSpeedM) return x;
  if (fNormalSpeedOnlyM) x = kTrickNormal;
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(x);
  if (pKeySourceM) {
    if (x == kTrickPause) {
      pKeySourceM->SetKeyRepeat(TVKEY_FORWARD, kTrickRepeatDelayMs, kTrickRepeatRateMs);
      pKeySourceM->SetKeyRepeat(TVKEY_REVERSE, kTrickRepeatDelayMs, kTrickRepeatRateMs);
    } else {
      pKeySourceM->ClearKeyRepeat(TVKEY_FORWARD);
      pKeySourceM->ClearKeyRepeat(TVKEY_REVERSE);
    }
  }
  return x;
}

int32_t TrickPlayPolicy::HandleTrickPlayKey(TvKeyCode key) {
  if (!pVideoSessionM) {
    ZelLog(0, priwarn, "TrickPlayPolicy", "WARNING: TrickPlayPolicy::HandleTrickPlayKey: pVideoSessionM was NULL!");
    return kTrickNormal;
  }
  nCurrentSpeedM = pVideoSessionM->QueryPlaySpeed();
  int32_t candidate = kTrickNoChange;
  switch (key) {
    case TVKEY_PLAY: candidate = kTrickNormal; break;
    case TVKEY_PAUSE: candidate = pVideoSessionM->QueryPlaySpeed() == kTrickPause ? kTrickNormal : kTrickPause; break;
    case TVKEY_PLAYSLOW: candidate = kTrickSlow; break;
    case TVKEY_FORWARD: candidate = Forward(); break;
    case TVKEY_REVERSE: candidate = Reverse(); break;
    case TVKEY_REPLAY: candidate = Replay(); break;
    default: break;
  }
  // Must come before Apply: kTrickNoChange is below -1800, so the restricted limit would turn it
  // into a real speed of -300.
  if (candidate == kTrickNoChange) return nCurrentSpeedM;
  return Apply(candidate);
}
