#pragma once
// UserBroker: owns the one viewer profile and the lock state (0 off, 1 on,
// 2 off until the re-lock) and serialises every access to them. Declared
// here so the recorder can hold and ask it; the interface framework
// (ui/framework/userbroker.cpp) defines it, with the profile (User).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"

class BlockedChannel;
class CamMsg;
class DbChannelListItem;
class DbProgram;
class DbShowing;
class RatingsLimits;
class User;
class ZelMempool;

enum : int32_t { kLocksOff = 0, kLocksOn = 1, kLocksTemporarilyOff = 2 };

class UserBroker : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), no transaction. Loads the
  // first User of "/User", or makes one with Login "LOCK".
  UserBroker(ZelMempool* pool, int32_t satellite);
  ~UserBroker() override;

  // Card traffic; the base handles nothing and answers 0.
  virtual int32_t HandleCamMessage(CamMsg* message);
  // Stores the state in "/State/Vismora" (one transaction; other values
  // than 0..2 keep the stored one). The status of the fetch or save.
  virtual ZelStatus SetLockState(int32_t state);

  // The start-up's half: the stored state's restart rules and, for a new
  // profile, its defaults.
  ZelStatus Start();
  // Under the broker lock: the state and its store (retried).
  ZelStatus ChangeLockState(int32_t state);
  int32_t GetLockState();
  ZelStatus SetLockCode(const char* code);
  bool CheckLockCode(const char* entered, const char* recovery, bool noPenalty);
  bool HasLockCode();
  int32_t GetFailedAttempts();
  int32_t GetAutoRelock();
  ZelStatus SetAutoRelock(int32_t flag);
  ZelStatus SetRatingsLimits(const RatingsLimits* limits);
  ZelStatus SetSpendingLimit(int32_t limit);
  ZelStatus SetChannelListMode(int32_t mode);
  ZelStatus LockChannel(const DbObjId& station, const DbObjId& apgChannel, bool lock);
  ref<BlockedChannel> FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel);
  int32_t GetBlockedChannelCount();
  ZelStatus LockAllChannels() { return SetChannelListMode(1); }
  // Quick and full test of a showing with its program (see User).
  bool FShowingAllowed(const DbShowing* showing, const DbProgram* program, int32_t price,
                       const DbChannelListItem* channel);
  bool CheckShowing(const DbShowing* showing, const DbProgram* program, ref<RatingsLimits>* result, int32_t price,
                    const DbChannelListItem* channel);
  // The same tests for a program on a station at no particular time: the
  // program stands in a showing of its own on the station. ignoreState
  // non-zero tests as if locks were on. CheckProgram runs a retried job of
  // its own and fills *result (new; may be null); IsProgramAllowed is the
  // quick test in the caller's job, its answer in *allowed.
  bool CheckProgram(const DbProgram* program, ref<RatingsLimits>* result, int32_t ignoreState,
                    const DbObjId& station);
  ZelStatus IsProgramAllowed(const DbProgram* program, bool* allowed, const DbObjId& station, int32_t ignoreState);
  // REQUIRES: the broker lock held (card messages): the state, stored.
  ZelStatus SetLockStateHeld(int32_t state);
  // The profile, for readers that hold the broker (the same object).
  ref<User> GetUser();

  // Fields in order.
  ref<User> userM;
  volatile int32_t nLockStateM;
  int32_t fNewProfileM;
  // Pool memory, as every semaphore.
  ZelLockUnshared* pLockM;

 protected:
  ZelStatus StoreLockState(int32_t state);
  ZelStatus LoadLockStateNoRetry(int32_t* state);
  ZelMempool* pPoolM;
};


// Units with an access card: card messages keep code and lock state in
// step with the card's copy.
class StelvixUserBroker : public UserBroker {
 public:
  // REQUIRES: made by operator new (size, pool), no transaction.
  StelvixUserBroker(ZelMempool* pool, int32_t satellite);
  ~StelvixUserBroker() override;
  // Under the broker lock: UICamInserted asks a paired card for its limits;
  // PasswordCleared from a paired card clears code, count and lock state.
  // Every message then goes to the profile, whose answer is returned.
  int32_t HandleCamMessage(CamMsg* message) override;
  // The base, then the limits to a paired card.
  ZelStatus SetLockState(int32_t state) override;
};
