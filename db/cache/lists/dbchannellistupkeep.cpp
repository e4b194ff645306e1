// Keeping the channel lineup current: reloads (full or from queued change
// notices), the callsign caches, background guide-inclusion evaluation,
// and new channels.
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbactive.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fsinit.h"
#include "mfs/fsnotifier.h"
#include "mfs/tmtrans.h"
#include "runtime/backtrace.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint16_t kChannelType = 24;
constexpr int32_t kEvaluateTries = 32;
constexpr int32_t kStuckLimit = 30;
// Object files of a caller's transaction the lineup leaves to the caller.
constexpr int32_t kCallerFileReserve = 20;
// Loads outside a transaction that try deferred keys before the rest are
// given up: a read that keeps failing must not reload the list for ever.
constexpr int32_t kDeferredPasses = 8;

class DbChannelNotificationBase : public ZelCore {
 public:
  explicit DbChannelNotificationBase(uint32_t key) : ZelCore(kOwnerDatabase), keyM(key), kindM(0) {}
  uint32_t keyM;
  uint8_t kindM;
};

int64_t MsSince(const ZelTime& start) {
  ZelTime now;
  now.SetNow();
  return (now - start).Value() / 1000000;
}

// Delete wins over create, create over modify.
uint32_t KindOf(uint32_t bits) {
  if (bits & kDbChannelKindDeleted) return kDbChannelKindDeleted;
  if (bits & kDbChannelKindCreated) return kDbChannelKindCreated;
  if (bits & kDbChannelKindModified) return kDbChannelKindModified;
  return 0;
}

// Each object read takes a file of the current transaction. Outside one
// every read has a transaction of its own; inside a caller's, the lineup
// stops short of the limit so that the caller can go on.
bool FRoomForCacheEntry() {
  if (!TmTransaction::FCurrent()) return true;
  DbThreadGlobals* globals = DbCurrentThreadGlobals();
  DbActive* active = globals ? globals->pActiveM : nullptr;
  return !active || active->FileCount() < kDbMaxFilesPerTransaction - kCallerFileReserve;
}

void LogCallsignUnknown(ZelStatus status, uint32_t key) {
  ZelLog(0, 6, "dbcache", "DbChannelList: Open err = %s on %ld, callsign will be ???", ZelErrorName(status),
         static_cast<long>(static_cast<int32_t>(key)));
}

}  // namespace

class DbChannelList::DbChannelNotification : public DbChannelNotificationBase {
  using DbChannelNotificationBase::DbChannelNotificationBase;
};
class DbChannelList::DbTypeForCallsignsNotification : public DbChannelNotificationBase {
  using DbChannelNotificationBase::DbChannelNotificationBase;
};

bool DbChannelList::FTransient(ZelStatus status) const { return DbJobFRetryable(status); }

// Deferred keys wait for a load in a job outside a transaction; inside one
// they would only wait again, and outside a job no read is made.
bool DbChannelList::FNeedsReload() {
  return notificationsPendingM != 0 || (deferredKeysM.Count() != 0 && FReadDeferredNow());
}

bool DbChannelList::FReadDeferredNow() const { return DbFInJob() && !TmTransaction::FCurrent(); }

ZelStatus DbChannelList::CacheEntryOrDefer(uint32_t key, uint32_t kind) {
  // A drop needs no object file.
  bool room = kind == 0 || (kind & kDbChannelKindDeleted) || FRoomForCacheEntry();
  ZelStatus status = room ? helperM->HandleCacheEntry(this, key, kind) : ZelStatus{errDbTooManyFiles};
  if (status != errDbTooManyFiles) return status;
  if (!TmTransaction::FCurrent()) {
    LogCallsignUnknown(status, key);
    return kZelOk;
  }
  if (!deferredKeysM.Contains(key)) deferredKeysM.Append(key);
  return kZelOk;
}

