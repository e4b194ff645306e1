/*
 * Keeps the user interface's settings in one stored object, which is reached through a reference
 * cached in the process. A typical call opens a retried job, fetches the object with
 * GetVxStateNoRetry, reads or changes it and saves a change in the same job; SetVx, ReadVx and
 * ReadVxStatus hold that pattern. GetVxStateNoRetry, SetAutoDetectNoRetry, SetLastChannelNoRetry
 * and GetLastChannelNumber open no retried job and count on the caller's. Demo mode has a second
 * copy in the process, which follows the store once a save has succeeded.
 */
#include "db/config/dbvxstateutil.h"

#include <cstdio>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbconfigaccess.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbstation.h"
#include "runtime/perflog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

constexpr const char* kUnit = "DbVxStateUtil";
constexpr const char* kPath = "/State/Vismora";
constexpr uint32_t kPerfDemoMode = 0x20019;
constexpr int32_t kHistoryMax = 20;
constexpr int32_t kHistoryTrim = 5;
// Stored guide channel lists and the flags the guide uses for them.
constexpr uint32_t kListFlags[] = {0, 4, 1, 2};

// apply(handle) and the save in a retried job; reported only under a name.
template <class Apply>
ZelStatus SetVx(ZelMempool* pool, const char* operation, Apply apply) {
  // The body may run more than once, so the handle is fetched afresh in each attempt and apply
  // must give the same result when repeated.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> h;
    ZelStatus st = GetVxStateNoRetry(&h);
    if (st != kZelOk) return st;
    apply(h.get());
    return DbJobSaveObject(h.get());
  });
  if (operation) DbUtilReportError(s, kUnit, operation);
  return s;
}

// *value := read(state) through GetVxState; left alone on failure.
template <class Read>
ZelStatus ReadVxStatus(ZelMempool* pool, int32_t* value, Read read) {
  ref<DbVismoraState> h;
  ZelStatus s = GetVxState(pool, &h);
  // The read takes place after the job has ended, on the handle it left. GetVxState has already
  // reported a failure under its own name.
  if (s == kZelOk && h) *value = read(h.get());
  return s;
}

// The value of read(handle) in a retried job; fallback after a failure.
template <class Read>
int32_t ReadVx(ZelMempool* pool, const char* operation, int32_t fallback, Read read) {
  int32_t value = fallback;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> h;
    ZelStatus st = GetVxStateNoRetry(&h);
    // Assigned in each attempt, so a value read by an attempt that is then retried cannot linger.
    value = st == kZelOk ? read(h.get()) : fallback;
    return st;
  });
  DbUtilReportError(s, kUnit, operation);
  // The job can still fail after the read itself went well, so its final status decides and not
  // the value.
  return s == kZelOk ? value : fallback;
}

// Whether an entry for on would record a change after last.
bool FChange(ZelString* last, int32_t on) {
  // The first character alone holds the state: after "1 0 5" an on of 0 is a change and 1 is not.
  // An entry that starts with anything else never counts as changed.
  const char* text = last->Utf8();
  if (text[0] == '1') return on == 0;
  if (text[0] == '0') return on == 1;
  return false;
}

}  // namespace

ZelStatus GetVxState(ZelMempool* pool, ref<DbVismoraState>* out) {
  // *out is cleared at the start of each attempt, so no handle from an earlier attempt is handed
  // back.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return GetVxStateNoRetry(out);
  });
  DbUtilReportError(s, kUnit, "GetVxState");
  return s;
}

ZelStatus GetVxStateNoRetry(ref<DbVismoraState>* out) {
  // Called for a reference when the process has none cached; the setter passed below then keeps it
  // for later calls.
  auto create = [](DbObjId* id) { return CreateVxStateNoRetry(ZelThread::CurrentPool(), id); };
  return DbConfigGetCachedRef(DbGetVismoraStateRef, DbSetVismoraStateRef, create, out);
}

ZelStatus CreateVxStateNoRetry(ZelMempool*, DbObjId* id) { return DbConfigCreateRef<DbVismoraState>(kPath, id); }

