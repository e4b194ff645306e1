// Names and notes of recordings for the recorder core.
#include "pvr/recorder/recordernames.h"

#include <cstdio>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

std::string RecorderName(ZelMempool*, const DbObjId& recording) {
  if (recording == DbNullObjId) return "nil";
  char text[32];
  snprintf(text, sizeof text, "rec %ld", static_cast<long>(recording.idFile));
  return text;
}

ZelStatus AppendRecordingError(ZelMempool* pool, const DbObjId& id, const char* text) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbCacheList> list;
    if (!manager) return errDbNotFound;
    ZelStatus s = manager->GetRecordingList(&list);
    if (s) return s;
    if (!list) return errDbNotFound;
    ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(static_cast<DbRecordingList*>(list.get()), id);
    if ((s = updater->GetError())) return s;
    ref<DbRecording> recording = updater->GetRecording();
    ref<ZelString> old;
    if (recording->HasErrorString()) recording->GetErrorString(&old);
    recording->SetErrorString(
        new (pool) ZelString(TvDbUtil::CombineErrorText(old ? old->Utf8() : nullptr, text).c_str()));
    return updater->Update();
  });
}
