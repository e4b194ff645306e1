#include "db/config/dbvxstateutil.h"

#include <cstdio>

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "runtime/perflog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

constexpr const char* kUnit = "DbVxStateUtil";
constexpr const char* kPath = "/State/Vismora";
constexpr uint32_t kPerfDemoMode = 0x20019;
constexpr int32_t kHistoryMax = 20;
constexpr int32_t kHistoryTrim = 5;

// The value of read(handle) in a retried job; fallback after a failure.
template <class Read>
int32_t ReadVx(ZelMempool* pool, const char* operation, int32_t fallback, Read read) {
  int32_t value = fallback;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> h;
    ZelStatus st = GetVxStateNoRetry(&h);
    value = st == kZelOk ? read(h.get()) : fallback;
    return st;
  });
  DbUtilReportError(s, kUnit, operation);
  return s == kZelOk ? value : fallback;
}

// Whether an entry for on would record a change after last.
bool FChange(ZelString* last, int32_t on) {
  const char* text = last->Utf8();
  if (text[0] == '1') return on == 0;
  if (text[0] == '0') return on == 1;
  return false;
}

}  // namespace

ZelStatus GetVxState(ZelMempool* pool, ref<DbVismoraState>* out) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return GetVxStateNoRetry(out);
  });
  DbUtilReportError(s, kUnit, "GetVxState");
  return s;
}

ZelStatus GetVxStateNoRetry(ref<DbVismoraState>* out) {
  DbObjId id = DbGetVismoraStateRef();
  if (id == DbNullObjId) {
    ZelStatus s = CreateVxStateNoRetry(ZelThread::CurrentPool(), &id);
    if (s != kZelOk) return s;
    DbSetVismoraStateRef(id);
  }
  return DbVismoraState::Fetch(id, out);
}

ZelStatus CreateVxStateNoRetry(ZelMempool*, DbObjId* id) {
  *id = DbNullObjId;
  ref<DbVismoraState> h;
  ZelStatus s = DbVismoraState::FetchByPath(kPath, &h);
  if (s == kZelOk) {
    *id = h->GetObjectId();
    return kZelOk;
  }
  if (s != errDbNotFound) return s;
  // Only the creation and its save need the guard.
  DbTxnGuard guard;
  s = DbVismoraState::New(&h);
  if (s == kZelOk) s = DbJobSaveObject(h.get());
  s = guard.End(s);
  if (s == kZelOk) *id = h->GetObjectId();
  return s;
}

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
  if (s == kZelOk) DbSetCachedDemoMode(value);
  return s;
}

int32_t GetDemoMode(ZelMempool* pool, int32_t useCache) {
  ZelPerformance::Count(kPerfDemoMode, 1);
  if (useCache) return DbGetCachedDemoMode();
  return ReadVx(pool, "GetDemoMode", 0, [](DbVismoraState* h) -> int32_t { return h->GetDemoMode() != 0; });
}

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
  snprintf(text, sizeof text, "%d %d %d", on == 1, day, seconds);
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> h;
    ZelStatus s = GetVxStateNoRetry(&h);
    if (s != kZelOk) return s;
    ref<ZelString> entry = new (pool) ZelString(text);
    if (h->GetSerialLoggingHistoryCount() == 0) {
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