// Opens no job and creates nothing: it returns what an earlier access left in the process.
DbObjId GetCachedVxStateRef() { return DbGetVismoraStateRef(); }

ZelStatus SetAutoDetectNoRetry(int32_t value) {
  ref<DbVismoraState> h;
  ZelStatus s = GetVxStateNoRetry(&h);
  if (s != kZelOk) return s;
  h->SetAutoDetect(value);
  return DbJobSaveObject(h.get());
}

ZelStatus SetAutoDetect(ZelMempool* pool, int32_t value) {
  ZelStatus s = DbRetryJob(pool, [&]() { return SetAutoDetectNoRetry(value); });
  DbUtilReportError(s, kUnit, "SetAutoDetect");
  return s;
}

int32_t GetAutoDetect(ZelMempool* pool) {
  return ReadVx(pool, "GetAutoDetect", 0, [](DbVismoraState* h) { return h->GetAutoDetect(); });
}

ZelStatus SetFDemoMode(ZelMempool* pool, int32_t value) {
  ZelStatus s = DbConfigSet<DbVismoraState>(pool, kUnit, "SetFDemoMode", GetVxStateNoRetry,
                                            [&](DbVismoraState* h) { h->SetDemoMode(value); });
  // Set after the job has ended well. Inside the job, the process's copy could run ahead of a
  // store that then refused the value.
  if (s == kZelOk) DbSetCachedDemoMode(value);
  return s;
}

int32_t GetDemoMode(ZelMempool* pool, int32_t useCache) {
  ZelPerformance::Count(kPerfDemoMode, 1);
  // This path touches no stored object, so it depends on InitVxStateInGlobals or SetFDemoMode
  // having filled the process's copy.
  if (useCache) return DbGetCachedDemoMode();
  return ReadVx(pool, "GetDemoMode", 0, [](DbVismoraState* h) -> int32_t { return h->GetDemoMode() != 0; });
}

// Brings the process's copy in line with the store as 0 or 1; a failed read leaves it at 0.
void InitVxStateInGlobals(ZelMempool* pool) {
  DbSetCachedDemoMode(
      ReadVx(pool, "InitVxStateInGlobals", 0, [](DbVismoraState* h) -> int32_t { return h->GetDemoMode() != 0; }));
}

ZelStatus AddSerialLoggingHistory(ZelMempool* pool, int32_t on) {
  ZelTime now;
  now.Now();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  char text[48];
  // Formatted before the job, so each attempt records the same moment. Three decimal integers with
  // their separators need far less than the 48 bytes.
  snprintf(text, sizeof text, "%d %d %d", on == 1, day, seconds);
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> h;
    ZelStatus s = GetVxStateNoRetry(&h);
    if (s != kZelOk) return s;
    ref<ZelString> entry = new (pool) ZelString(text);
    if (h->GetSerialLoggingHistoryCount() == 0) {
      // An empty history stands for logging being off, so switching it off is no change and writes
      // nothing.
      if (on == 0) return kZelOk;
      h->AddSerialLoggingHistory(entry.get());
      return DbJobSaveObject(h.get());
    }
    // Oldest first: the trim drops the oldest, and the newest decides.
    if (h->GetSerialLoggingHistoryCount() > kHistoryMax)
      for (int32_t i = 0; i < kHistoryTrim; i++) h->RemoveSerialLoggingHistoryAt(0);
    ref<ZelString> last;
    h->GetSerialLoggingHistory(h->GetSerialLoggingHistoryCount() - 1, &last);
    if (!last || !FChange(last.get(), on)) return kZelOk;
    h->AddSerialLoggingHistory(entry.get());
    return DbJobSaveObject(h.get());
  });
}

ZelStatus SetNowShowingSortOrder(ZelMempool* pool, int32_t value) {
  return SetVx(pool, "NowShowingSortOrder", [&](DbVismoraState* h) { h->SetNowShowingSortOrder(value); });
}

int32_t GetNowShowingSortOrder(ZelMempool* pool) {
  return ReadVx(pool, "GetNowShowingSortOrder", 0, [](DbVismoraState* h) { return h->GetNowShowingSortOrder(); });
}