// In a job outside a transaction: reads the deferred keys, each in a transaction of
// its own (none when WarmDeferred cached it). A failed read waits for the
// next load, a bounded number of times; the load itself goes on, so that no
// caller retries on its account.
ZelStatus DbChannelList::ApplyDeferred() {
  if (deferredKeysM.Count() == 0 || !FReadDeferredNow()) return kZelOk;
  deferredPassesM++;
  bool lastPass = deferredPassesM >= kDeferredPasses;
  ZelArray keys(Pool(), kOwnerDatabase);
  keys.Assign(deferredKeysM);
  deferredKeysM.Remove(0, deferredKeysM.Count());
  for (int32_t k = 0; k < keys.Count(); k++) {
    uint32_t key = keys.Get(k);
    ZelStatus status = helperM->HandleCacheEntry(this, key, kDbChannelKindCreated);
    if (status == kZelOk) continue;
    if (lastPass)
      LogCallsignUnknown(status, key);
    else
      deferredKeysM.Append(key);
  }
  if (deferredKeysM.Count() == 0) deferredPassesM = 0;
  return kZelOk;
}

void DbChannelList::WarmDeferred() {
  if (!FReadDeferredNow()) return;
  ZelArray keys(Pool(), kOwnerDatabase);
  {
    DbCacheListLock hold(this);
    keys.Assign(deferredKeysM);
  }
  // Failures are the reload's to see.
  for (int32_t k = 0; k < keys.Count(); k++) helperM->FetchCacheObject(keys.Get(k));
}

// --- reloads ---

ZelStatus DbChannelList::ReloadDerived() {
  ZelTime start;
  start.SetNow();
  if (!loadingAllowedM || !helperM->FLoadingAllowed()) {
    ref<ZelString> stack;
    ZelBacktraceString(&stack, Pool(), 8, 1);
    ZelLog(0, 6, "dbcache", "DbChannelList::ReloadDerived: ChannelList loading disallowed: %s",
           ZelString::Utf8(stack.get()));
    return kZelOk;
  }
  ProcessNotificationsHeartbeat();
  if (initialLoadDoneM && !fullReloadNeededM) {
    // Before the notices: a later notice of the same key wins.
    if (ZelStatus status = ApplyDeferred()) return status;
    if (ZelStatus status = ApplyNotifications()) return status;
  } else if (ZelStatus status = FullReload()) {
    return status;
  }
  initialLoadDoneM = 1;
  fullReloadNeededM = 0;
  notificationsPendingM = 0;
  return kZelOk;
}

ZelStatus DbChannelList::FullReload() {
  ZelTime start;
  start.SetNow();
  pNotifierM->ClearQueue();
  channelNotificationsM.RemoveAll();
  callsignNotificationsM.RemoveAll();
  deferredKeysM.Remove(0, deferredKeysM.Count());
  deferredPassesM = 0;
  {
    DbTxnGuard guard;
    // Outside a job no transaction can be had: refuse instead of stopping.
    if (!TmTransaction::FCurrent()) return errDbNoJob;
    if (ZelStatus status = guard.End(LoadFromSetup())) return status;
  }
  ZelLog(0, 6, "dbcache", "DbChannelList::ReloadDerived: Init load done (%ld ms), caching nItemM = %d",
         static_cast<long>(MsSince(start)), nItemM);
  for (int32_t i = 0; i < nItemM; i++)
    if (ZelStatus status = CacheEntryOrDefer(helperM->GetCacheKey(Entry(i)), kDbChannelKindCreated)) return status;
  if (ZelStatus status = ClassifyAndEvaluateAll()) return status;
  ComputeSourceRanges();
  ZelLog(0, 6, "dbcache", "DbChannelList::ReloadDerived: Init cache of callsigns complete (%ld ms)",
         static_cast<long>(MsSince(start)));
  return kZelOk;
}

