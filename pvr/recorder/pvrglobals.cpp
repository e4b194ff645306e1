// The recorder registry.
#include "pvr/recorder/pvrglobals.h"

#include <string>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "graphics/resourcemanager.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrsingletons.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// The registry hangs on the current thread group's context, so threads of one group share it.
ZelThreadContext* Context() { return ZelThread::CurrentGroup(); }

// Takes over the reference that Get has already counted instead of adding one; a plain assignment
// would leak it. The cast is unchecked, so a slot may only ever hold the type its getter names.
template <class T>
void Answer(ZelCore* object, ref<T>* out) {
  ref<T> typed;
  typed.Adopt(static_cast<T*>(object));
  *out = typed;
}

}  // namespace

// Starts with every slot empty. Create attaches one registry to the thread group's context,
// Initialize fills in the profile name, and the static accessors find the registry through
// Instance and reach the slots through Get and Set. Each filled slot owns one reference to its
// object, and nLockM guards the slots and the plain values.
PVRGlobals::PVRGlobals()
    : ZelCore(kOwnerRecorder),
      nLockM(0),
      pGenreMapperM(nullptr),
      nUseAlternateBitratesM(0),
      pPrioritizerM(nullptr),
      pTop100M(nullptr),
      pProfileM(nullptr),
      pProfileNameM(nullptr),
      pRecorderM(nullptr),
      pSchedulerM(nullptr),
      pSchedulerControllerM(nullptr),
      pLastChannelM(nullptr),
      dailyDataStationM(DbNullObjId),
      pPvrMainM(nullptr),
      pUserBrokerM(nullptr),
      pEventLogM(nullptr),
      pMessageManagerM(nullptr),
      pApgStateMachineM(nullptr),
      pRecordingPolicyM(nullptr) {}

PVRGlobals::~PVRGlobals() {
  ZelCore** slots[] = {&pRecordingPolicyM, &pApgStateMachineM, &pMessageManagerM, &pEventLogM,
                       &pUserBrokerM,      &pPvrMainM,         &pLastChannelM,    &pSchedulerControllerM,
                       &pSchedulerM,       &pRecorderM,        &pProfileNameM,    &pProfileM,
                       &pTop100M,          &pPrioritizerM,     &pGenreMapperM};
  // Each slot is emptied before its reference is released, so code run by an object's destructor
  // finds null there and not a dying object.
  for (ZelCore** slot : slots) {
    ZelCore* old = *slot;
    *slot = nullptr;
    ZelCore::Unref(old);
  }
}

// Calling it again is harmless, as an existing registry is kept. It needs a thread context and
// asserts one.
void PVRGlobals::Create() {
  ref<PVRGlobals> existing;
  Instance(&existing);
  if (existing) return;
  ZelThreadContext* context = Context();
  ZelRtAssert(context, "Create");
  ref<PVRGlobals> made = new (context->Pool()) PVRGlobals();
  context->SetPvrGlobals(made);
}

// Has to follow Create, whose registry it asserts.
int32_t PVRGlobals::Initialize() {
  ref<PVRGlobals> g;
  Instance(&g);
  ZelRtAssert(g, "Initialize");
  ref<ZelString> name = new (Context()->Pool()) ZelString("a");
  g->Set(&g->pProfileNameM, name, nullptr);
  return 0;
}

// Gives null without a thread context or before Create. The caller's reference keeps the registry
// alive for the length of its work, even if Destroy runs meanwhile.
void PVRGlobals::Instance(ref<PVRGlobals>* out) {
  *out = nullptr;
  ZelThreadContext* context = Context();
  if (!context) return;
  ref<ZelCore> held;
  context->GetPvrGlobals(&held);
  *out = static_cast<PVRGlobals*>(held.get());
}

void PVRGlobals::Destroy() {
  if (ZelThreadContext* context = Context()) context->SetPvrGlobals(nullptr);
}

// Reading the slot and counting the reference happen under one lock. Otherwise another thread's
// Set could release the last reference between the two steps. The caller owns the reference
// returned.
ZelCore* PVRGlobals::Get(ZelCore* const* slot) {
  ZelSpinGuard guard(&nLockM);
  return ZelCore::Ref(*slot);
}

// The new value is counted before the swap, which also makes storing the same object again
// harmless.
void PVRGlobals::Set(ZelCore** slot, ZelCore* value, const char* unique) {
  ZelCore::Ref(value);
  ZelSpinLock::Lock(&nLockM);
  // A unique slot refuses to replace one object by another, but accepts null: setting A, null, B
  // passes, while A then B asserts. The lock is released before the assertion is raised.
  if (unique && value && *slot) {
    ZelSpinLock::Unlock(&nLockM);
    ZelAssertionFailure("", "", __LINE__, unique);
  }
  ZelCore* old = *slot;
  *slot = value;
  ZelSpinLock::Unlock(&nLockM);
  // Released only after unlocking, since this may destroy the object, and a destructor that used
  // the registry would wait forever on the spin lock.
  ZelCore::Unref(old);
}

// Generates a typed setter and getter for one slot. The setter asserts that the registry exists,
// while the getter leaves *out null without one. With getAssert set, a null result asserts as
// well, whether the registry or the entry is absent.
#define PVR_ENTRY(Name, Type, field, unique, getAssert)         \
  void PVRGlobals::Set##Name(Type* value) {                     \
    ref<PVRGlobals> g;                                          \
    Instance(&g);                                               \
    ZelRtAssert(g, "Set" #Name);                                \
    g->Set(&g->field, value, unique);                           \
  }                                                             \
  void PVRGlobals::Get##Name(ref<Type>* out) {                  \
    *out = nullptr;                                             \
    ref<PVRGlobals> g;                                          \
    Instance(&g);                                               \
    if (g) Answer(g->Get(&g->field), out);                      \
    if (getAssert) ZelRtAssert(*out, "Get" #Name);              \
  }

