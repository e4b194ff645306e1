// The broker: one lock around the profile, and the lock state's storage in
// the interface's state object.
#include "ui/framework/userbroker.h"

#include "db/cache/dbjob.h"
#include "graphics/resourcemanager.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"

namespace {

// Takes the first entry the scan of kUserDirectory stops at, so with several users the scan's
// order decides. An empty directory gives DbNullObjId, which the constructor takes as a new
// profile.
DbObjId FirstUser(ZelMempool* pool) {
  NmScanNoTrans scan(pool, kUserDirectory, nullptr, nullptr);
  if (!scan.FValid()) return DbNullObjId;
  return DbObjId{scan.GetFsId(), -1};
}

}  // namespace

UserBroker::UserBroker(ZelMempool* pool, int32_t satellite)
    : ZelCore(kOwnerZel),
      nLockStateM(kLocksOff),
      fNewProfileM(0),
      pLockM(static_cast<ZelLockUnshared*>(ZelSeed::RefSeed(new (pool) ZelLockUnshared()))),
      pPoolM(pool) {
  BrokerHold hold(pLockM);
  DbObjId first = FirstUser(pool);
  // The user is handed this before Start has run, while nLockStateM still holds kLocksOff; the
  // stored state replaces it only in Start.
  userM = ref<User>(new (pool) StelvixUser(pool, first, satellite, this));
  // No user was found, so the profile is new: the flag makes Start write the default limits.
  if (first == DbNullObjId) {
    userM->SetLogin("LOCK");
    fNewProfileM = 1;
  }
}

// Gives back the reference that RefSeed took in the constructor.
UserBroker::~UserBroker() { ZelSeed::UnrefSeed(pLockM); }

int32_t UserBroker::HandleCamMessage(CamMsg*) { return 0; }

// One attempt at the write, in its own transaction: both exits go through guard.End, which takes
// the status reached. StoreLockState adds the retries.
ZelStatus UserBroker::SetLockState(int32_t state) {
  DbTxnGuard guard;
  ref<DbVismoraState> vx;
  ZelStatus s = GetVxStateNoRetry(&vx);
  if (s != kZelOk) return guard.End(s);
  int32_t stored = vx->GetLockState();
  // A state outside kLocksOff to kLocksTemporarilyOff is no error here: the stored value is
  // written back unchanged and the save's status is returned.
  if (state >= kLocksOff && state <= kLocksTemporarilyOff) stored = state;
  vx->SetLockState(stored);
  return guard.End(DbJobSaveObject(vx.get()));
}

// DbRetryJob can run the body again, so each attempt fetches the state object afresh and opens a
// new transaction. Takes no broker lock itself; Start and ChangeLockState hold it around the call.
ZelStatus UserBroker::StoreLockState(int32_t state) {
  return DbRetryJob(pPoolM, [&]() { return SetLockState(state); });
}

ZelStatus UserBroker::LoadLockStateNoRetry(int32_t* state) {
  ref<DbVismoraState> vx;
  ZelStatus s = GetVxStateNoRetry(&vx);
  if (s != kZelOk) return s;
  // A temporary unlock never outlives a restart, and without a code there
  // is nothing to unlock with.
  *state = kLocksOff;
  // With a lock code, a stored kLocksTemporarilyOff loads as kLocksOn; without one, even a stored
  // kLocksOn loads as kLocksOff. A state object that has no lock state also loads as off.
  if (vx->HasLockState() && vx->GetLockState() != kLocksOff) *state = userM->HasLockCode() ? kLocksOn : kLocksOff;
  return kZelOk;
}

// Loads the stored state, puts it in memory and writes the settled value back, so that storage no
// longer says temporarily off after a restart.
ZelStatus UserBroker::Start() {
  BrokerHold hold(pLockM);
  int32_t state = kLocksOff;
  ZelStatus s = DbRetryJob(pPoolM, [&]() { return LoadLockStateNoRetry(&state); });
  if (s != kZelOk) return s;
  nLockStateM = state;
  s = StoreLockState(state);
  // An existing profile ends here, whether or not the store went well; the rest is for a new
  // profile.
  if (s != kZelOk || !fNewProfileM) return s;
  fNewProfileM = 0;
  nLockStateM = kLocksOff;
  s = StoreLockState(kLocksOff);
  if (s != kZelOk) return s;
  ref<RatingsLimits> defaults(new (pPoolM) RatingsLimits());
  defaults->nTvLimitM = 5;
  defaults->nMpaaLimitM = 3;
  // Calls userM directly, because the broker's own setters would take pLockM again while this
  // method holds it. The spending limit is set only once the ratings limits went in.
  s = userM->SetRatingsLimits(defaults.get());
  if (s == kZelOk) s = userM->SetSpendingLimit(10);
  return s;
}