void DbChannelList::Classify() {
  if (!helperM->FEvaluationEnabled()) return;
  toEvaluateM.Remove(0, toEvaluateM.Count());  // SetCount only grows
  for (int32_t i = 0; i < nItemM; i++) {
    uint32_t* e = Entry(i);
    ref<ChannelListItemCachedData> data = CachedDataFor(e);
    if (!data || !data->FViewable() || (hideServiceNetworkM && data->FServiceNetwork()))
      e[kDbEntryFlags] &= ~kDbEntryInGuide;
    else if (data->pExpressionM)
      toEvaluateM.Append(static_cast<uint32_t>(i));
    else if (helperM->GetDefaultInGuide())
      e[kDbEntryFlags] |= kDbEntryInGuide;
    else
      e[kDbEntryFlags] &= ~kDbEntryInGuide;
  }
}

ZelStatus DbChannelList::ClassifyAndEvaluateAll() {
  Classify();
  if (!helperM->FEvaluationEnabled()) return kZelOk;
  for (int32_t k = 0; k < toEvaluateM.Count(); k++) {
    int32_t changed = 0;
    ZelStatus status = EvaluateNow(static_cast<int32_t>(toEvaluateM.Get(k)), &changed);
    if (FTransient(status)) return status;
  }
  return kZelOk;
}

ZelStatus DbChannelList::EvaluateNow(int32_t index, int32_t* changed) {
  *changed = 0;
  uint32_t* e = Entry(index);
  ref<ChannelListItemCachedData> data = CachedDataFor(e);
  if (!data) return kDbNothingEvaluated;
  ZelStatus status = kZelOk;
  for (int32_t tries = 0; tries < kEvaluateTries; tries++) {
    status = helperM->Evaluate(this, e, data.get(), changed);
    if (status != errTmActiveLockConflict && status != errTmBackgroundHoldoff) break;
  }
  if (status == errTmActiveLockConflict || status == errTmBackgroundHoldoff) {
    uint32_t before = e[kDbEntryFlags];
    e[kDbEntryFlags] &= ~kDbEntryInGuide;
    *changed = before != e[kDbEntryFlags];
    return kZelOk;
  }
  if (status != kZelOk && status != kDbNothingEvaluated && !FTransient(status)) {
    ZelLog(0, 6, "dbcache", "DbChannelList::ReloadDerived: Evaluate err = %s on %ld", ZelErrorName(status),
           static_cast<long>(static_cast<int32_t>(e[kDbEntrySecond])));
    return kZelOk;
  }
  return status;
}

// --- notifications ---

void DbChannelList::ProcessNotificationsHeartbeat() {
  uint32_t capacity = static_cast<uint32_t>(helperM->GetNotificationCapacity());
  uint32_t n = pNotifierM->GetNotificationCount();
  if (n == 0) return;
  if (n >= capacity) {
    ZelLog(0, 6, "dbcache", "DbChannelList::ProcessNotificationsHeartbeat() notifier overflow");
    fullReloadNeededM = 1;
  } else {
    uint32_t read = 0;
    MfsNotification notice;
    ZelStatus status;
    while ((status = pNotifierM->PollNotification(&notice)) == kZelOk) {
      if (++read > capacity) {
        fullReloadNeededM = 1;
        break;
      }
      uint32_t kind = notice.kindM & kMfsNoticeObjectKinds;
      if (notice.fsidM == GetWatchKey() && notice.objectTypeM == kChannelType) {
        uint32_t key = notice.reservedM;
        ref<ZelCore> found = channelNotificationsM.Lookup(key);
        auto* entry = static_cast<DbChannelNotification*>(found.get());
        if (!entry) {
          entry = new (Pool()) DbChannelNotification(key);
          channelNotificationsM.Add(key, entry);
        }
        entry->kindM |= static_cast<uint8_t>(kind);
      } else if (notice.fsidM != GetWatchKey() && notice.objectTypeM == helperM->GetCallsignObjectType()) {
        ref<ZelCore> found = callsignNotificationsM.Lookup(notice.fsidM);
        auto* entry = static_cast<DbTypeForCallsignsNotification*>(found.get());
        if (!entry) {
          entry = new (Pool()) DbTypeForCallsignsNotification(notice.fsidM);
          callsignNotificationsM.Add(notice.fsidM, entry);
        }
        entry->kindM |= static_cast<uint8_t>(kind);
      }
    }
    if (status != kZelOk && status != errFsTimedOut) fullReloadNeededM = 1;
  }
  if (fullReloadNeededM || !channelNotificationsM.IsEmpty() || !callsignNotificationsM.IsEmpty())
    notificationsPendingM = 1;
}