// UserBroker and EventLog may be set once until cleared and must be present when fetched.
// MessageManager is unique too, but its getter may return null. The others can be replaced freely.
PVR_ENTRY(GenreMapper, GenreMapper, pGenreMapperM, nullptr, false)
PVR_ENTRY(Recorder, TvRecorder, pRecorderM, nullptr, false)
PVR_ENTRY(PvrMain, PvrMain, pPvrMainM, nullptr, false)
PVR_ENTRY(UserBroker, UserBroker, pUserBrokerM, "SetUserBroker", true)
PVR_ENTRY(EventLog, EventLog, pEventLogM, "SetEventLog", true)
PVR_ENTRY(MessageManager, MessageManager, pMessageManagerM, "SetMessageManager", false)
PVR_ENTRY(RecordingPolicy, TvRecordingPolicy, pRecordingPolicyM, nullptr, false)
#undef PVR_ENTRY

void PVRGlobals::SetEntry(ZelCore* PVRGlobals::*field, ZelCore* value) {
  ref<PVRGlobals> g;
  Instance(&g);
  ZelRtAssert(g, "SetEntry");
  // The member pointer picks the slot at run time. No uniqueness is checked on this way in, not
  // even for slots whose own setter does so.
  g->Set(&(g.get()->*field), value, nullptr);
}

void PVRGlobals::GetEntry(ZelCore* PVRGlobals::*field, ref<ZelCore>* out) {
  *out = nullptr;
  ref<PVRGlobals> g;
  Instance(&g);
  if (g) out->Adopt(g->Get(&(g.get()->*field)));
}

void PVRGlobals::GetProfileName(ref<ZelString>* out) {
  *out = nullptr;
  ref<PVRGlobals> g;
  Instance(&g);
  if (g) Answer(g->Get(&g->pProfileNameM), out);
}

void PVRGlobals::GetLastChannel(ref<DbChannelListItem>* out) {
  *out = nullptr;
  ref<PVRGlobals> g;
  Instance(&g);
  if (g) Answer(g->Get(&g->pLastChannelM), out);
}

void PVRGlobals::SetUseAlternateBitrates(int32_t value) {
  ref<PVRGlobals> g;
  Instance(&g);
  ZelRtAssert(g, "SetUseAlternateBitrates");
  ZelSpinGuard guard(&g->nLockM);
  g->nUseAlternateBitratesM = value;
}

// Answers 0 when there is no registry, where the setter asserts.
int32_t PVRGlobals::FUseAlternateBitrates() {
  ref<PVRGlobals> g;
  Instance(&g);
  if (!g) return 0;
  ZelSpinGuard guard(&g->nLockM);
  return g->nUseAlternateBitratesM;
}

DbObjId PVRGlobals::LookUpDailyDataStation() {
  ZelMempool* pool = Context()->Pool();
  ref<ZelString> name = RmGetString(kRmDailyDataStationName);
  // The colon closes the name: with a station called Abc the prefix is Abc:, which a key beginning
  // Abcd: does not match.
  std::string prefix = std::string(name ? name->Utf8() : "") + ":";
  NmScanNoTrans scan(pool, "/StationTms", prefix.c_str(), prefix.c_str());
  if (!scan.FValid()) return DbNullObjId;
  return DbObjId{scan.GetFsId(), -1};
}

// Scans anew on every call and stores the result. Without a registry or a matching entry, *out is
// DbNullObjId.
void PVRGlobals::GetDailyDataStation(DbObjId* out) {
  *out = DbNullObjId;
  ref<PVRGlobals> g;
  Instance(&g);
  if (!g) return;
  // The scan runs its own transactions: never under the spin lock.
  DbObjId found = LookUpDailyDataStation();
  ZelSpinGuard guard(&g->nLockM);
  g->dailyDataStationM = found;
  *out = found;
}

// Remembers the live channel, passing over a missing one, one with index -1 and the one already
// remembered. The last test comes before the station lookup, so an unchanged channel costs no
// scan.
void PVRGlobals::UpdateLastChannel() {
  ref<PVRGlobals> g;
  Instance(&g);
  if (!g) return;
  ref<DbChannelListItem> item;
  if (GetPvrVideoSeam()->currentLiveChannel) GetPvrVideoSeam()->currentLiveChannel(Context()->Pool(), &item);
  if (!item || item->indexM == -1) return;
  {
    ref<DbChannelListItem> last;
    GetLastChannel(&last);
    if (last && last->FEqual(item)) return;
  }
  DbObjId station;
  GetDailyDataStation(&station);
  // The daily-data channel is never remembered.
  if (item->GetStationRef() == station) return;
  g->Set(&g->pLastChannelM, item, nullptr);
  SetLastChannel(Context()->Pool(), item);
}

void GetPvrProfileName(ref<ZelString>* out) { PVRGlobals::GetProfileName(out); }

// One table of hooks, created at the first call and shared by all callers. A hook may be unset, so
// test it before calling, as the functions here do.
PvrVideoSeam* GetPvrVideoSeam() {
  static PvrVideoSeam seam;
  return &seam;
}

// Without a hook the answer is 0, meaning not playing.
int32_t PvrIsRecordingPlaying(DbObjId recording) {
  PvrVideoSeam* seam = GetPvrVideoSeam();
  return seam->isRecordingPlaying ? seam->isRecordingPlaying(recording) : 0;
}

int32_t PvrIsRecordingInProgress(DbObjId recording) {
  PvrVideoSeam* seam = GetPvrVideoSeam();
  return seam->isRecordingInProgress ? seam->isRecordingInProgress(recording) : 0;
}
