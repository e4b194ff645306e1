#pragma once
// The user broker's side in the interface: its making, and the free
// functions of the locks module that screens call, each fetching the broker
// from the recorder globals for the call.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "src/data/resource/resources.h"
#include "ui/framework/user.h"

class DbChannelListItem;
class DbProgram;
class DbShowing;
class ZelMempool;
class ZelString;

// Holds the broker lock for one call.
class BrokerHold {
 public:
  explicit BrokerHold(ZelLockUnshared* lock) : pLockM(lock) { pLockM->Lock(); }
  ~BrokerHold() { pLockM->Unlock(); }
  BrokerHold(const BrokerHold&) = delete;
  BrokerHold& operator=(const BrokerHold&) = delete;

 private:
  ZelLockUnshared* pLockM;
};

// Makes the unit's broker (the satellite one with a digital tuner), starts
// it and registers it in the recorder globals. REQUIRES: a registry.
ZelStatus CreateUserBroker(ZelMempool* pool, ref<UserBroker>* out);
// Clears the registered broker; it goes with its last reference.
void DestroyUserBroker();

// The screens' side; each takes the broker from the recorder globals.
int32_t GetLocksState();
void SetLocksState(int32_t state);
// True unless the lock state is 1.
bool FLocksOff();
bool HasLockCode();
ZelStatus SetLockCode(const char* code);
bool CheckLockCode(const char* entered, const char* recovery, bool noPenalty);
bool GetFailedCodeAttempts();
int32_t GetAutoRelock();
void LockAllChannels();
int32_t GetBlockedChannelCount();
// Mode 0: the channel's lock entry or null; mode 1: see User.
ref<BlockedChannel> FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel);
// Idle seconds of the remote after which a temporary unlock ends.
constexpr RmId kRmRelockIdleSeconds = 0x180013;
// The recorder's periodic check: state 2 becomes 1 when the re-lock flag is
// set and the remote has been idle that long. True when it re-locked.
bool RelockIfIdle(int32_t idleSeconds);