ZelStatus DbChannelList::ApplyNotifications() {
  while (!callsignNotificationsM.IsEmpty()) {
    callsignNotificationsM.First();
    uint32_t key = callsignNotificationsM.CurrentKey();
    ref<ZelCore> found = callsignNotificationsM.Current();
    uint32_t kind = KindOf(static_cast<DbTypeForCallsignsNotification*>(found.get())->kindM);
    ZelStatus status = CacheEntryOrDefer(key, kind);
    if (FTransient(status)) return status;
    callsignNotificationsM.Remove(key);
  }
  {
    DbTxnGuard guard;
    if (!TmTransaction::FCurrent()) return errDbNoJob;
    while (!channelNotificationsM.IsEmpty()) {
      channelNotificationsM.First();
      uint32_t key = channelNotificationsM.CurrentKey();
      ref<ZelCore> found = channelNotificationsM.Current();
      uint32_t kind = KindOf(static_cast<DbChannelNotification*>(found.get())->kindM);
      ZelStatus status = HandleChannelEntryInTrans(DbObjId{GetWatchKey(), static_cast<int32_t>(key)}, kind);
      if (FTransient(status)) return guard.End(status);
      channelNotificationsM.Remove(key);
    }
    if (ZelStatus status = guard.End(kZelOk)) return status;
  }
  SortEntries();
  Classify();
  ComputeSourceRanges();
  return kZelOk;
}

// --- single channels ---

namespace {

int32_t FindEntry(DbChannelList* list, const DbObjId& channel) {
  for (int32_t i = 0; i < list->nItemAllocatedM; i++) {
    const uint32_t* e = list->Entry(i);
    if (e[kDbEntryNumber] != kDbNoChannelNumber && e[kDbEntryChannelFile] == channel.idFile &&
        static_cast<int32_t>(e[kDbEntryChannelSub]) == channel.idSubobject)
      return i;
  }
  return -1;
}

void EmptyEntry(uint32_t* e) {
  memset(e, 0, kDbEntryWords * sizeof(uint32_t));
  e[kDbEntryNumber] = kDbNoChannelNumber;
}

}  // namespace