// For callers that already hold pLockM: the same steps as ChangeLockState without the locking.
ZelStatus UserBroker::SetLockStateHeld(int32_t state) {
  if (state >= kLocksOff && state <= kLocksTemporarilyOff) nLockStateM = state;
  return StoreLockState(state);
}

// Memory changes first and the store follows, so a failed store returns its error with the new
// state already in nLockStateM. An out-of-range state leaves nLockStateM alone.
ZelStatus UserBroker::ChangeLockState(int32_t state) {
  BrokerHold hold(pLockM);
  if (state >= kLocksOff && state <= kLocksTemporarilyOff) nLockStateM = state;
  return StoreLockState(state);
}

int32_t UserBroker::GetLockState() {
  BrokerHold hold(pLockM);
  return nLockStateM;
}

ZelStatus UserBroker::SetLockCode(const char* code) {
  BrokerHold hold(pLockM);
  return userM->SetLockCode(code);
}

bool UserBroker::CheckLockCode(const char* entered, const char* recovery, bool noPenalty) {
  BrokerHold hold(pLockM);
  return userM->CheckLockCode(entered, recovery, noPenalty);
}

bool UserBroker::HasLockCode() {
  BrokerHold hold(pLockM);
  return userM->HasLockCode();
}

int32_t UserBroker::GetFailedAttempts() {
  BrokerHold hold(pLockM);
  return userM->nFailedAttemptsM;
}

int32_t UserBroker::GetAutoRelock() {
  BrokerHold hold(pLockM);
  return userM->fAutoRelockM;
}

ZelStatus UserBroker::SetAutoRelock(int32_t flag) {
  BrokerHold hold(pLockM);
  return userM->SetAutoRelock(flag);
}

ZelStatus UserBroker::SetRatingsLimits(const RatingsLimits* limits) {
  BrokerHold hold(pLockM);
  return userM->SetRatingsLimits(limits);
}

ZelStatus UserBroker::SetSpendingLimit(int32_t limit) {
  BrokerHold hold(pLockM);
  return userM->SetSpendingLimit(limit);
}

ZelStatus UserBroker::SetChannelListMode(int32_t mode) {
  BrokerHold hold(pLockM);
  return userM->SetChannelListMode(mode);
}

ZelStatus UserBroker::LockChannel(const DbObjId& station, const DbObjId& apgChannel, bool lock) {
  BrokerHold hold(pLockM);
  return userM->LockChannel(station, apgChannel, lock);
}

ref<BlockedChannel> UserBroker::FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel) {
  BrokerHold hold(pLockM);
  return userM->FindBlockedChannel(station, apgChannel);
}

int32_t UserBroker::GetBlockedChannelCount() {
  BrokerHold hold(pLockM);
  return userM->GetBlockedChannelCount();
}

// Holding the lock across the evaluation keeps nLockStateM and the user's settings from changing
// through the broker meanwhile. Unlike CheckShowing, it hands over no result to fill.
bool UserBroker::FShowingAllowed(const DbShowing* showing, const DbProgram* program, int32_t price,
                                 const DbChannelListItem* channel) {
  BrokerHold hold(pLockM);
  return userM->EvaluateShowing(true, showing, program, nullptr, price, channel, false, nLockStateM);
}

bool UserBroker::CheckShowing(const DbShowing* showing, const DbProgram* program, ref<RatingsLimits>* result,
                              int32_t price, const DbChannelListItem* channel) {
  BrokerHold hold(pLockM);
  return userM->EvaluateShowing(false, showing, program, result, price, channel, false, nLockStateM);
}

namespace {

// A showing of program on station that the showing tests can judge.
ref<DbShowing> StandInShowing(ZelMempool* pool, const DbProgram* program, const DbObjId& station) {
  ref<DbShowing> showing;
  DbShowingBase::NewDetached(&showing, pool, 0, 0, 0);
  showing->SetStationRef(station);
  if (program) showing->SetProgramRef(program->GetObjectRef());
  return showing;
}

}  // namespace

