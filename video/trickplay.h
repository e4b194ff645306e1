#pragma once
// The viewer's trick-play keys as play speeds of one watch proxy: the
// speed ladders, no fast forward at the live point, frame steps while
// paused (with the forward and reverse keys repeating only then), and the
// instant replay. Each screen that shows video holds one.
#include <cstdint>

#include "input/tvkeycode.h"
#include "runtime/zelcore.h"

class TvVideoProxy;
class UserSource;
struct TvOutputPosition;

// Speeds in hundredths of normal play.
constexpr int32_t kTrickNormal = 100;
constexpr int32_t kTrickPause = 0;
constexpr int32_t kTrickSlow = 50;
// The speed does not change.
constexpr int32_t kTrickNoChange = -99999;
constexpr int32_t kTrickLiveMs = 1000;
constexpr int64_t kTrickReplayNs = 8000000000LL;
constexpr int32_t kTrickRepeatDelayMs = 500;
constexpr int32_t kTrickRepeatRateMs = 300;

class TrickPlayPolicy : public ZelCore {
 public:
  // Make with operator new(size, pool). source: not counted, may be null.
  explicit TrickPlayPolicy(UserSource* source);
  ~TrickPlayPolicy() override;

  // Takes a reference to the proxy (null allowed) and drops the old one.
  void SetVideoSession(TvVideoProxy* proxy);
  // While set, every new speed is normal play.
  void SetNormalSpeedOnly(int32_t flag) { fNormalSpeedOnlyM = flag; }
  // While set, the fast speeds (+-1800, +-6000) play at +-300.
  void SetRestrictedSpeeds(int32_t flag) { fRestrictedM = flag; }
  // The speed after the key; another key answers the speed unchanged.
  // Without a session: a warning and 100.
  int32_t HandleTrickPlayKey(TvKeyCode key);
  void RefreshSpeed();
  int32_t GetSpeed();

  // The ladders' next speed from s, or kTrickNoChange.
  static int32_t ForwardStep(int32_t s);
  static int32_t ReverseStep(int32_t s);
  // Position and end in whole milliseconds: position <= end, end less
  // than ms ahead.
  static int32_t FNearLive(const TvOutputPosition& position, int32_t ms);

  // Fields in order.
  ref<TvVideoProxy> pVideoSessionM;
  UserSource* pKeySourceM;
  int32_t nCurrentSpeedM;
  int32_t fNormalSpeedOnlyM;
  int32_t fRestrictedM;

 private:
  int32_t Forward();
  int32_t Reverse();
  int32_t Replay();
  int32_t Apply(int32_t candidate);
};