ZelStatus DbChannelList::HandleChannelEntryInTrans(const DbObjId& channel, uint32_t kind) {
  if (kind == 0) return kDbNothingEvaluated;
  int32_t index = -1;
  if (kind == kDbChannelKindCreated) {
    // Entries from nItemM on are empty.
    if (nItemM >= nItemAllocatedM)
      if (ZelStatus status = ReallocateForMoreChannels()) return status;
    index = nItemM;
  } else {
    index = FindEntry(this, channel);
    if (index < 0) {
      if (kind == kDbChannelKindDeleted)
        ZelLog(0, 6, "dbcache", "Couldn't find a pItem to DELETE on idChannel = %ld! (ignoring)",
               static_cast<long>(channel.idSubobject));
      else
        ZelLog(0, 6, "dbcache", "Couldn't find a pItem to MODIFY on idChannel = %d! (ignoring)",
               static_cast<int>(channel.idFile));
      return kZelOk;
    }
    if (kind == kDbChannelKindDeleted) {
      char number[16];
      DbFormatChannelNumber(Entry(index)[kDbEntryNumber], number, sizeof(number));
      ZelLog(0, 6, "dbcache", "DELETE on Channel %s", number);
      EmptyEntry(Entry(index));
      return kZelOk;
    }
  }
  uint32_t* e = Entry(index);
  ref<DbChannel> object;
  ZelStatus status = DbChannel::Fetch(channel, &object);
  if (FTransient(status)) return status;
  if (status != kZelOk) {
    ZelLog(0, 6, "dbcache", "HandleChannelEntryInTrans: Open err = %s on %ld, cannot update!", ZelErrorName(status),
           static_cast<long>(channel.idSubobject));
    EmptyEntry(e);
    return kZelOk;
  }
  int32_t source = DbEntrySource(e);
  if (kind == kDbChannelKindCreated) {
    status = LookupSourceForChannelInTrans(channel, &source);
    if (status != kZelOk) {
      ZelLog(0, 6, "dbcache", "HandleChannelEntryInTrans: LookupSource returned err = %s", ZelErrorName(status));
      return status;
    }
    ZelLog(0, 6, "dbcache", "CREATE on Channel %ld", static_cast<long>(object->GetNumber()));
  }
  FillEntry(e, source, object.get());
  if (kind != kDbChannelKindCreated) return kZelOk;
  // A created entry counts once its callsign is known (and, with an
  // expression, once it was evaluated).
  ref<ChannelListItemCachedData> data = CachedDataFor(e);
  if (data && data->FViewable()) {
    int32_t changed = 0;
    status = EvaluateNow(index, &changed);
    if (status == kZelOk || status == kDbNothingEvaluated) nItemM++;
    return FTransient(status) ? status : ZelStatus{kZelOk};
  }
  if (!data) {
    status = CacheEntryOrDefer(helperM->GetCacheKey(e), kDbChannelKindCreated);
    if (status != kZelOk) return status;
  }
  nItemM++;
  return kZelOk;
}

ZelStatus DbChannelList::LookupSourceForChannelInTrans(const DbObjId& channel, int32_t* source) {
  ref<DbSetup> setup;
  if (ZelStatus status = DbSetup::FetchDefault(&setup)) return status;
  if (setup->GetSourceCount() == 1) {
    *source = 0;
    return kZelOk;
  }
  for (int32_t k = 0; k < setup->GetSourceCount(); k++) {
    ref<DbSignalSource> signal;
    if (ZelStatus status = setup->GetSourceObject(k, &signal)) return status;
    for (int32_t m = 0; m < signal->GetChannelCount(); m++)
      if (signal->GetChannel(m) == channel) {
        *source = k;
        return kZelOk;
      }
  }
  ZelLog(0, 3, "dbcache", "DbChannelList::LookupSourceForChannelInTrans: could not find a source!");
  return kDbNothingEvaluated;
}

// --- background evaluation ---

void DbChannelList::EvaluateStep(int32_t* changedAny) {
  int32_t index = static_cast<int32_t>(toEvaluateM.Get(evalCursorM));
  int32_t changed = 0;
  ZelStatus status = index < nItemM ? EvaluateNow(index, &changed) : ZelStatus{kZelOk};
  if (FTransient(status)) {
    if (stuckCountM <= kStuckLimit) {
      stuckCountM++;
      return;
    }
    char number[16];
    DbFormatChannelNumber(Entry(index)[kDbEntryNumber], number, sizeof(number));
    ZelLog(0, 6, "dbcache", "* STUCK evaluating channel #%s, moving on (fInGuide unchanged)", number);
    changed = 0;
  }
  stuckCountM = 0;
  evalCursorM++;
  if (changed) {
    changedDuringPassM = 1;
    *changedAny = 1;
  }
}

