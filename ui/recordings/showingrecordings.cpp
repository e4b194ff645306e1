// The recording list and program look-ups of one showing.
#include "ui/recordings/showingrecordings.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourceutil.h"

namespace {

constexpr ZelStatus kNotFound = 0x30001;

}  // namespace

ZelStatus GetRecordingListItems(const DbShowing* showing, ZelCoreArray* items) {
  if (!showing) return kZelOk;
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  const uint32_t station = showing->GetStation().idFile;
  ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(start, end);
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    if (item->GetStationRef().idFile != station) continue;
    // The padded range finds the neighbours too; only the showing's own time counts.
    if (item->GetShowingEndTime().Value() <= start.Value() || item->GetShowingStartTime().Value() >= end.Value())
      continue;
    items->Append(item.get());
  }
  const ZelStatus s = it->GetError();
  return s == kNotFound ? kZelOk : s;
}

uint64_t GetShowingProgramId(ZelMempool* pool, const DbShowing* showing) {
  if (!showing) return 0;
  uint64_t id = 0;
  DbRetryJob(pool, [&]() -> ZelStatus {
    id = 0;
    ref<DbProgram> program;
    if (showing->GetProgram().idFile == 0) return kZelOk;
    ZelStatus s = showing->GetProgramObject(&program);
    if (s == kNotFound) return kZelOk;
    if (s) return s;
    id = TvDbUtil::GetPackedProgramId(program.get());
    return kZelOk;
  });
  return id;
}

bool IsPayPerViewShowing(ZelMempool* pool, const DbShowing* showing) {
  int32_t ppv = 0;
  const ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus { return TvIsPayPerViewShowing(showing, &ppv); });
  return s == kZelOk && ppv != 0;
}
