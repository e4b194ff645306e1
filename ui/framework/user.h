#pragma once
// User: the one viewer profile of the box (lock code, rating and advisory
// limits, channel locks, spending limit, re-lock flag) loaded from the User
// object in "/User", and the question every screen asks before it shows,
// tunes or records a showing (EvaluateShowing).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"
#include "ui/framework/ratingslimits.h"

class CamMsg;
class SetUserLimits;
class DbChannelListItem;
class DbProgram;
class DbShowing;
class DbUser;
class ZelMempool;
class ZelString;

// The Password of a profile without a lock code.
constexpr const char* kNoLockCode = "QWZX";
constexpr const char* kUserDirectory = "/User";
// A code change while the box runs its in-store demonstration.
constexpr ZelStatus errLocksDemoMode = 0x1B0010;
// Seconds after which a wrong code no longer counts against the next one,
// and how far back an accepted code puts the last wrong one.
constexpr int32_t kWrongCodeWindow = 600;
constexpr int32_t kWrongCodeReset = 1200;
// A wrong code waits one second per earlier wrong code, never more than this.
constexpr int32_t kWrongCodeMaxDelay = 10;
// Caps the designed wait in tests (ZelWaitCap).
constexpr const char* kWrongCodeDelaySetting = "KELU_LOCK_CODE_DELAY";

// The ranks that order the guide's rating codes; 0 for codes outside them.
int32_t TvRank(int32_t code);
int32_t MovieRank(int32_t code);
// The content bits of the program's movie Advisory codes.
int32_t MovieAdvisoryBits(const DbProgram* program);
// The showing's Bits, else the program's; false when neither has Bits.
bool GetContentBits(const DbProgram* program, const DbShowing* showing, int32_t* bits);
// The wait, in ticks, after the count-th wrong code in a row.
int32_t WrongCodeDelayTicks(int32_t count);

// One channel lock: the station, and the satellite-guide channel on units
// with a satellite receiver (else null).
class BlockedChannel : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  BlockedChannel(const DbObjId& station, const DbObjId& apgChannel);
  DbObjId stationM;
  DbObjId apgChannelM;
};

constexpr int32_t kMaxSpendingLimit = 655;

class User : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Loads the object (the null
  // reference makes a new User object with Login "NULL" and no code) in a
  // retried job; Status() tells how it went. satellite: the unit has a
  // digital tuner.
  User(ZelMempool* pool, const DbObjId& object, int32_t satellite);
  ~User() override;

  // Card traffic; the base handles nothing and answers 0.
  virtual int32_t HandleCamMessage(CamMsg* message);
  // Refused (the demo-mode status) in demo mode; else stores Password.
  virtual ZelStatus SetLockCode(const char* code);
  // Copies limits' ratings and masks into the profile and the object.
  virtual ZelStatus SetRatingsLimits(const RatingsLimits* limits);
  // Whole currency units, read as unsigned and stored at most 655 (the
  // card's field is the limit x 100 in 16 bits).
  virtual ZelStatus SetSpendingLimit(int32_t limit);

  ZelStatus Status() const { return statusM; }
  const char* GetLockCode() const;
  bool HasLockCode() const;
  // entered / recovery may be null. True when accepted; a refusal without
  // noPenalty counts, is stored in PasswordDelay and waits.
  bool CheckLockCode(const char* entered, const char* recovery, bool noPenalty);
  void ResetFailureTime();
  ZelStatus SetLogin(const char* login);
  ZelStatus SetAutoRelock(int32_t flag);
  ZelStatus SetFailedAttempts(int32_t count);
  // TV limit 6, movie limit 5 and no advisory blocked.
  bool HasNoRatingLimits() const;
  // Mode 0: the list holds the locked channels; 1: the only unlocked ones.
  // Both empty the list.
  ZelStatus SetChannelListMode(int32_t mode);
  // Adds (lock) or removes (unlock) the channel's entry, as the mode means.
  ZelStatus LockChannel(const DbObjId& station, const DbObjId& apgChannel, bool lock);
  // Mode 0: the matching entry or null; mode 1: null when listed, else a
  // fresh entry with null references.
  ref<BlockedChannel> FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel);
  // Locked channels among `inGuide` (the stations of the in-guide channels).
  int32_t GetBlockedChannelCountNoRetry(const DbObjId* inGuide, int32_t count);
  // The same over the channel list's in-guide channels, in a retried job;
  // 0 when the list cannot be read.
  int32_t GetBlockedChannelCount();

  // quick: true at once unless refused; else fills *result (new) and answers
  // true unless it is blocked or over the spending limit. lockState is the
  // broker's; ignoreState tests as if locks were on.
  bool EvaluateShowing(bool quick, const DbShowing* showing, const DbProgram* program, ref<RatingsLimits>* result,
                       int32_t price, const DbChannelListItem* channel, bool ignoreState, int32_t lockState);

  // Fields in order.
  int32_t tvRanksM[8];
  int32_t movieRanksM[13];
  ref<ZelString> lockCodeM;
  ref<ZelString> loginM;
  ref<RatingsLimits> limitsM;
  ZelList channelsM;
  int32_t nSpendingLimitM;
  DbObjId userM;
  int32_t nFailedAttemptsM;
  int32_t nChannelListModeM;
  ZelTime lastWrongCodeM;
  int32_t fAutoRelockM;
  int32_t fSatelliteM;

 private:
  ZelStatus LoadNoRetry(const DbObjId& object);
  // Runs apply(user) on the fetched object and saves it, in a retried job.
  template <class Apply>
  ZelStatus Update(Apply apply);
  bool RatedRefusal(bool quick, int32_t rank, int32_t limitRank, RatingsLimits* r, bool tv);
  // Satellite units tell channels by their guide channel, others by station.
  bool EntryMatches(const BlockedChannel* entry, const DbObjId& station, const DbObjId& apgChannel) const;

 protected:
  ZelMempool* pPoolM;
  ZelStatus statusM;
};

class UserBroker;

// The profile of units with an access card: the card keeps its own copy of
// code and limits, sent after every change while a paired card is present.
class StelvixUser : public User {
 public:
  // REQUIRES: made by operator new (size, pool). broker: not held (the
  // broker holds this profile).
  StelvixUser(ZelMempool* pool, const DbObjId& object, int32_t satellite, UserBroker* broker);
  ~StelvixUser() override;
  // GetUserLimitsResponse: the card's code and lock state; 1 for that and
  // SetUserLimitsResponse, 0 for anything else.
  int32_t HandleCamMessage(CamMsg* message) override;
  ZelStatus SetLockCode(const char* code) override;
  ZelStatus SetRatingsLimits(const RatingsLimits* limits) override;
  ZelStatus SetSpendingLimit(int32_t limit) override;
  // SetUserLimits to a present, paired card.
  void SendLimitsToCard();
  // The message SendLimitsToCard sends, for the lock state given.
  void FillLimits(SetUserLimits* message, int32_t lockState) const;

  UserBroker* pBrokerM;
};