ZelStatus SetGuideStyle(ZelMempool* pool, int32_t value) {
  return SetVx(pool, nullptr, [&](DbVismoraState* h) { h->SetGuideStyle(value); });
}

ZelStatus GetGuideStyle(ZelMempool* pool, int32_t* value) {
  return ReadVxStatus(pool, value, [](DbVismoraState* h) { return h->GetGuideStyle(); });
}

ZelStatus SetGuideChannelList(ZelMempool* pool, int32_t value) {
  return SetVx(pool, nullptr, [&](DbVismoraState* h) { h->SetGuideChannelList(value); });
}

void SetGuideChannelListFromFlags(ZelMempool* pool, uint32_t flags) {
  // Flag 4 wins over 1, and 1 over 2.
  for (int32_t value = 1; value <= 3; value++) {
    // value is both the number stored and the index of its flag. Flags of 3 miss entry 1 (flag 4)
    // and match entry 2 (flag 1), so 2 is stored, and the return keeps entry 3 from replacing it.
    if (flags & kListFlags[value]) {
      SetGuideChannelList(pool, value);
      return;
    }
  }
}

uint32_t GetGuideChannelListFlags(ZelMempool* pool) {
  // Starts at 0 because a failed read leaves it untouched and must then count as no stored list.
  int32_t value = 0;
  GetGuideChannelListNoRetry(pool, &value);
  if (value == 2 || value == 3) return kListFlags[value];
  // Takes in 1 and any unexpected number, which therefore never becomes an index into kListFlags.
  if (value != 0) return 4;
  return DbConfigDigitalTunerCount() > 0 ? 4 : 2;
}

// Runs a retried job of its own through GetVxState, whatever its name suggests.
ZelStatus GetGuideChannelListNoRetry(ZelMempool* pool, int32_t* value) {
  return ReadVxStatus(pool, value, [](DbVismoraState* h) { return h->GetGuideChannelList(); });
}

ZelStatus SetStandbyModeActive(ZelMempool* pool, int32_t value) {
  return SetVx(pool, nullptr, [&](DbVismoraState* h) { h->SetStandbyModeActive(value); });
}

ZelStatus FStandbyModeActive(ZelMempool* pool, int32_t* flag) {
  return ReadVxStatus(pool, flag, [](DbVismoraState* h) -> int32_t { return h->GetStandbyModeActive() != 0; });
}

ZelStatus SetLastChannelNoRetry(const DbChannelListItem* item) {
  // Later steps test s instead of returning early, so every outcome reaches guard.End with the
  // first error.
  DbTxnGuard guard;
  ref<DbVismoraState> h;
  ZelStatus s = GetVxStateNoRetry(&h);
  ref<DbStation> station;
  if (s == kZelOk) s = item->FetchStation(&station);
  ref<DbChannel> channel;
  if (s == kZelOk) s = DbChannel::New(h.get(), static_cast<int32_t>(item->GetNumber()), station.get(), &channel);
  if (s == kZelOk) {
    channel->SetSourceIndex(item->GetSource());
    h->SetLastChannel(channel.get());
    s = DbJobSaveObject(h.get());
  }
  // The state and the channel it now points to are saved separately; a failure of either becomes
  // the status that ends the guard.
  if (s == kZelOk) s = DbJobSaveObject(channel.get());
  return guard.End(s);
}

ZelStatus SetLastChannel(ZelMempool* pool, const DbChannelListItem* item) {
  return DbRetryJob(pool, [&]() { return SetLastChannelNoRetry(item); });
}

ZelStatus GetLastChannelNumber(int32_t* number, int32_t* source) {
  ref<DbVismoraState> h;
  ZelStatus s = GetVxStateNoRetry(&h);
  if (s != kZelOk) return s;
  // Tells a state with no channel apart from a failed fetch. Both outputs stay untouched on each
  // error path.
  if (!h->HasLastChannel()) return errDbNotFound;
  ref<DbChannel> channel;
  s = h->GetLastChannelObject(&channel);
  if (s != kZelOk) return s;
  *number = channel->GetNumber();
  *source = channel->GetSourceIndex();
  return kZelOk;
}
