// The broadcast-data status of a run.
#include "broadcast/avalanchestatus.h"

#include "db/config/dbavalanchestateutil.h"
#include "db/cache/dbjob.h"
#include "runtime/commlog.h"

ZelStatus OpenAvalancheStatus(ZelMempool* pool, ref<DbAvalancheState>* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus { return FetchOrCreateAvalancheStateNoRetry(out, pool); });
}

ZelStatus GetAvalancheStatus(ZelMempool* pool, int32_t* value) {
  *value = 0;
  ref<DbAvalancheState> state;
  ZelStatus status = OpenAvalancheStatus(pool, &state);
  if (status == 0 && state) *value = state->GetLastStatus();
  return status;
}

ZelStatus SetAvalancheResult(int32_t ok, ZelStatus error, ZelTime time, ZelMempool* pool, const char* source) {
  ZelStatus status = SetAvalancheStatus(ok ? kAvalStatusSucceeded : kAvalStatusFailed, pool);
  int32_t day = 0, seconds = 0;
  time.ToDaySeconds(&day, &seconds);
  if (ok)
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=SUCCESS SRC=%s", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds), source);
  else
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=FAIL_%08X SRC=%s", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds), static_cast<uint32_t>(error), source);
  return status;
}
