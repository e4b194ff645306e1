// The demonstration recordings: their count and the look-up by title.
#include "ui/framework/demorecordings.h"

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbrecording.h"
#include "runtime/zelstring.h"
#include "ui/framework/showingtext.h"

namespace {

// Hands back the cache's own status unchanged, so it is meant to be called inside a DbRetryJob
// body, which then sees the failure itself.
ZelStatus DemoListNoRetry(ref<DbGenericList>* out) {
  *out = nullptr;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDemoListMissing;
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetDemoList(&list)) return s;
  if (!list) return errDemoListMissing;
  *out = static_cast<DbGenericList*>(list.get());
  return kZelOk;
}

// A process without the database cache has no list to look in: no job.
bool FNoCache() {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  return !manager;
}

}  // namespace

int32_t FDemoRecordingsPresent(ZelMempool* pool) {
  if (FNoCache()) return 0;
  int32_t count = 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbGenericList> list;
    if (ZelStatus e = DemoListNoRetry(&list)) return e;
    int32_t changes = 0;
    list->GetCount(&count, &changes);
    return kZelOk;
  });
  // The count must match exactly: with kDemoRecordingCount at 7, a list of 6 or of 8 answers 0, as
  // does a failed job.
  return s == kZelOk && count == kDemoRecordingCount ? 1 : 0;
}

ZelStatus FindRecordingByTitle(ZelMempool* pool, const ZelString* title, ref<DbRecording>* out) {
  *out = nullptr;
  if (FNoCache()) return errDemoListMissing;
  // The body may run more than once, so each pass clears the result and takes a new list and
  // iterator.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    ref<DbGenericList> list;
    if (ZelStatus e = DemoListNoRetry(&list)) return e;
    ref<DbGenericList::Iterator> it = list->CreateIterator();
    // The iterator can start on a missing entry; this moves past it before the loop first tests
    // FMore.
    if (it->GetError() == errDbNotFound) it->NextSkippingMissing();
    for (; it->FMore(); it->NextSkippingMissing()) {
      ref<DbCached> current = it->GetCurrent();
      auto* recording = static_cast<DbRecording*>(current.get());
      if (!recording) continue;
      ref<ZelString> text;
      ZelStatus s = RecordingTitleToStringNoRetry(&text, pool, recording, false, false);
      // A transient failure ends the pass and goes to DbRetryJob; any other failure only rules out
      // this recording, and the search goes on.
      if (UiFTransientStatus(s)) return s;
      if (s == kZelOk && ZelString::Equals(text.get(), title)) {
        *out = recording;
        return kZelOk;
      }
    }
    // Ending on a missing entry counts as a finished search, so callers must test *out as well as
    // the status.
    return it->GetError() == errDbNotFound ? kZelOk : it->GetError();
  });
}