void DbChannelList::EvaluateTick() {
  ZelTime wait(5 * 1000000LL);
  if (pLockM->Wait(&wait) != kZelWaitAcquired) return;
  struct Release {
    ZelLockUnshared* lock;
    ~Release() { lock->Unlock(); }
  } release{pLockM};
  if (!helperM->FLoadingAllowed()) return;
  heartbeatCountM++;
  if (heartbeatCountM % helperM->GetHeartbeatPeriod() == 0) ProcessNotificationsHeartbeat();
  if (toEvaluateM.Count() == 0) return;
  if (evalChangeCountM != changeCountM) {
    evalCursorM = 0;
    changedDuringPassM = 0;
    twoPerTickM = toEvaluateM.Count() > helperM->GetTwoPerTickLimit() / 2;
    evalChangeCountM = changeCountM;
  }
  int32_t hintChanged = 0;
  if (heartbeatCountM % helperM->GetHintPeriod() == 0 && hintM && hintM->changeCountM == changeCountM &&
      hintM->indexM >= 0 && hintM->indexM < nItemM && CachedDataFor(Entry(hintM->indexM)))
    EvaluateNow(hintM->indexM, &hintChanged);
  if (hintChanged || evalCursorM >= toEvaluateM.Count()) {
    evalCursorM = 0;
    if (hintChanged || changedDuringPassM) {
      ComputeSourceRanges();
      changedDuringPassM = 0;
      changeCountM++;
      evalChangeCountM = changeCountM;
    }
    return;
  }
  int32_t changedAny = 0;
  EvaluateStep(&changedAny);
  if (twoPerTickM && evalCursorM < toEvaluateM.Count()) EvaluateStep(&changedAny);
}

bool DbChannelList::SetHint(DbChannelListItem* item) {
  DbCacheListLock hold(this);
  if (item && item->changeCountM != changeCountM) {
    hintM = nullptr;
    return true;
  }
  hintM = item;
  return false;
}

void DbChannelList::SetEvaluator(DbCondExprEvaluator* evaluator) {
  DbCacheListLock hold(this);
  helperM->SetEvaluator(evaluator);
}

void DbChannelList::DisableEvaluation() {
  DbCacheListLock hold(this);
  helperM->DisableEvaluation();
}

// --- new channels ---

ZelStatus DbChannelList::AddChannel(const DbChannelListItem* item, DbCached* station, DbCached* apgChannel,
                                    ref<DbChannelListItem>* out) {
  return DbRetryJob(Pool(), [&]() { return AddChannelNoRetry(item, station, apgChannel, out); });
}

ZelStatus DbChannelList::AddChannelNoRetry(const DbChannelListItem* item, DbCached* station, DbCached* apgChannel,
                                           ref<DbChannelListItem>* out) {
  DbTxnGuard guard;
  ref<DbSetup> setup;
  ZelStatus status = DbSetup::FetchDefault(&setup);
  if (status) return guard.End(status);
  int32_t k = item->GetSource();
  if (k < 0 || k >= setup->GetSourceCount()) return guard.End(errDbCorruptObject);
  ref<DbSignalSource> source;
  if ((status = setup->GetSourceObject(k, &source))) return guard.End(status);
  for (int32_t m = 0; m < source->GetChannelCount(); m++) {
    ref<DbChannel> other;
    if ((status = source->GetChannelObject(m, &other))) return guard.End(status);
    if (static_cast<uint32_t>(other->GetNumber()) == item->GetNumber()) return guard.End(errDbCorruptObject);
  }
  ref<DbChannel> channel;
  if ((status = DbChannel::New(setup.get(), static_cast<int32_t>(item->GetNumber()), station, &channel)))
    return guard.End(status);
  source->AddChannel(channel.get());
  uint32_t flags = item->GetFlags();
  bool inGuide = flags & kDbEntryInGuide;
  channel->SetSourceIndex(k);
  channel->SetSurf((flags & kDbEntrySurf) && inGuide);
  channel->SetRecord(item->FInGuide(false));
  channel->SetFavorite((flags & kDbEntryFavorite) && inGuide);
  if (apgChannel) channel->SetApgChannel(apgChannel);
  status = DbJob::SaveAll();
  status = guard.End(status);
  if (status) return status;
  uint32_t words[kDbEntryWords] = {};
  FillEntry(words, k, channel.get());
  *out = new (Pool()) DbChannelListItem(-1, changeCountM, words, nullptr);
  return kZelOk;
}
