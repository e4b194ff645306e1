// The recording list and program look-ups of one showing.
#include "ui/recordings/showingrecordings.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourceutil.h"
#include "ui/framework/recicons.h"
#include "video/videomanager.h"

namespace {

// The one status the look-ups here turn into an empty answer: a showing, list or program that is
// gone counts as having nothing. Other errors keep their own status inside a job.
constexpr ZelStatus kNotFound = 0x30001;

// The icons' and the scheduled test's questions, answered from the
// recording list and the video manager.
class RecorderSeams : public UiRecorderSeams {
 public:
  // *count is set before anything can fail, so it holds on every return. Entries past max are
  // dropped: with max 2 and three overlapping recordings, the first two are copied and *count is
  // 2.
  ZelStatus GetRecordingListItemsForShowing(const DbObjId& showing, UiRecordingListItem* items, int32_t max,
                                            int32_t* count) override {
    *count = 0;
    ref<DbShowing> object;
    if (ZelStatus s = DbShowingBase::Fetch(showing, &object)) return s == kNotFound ? kZelOk : s;
    ZelCoreArray found(object->Pool(), kOwnerOsd);
    if (ZelStatus s = GetRecordingListItems(object.get(), &found)) return s;
    for (int32_t i = 0; i < found.Count() && *count < max; i++) {
      auto* item = static_cast<DbRecordingListItem*>(found.Get(i).get());
      items[(*count)++] = {item->GetRecordingRef(), item->GetState(), item->GetProgramGuideBehavior(),
                           item->GetPresentationBehavior()};
    }
    return kZelOk;
  }
  bool FBeingRecorded(const DbObjId& recording) override {
    ref<TvVideoManager> video = GetVideoManager();
    return video && video->IsRecordingInProgressLocked(recording) != 0;
  }
};

// Must stay above gInstallSeams: objects of one source file are constructed in order, so the
// installer hands over a finished object.
RecorderSeams gSeams;
// The screens ask from the first one on: the seams are in place before any.
struct InstallSeams {
  InstallSeams() { SetUiRecorderSeams(&gSeams); }
} gInstallSeams;

}  // namespace

ZelStatus GetRecordingListItems(const DbShowing* showing, ZelCoreArray* items) {
  if (!showing) return kZelOk;
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  // Stations are compared by idFile alone. The range query below does not select by station, so
  // the loop does.
  const uint32_t station = showing->GetStation().idFile;
  ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(start, end);
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    if (item->GetStationRef().idFile != station) continue;
    // The padded range finds the neighbours too; only the showing's own time counts.
    if (item->GetShowingEndTime().Value() <= start.Value() || item->GetShowingStartTime().Value() >= end.Value())
      continue;
    // Reached only by a true overlap. For a showing from 20:00 to 21:00, an entry from 20:30 to
    // 21:30 is kept, while one ending at 20:00 or starting at 21:00 is skipped.
    items->Append(item.get());
  }
  // The loop also ends when the iterator fails, so the error is asked for afterwards. Items
  // appended before a failure stay in the array; a repeated job needs an empty one.
  const ZelStatus s = it->GetError();
  return s == kNotFound ? kZelOk : s;
}

uint64_t GetShowingProgramId(ZelMempool* pool, const DbShowing* showing) {
  if (!showing) return 0;
  uint64_t id = 0;
  DbRetryJob(pool, [&]() -> ZelStatus {
    // Cleared on each run, since the job may repeat. The job's status is not returned: a failed
    // read gives 0, as a missing program does.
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