bool UserBroker::CheckProgram(const DbProgram* program, ref<RatingsLimits>* result, int32_t ignoreState,
                              const DbObjId& station) {
  ref<DbShowing> showing = StandInShowing(pPoolM, program, station);
  bool allowed = false;
  ref<RatingsLimits> made;
  // The lock is taken inside the body, so it is free between attempts. Emptying made first keeps
  // the limits of an abandoned attempt from reaching the caller.
  ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    BrokerHold hold(pLockM);
    made = nullptr;
    allowed = userM->EvaluateShowing(false, showing.get(), program, &made, 0, nullptr, ignoreState != 0, nLockStateM);
    return kZelOk;
  });
  if (result) *result = made;
  return s == kZelOk && allowed;
}

// Evaluates once, with no DbRetryJob around it. The verdict is in *allowed alone, since the status
// is kZelOk in every case.
ZelStatus UserBroker::IsProgramAllowed(const DbProgram* program, bool* allowed, const DbObjId& station,
                                       int32_t ignoreState) {
  ref<DbShowing> showing = StandInShowing(pPoolM, program, station);
  BrokerHold hold(pLockM);
  *allowed = userM->EvaluateShowing(true, showing.get(), program, nullptr, 0, nullptr, ignoreState != 0, nLockStateM);
  return kZelOk;
}

// The lock covers only the copying of the reference; what the caller then does with the user runs
// outside it.
ref<User> UserBroker::GetUser() {
  BrokerHold hold(pLockM);
  return userM;
}

ZelStatus CreateUserBroker(ZelMempool* pool, ref<UserBroker>* out) {
  int32_t satellite = DbConfigDigitalTunerCount() > 0 ? 1 : 0;
  ref<UserBroker> broker(satellite ? new (pool) StelvixUserBroker(pool, 1) : new (pool) UserBroker(pool, 0));
  ZelStatus s = broker->userM->Status();
  if (s == kZelOk) s = broker->Start();
  // Registered whatever s is, and *out is set as well: a caller that gets an error still has a
  // broker, and the free functions below find it.
  PVRGlobals::SetUserBroker(broker.get());
  *out = broker;
  return s;
}

void DestroyUserBroker() { PVRGlobals::SetUserBroker(nullptr); }

namespace {

// The functions below use the result unchecked, so they may run only while a broker is registered.
// The returned reference keeps it alive for the call.
ref<UserBroker> Broker() {
  ref<UserBroker> broker;
  PVRGlobals::GetUserBroker(&broker);
  return broker;
}

}  // namespace

int32_t GetLocksState() { return Broker()->GetLockState(); }

void SetLocksState(int32_t state) { Broker()->ChangeLockState(state); }

// A temporary unlock counts as off too.
bool FLocksOff() { return GetLocksState() != kLocksOn; }

bool HasLockCode() { return Broker()->HasLockCode(); }

ZelStatus SetLockCode(const char* code) { return Broker()->SetLockCode(code); }

bool CheckLockCode(const char* entered, const char* recovery, bool noPenalty) {
  return Broker()->CheckLockCode(entered, recovery, noPenalty);
}

bool GetFailedCodeAttempts() { return Broker()->GetFailedAttempts() != 0; }

int32_t GetAutoRelock() { return Broker()->GetAutoRelock(); }

void LockAllChannels() { Broker()->LockAllChannels(); }

int32_t GetBlockedChannelCount() { return Broker()->GetBlockedChannelCount(); }

ref<BlockedChannel> FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel) {
  return Broker()->FindBlockedChannel(station, apgChannel);
}

// With the resource at 600, 599 idle seconds answer false and 600 re-lock. False can also mean
// that the store failed, with kLocksOn already set in memory.
bool RelockIfIdle(int32_t idleSeconds) {
  ref<UserBroker> broker = Broker();
  if (broker->GetLockState() != kLocksTemporarilyOff || !broker->GetAutoRelock()) return false;
  if (idleSeconds < RmGetInteger(kRmRelockIdleSeconds)) return false;
  return broker->ChangeLockState(kLocksOn) == kZelOk;
}
