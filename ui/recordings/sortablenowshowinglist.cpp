// The sortable now-showing list: the order, the cached list behind it and
// the revisions that keep fetches by row index honest.
#include "ui/recordings/sortablenowshowinglist.h"

#include <algorithm>
#include <string>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "events/evtevent.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/uiresources.h"
#include "ui/recordings/recordingtexts.h"

namespace {

constexpr char kIdent[] = "snsl";
using L = SortableNowShowingList;

const UiResourceText kTexts[] = {
    {L::kTitleClassic, "Now Playing on %s"},
    {L::kTitleExpiration, "Now Playing on %s (by expiration)"},
    {L::kTitleByTitle, "Now Playing on %s (by title)"},
    {L::kChoiceClassic, "Classic"},
    {L::kChoiceExpiration, "By expiration date"},
    {L::kChoiceByTitle, "By title"},
    {L::kDialogTitle, "Sort Order"},
    {L::kDialogText, "Choose how the recordings are listed. "},
    {L::kDialogTextMore, "You can also press 1, 2 or 3."},
    {L::kRemoteWithButton, "Kelu"},
    {L::kRemoteWithout, "Kelu"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Keeps an order within the three known ones: 0 classic, 1 by expiration, 2 by title. A stored 7
// becomes 2 and a stored -1 becomes 0.
int32_t Clamp(int32_t order) { return std::clamp(order, 0, 2); }

// Transient and list-changed codes: the retried job repeats, nothing to say.
void LogError(ZelStatus status, int32_t line) {
  if (status == kZelOk || status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 ||
      status == 0x30021 || status == 0x90009)
    return;
  ZelLog(0, 6, kIdent, "snsl %s: line %d", ZelErrorName(status), line);
}

}  // namespace

// -1 means no revision has been taken yet; a successful refresh replaces it with the list's change
// count.
SortableNowShowingList::SortableNowShowingList()
    : ZelCore(kOwnerOsd), nRevisionDataM(-1), nRevisionCurrentRecordingM(-1), nSortOrderM(0) {}

SortableNowShowingList::~SortableNowShowingList() = default;

// Returns the stored number as read but keeps the clamped one: a stored 5 returns 5 and sorts as
// 2. When not enabled, the order is 0 and the stored setting is neither read nor changed.
int32_t SortableNowShowingList::LoadSortOrder(int32_t enabled) {
  if (!enabled) {
    nSortOrderM = 0;
    return 0;
  }
  int32_t stored = GetNowShowingSortOrder(Pool());
  nSortOrderM = Clamp(stored);
  return stored;
}

void SortableNowShowingList::SetSortOrder(int32_t order) {
  if (order == nSortOrderM) return;
  EvtEvent event(kSortEventWord);
  // Word 1 is the old order and word 2 the new, so the event has to be filled before nSortOrderM
  // is assigned below. Going from classic to title gives 0 and 2.
  event.SetWord(1, static_cast<uint32_t>(nSortOrderM));
  event.SetWord(2, static_cast<uint32_t>(order));
  if (ContextManager* contexts = GetContextManager()) contexts->PostEvent(event);
  // Drops the data revision so that FHasRevisionBeenBumped reports a change and the rows are read
  // again in the new order.
  nRevisionDataM = -1;
  DbRetryJob(Pool(), [&]() { return SetNowShowingSortOrder(Pool(), order); });
  nSortOrderM = order;
}

void SortableNowShowingList::RunSortOrderDialog(DialogManager* dialogs) {
  if (!dialogs) return;
  ZelMempool* pool = Pool();
  ref<ZelString> text;
  ZelString::Format(&text, pool, "%s%s", RmGetString(kDialogText)->Utf8(), RmGetString(kDialogTextMore)->Utf8());
  int32_t current = Clamp(nSortOrderM);
  dialogs->PrepareDialog(RmGetString(kDialogTitle).get(), text.get(), 3);
  // The item values are the order numbers themselves, so the dialog's result goes to SetSortOrder
  // without translation, and the clamped current order marks an existing row.
  dialogs->AddMenuItem(RmGetString(kChoiceClassic).get(), 0);
  dialogs->AddMenuItem(RmGetString(kChoiceExpiration).get(), 1);
  dialogs->AddMenuItem(RmGetString(kChoiceByTitle).get(), 2);
  dialogs->SetDefaultResult(current);
  dialogs->SetInitialSelection(current);
  dialogs->SetMarkedRow(current);
  int32_t result = dialogs->RunDialog(RmGetInteger(kDialogTimeout), 1, 0, nullptr);
  // Only the three choices are orders; anything else keeps the current one.
  if (result >= 0 && result <= 2) SetSortOrder(result);
}

ref<ZelString> SortableNowShowingList::GetTitle(ZelMempool* pool) {
  RmId id = nSortOrderM == 1 ? kTitleExpiration : nSortOrderM == 2 ? kTitleByTitle : kTitleClassic;
  ref<ZelString> remote = RmGetString(FRemoteCapability12() ? kRemoteWithButton : kRemoteWithout);
  // Only the format's first "%s" is filled: nothing else in it is a conversion.
  std::string format = RmGetString(id)->Utf8();
  // A text without "%s" is returned unchanged, and a percent sign elsewhere in it stays as it is.
  if (size_t at = format.find("%s"); at != std::string::npos) format.replace(at, 2, remote->Utf8());
  return new (pool) ZelString(format.c_str());
}

// Takes the cached list for the current order. listM is replaced only on success, so after a
// failure the earlier list remains. Both callers run this inside a retried job.
ZelStatus SortableNowShowingList::LoadList() {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNotFound;
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetNowShowingList(Clamp(nSortOrderM), &list)) return s;
  if (!list) return errDbNotFound;
  listM = list;
  return kZelOk;
}

// Shared by the two refreshes; revision points at the member that belongs to the caller's rows and
// keeps its old value when the job fails. The line number serves only the log.
ZelStatus SortableNowShowingList::Refresh(int32_t* count, int32_t* revision, int32_t line) {
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    if (ZelStatus s = LoadList()) return s;
    int32_t changes = 0;
    // One call yields both count and change count, so the revision recorded describes the same
    // list the rows are counted from.
    static_cast<DbGenericList*>(listM.get())->GetCount(count, &changes);
    *revision = changes;
    return kZelOk;
  });
  LogError(status, line);
  return status;
}

ZelStatus SortableNowShowingList::RefreshData(int32_t* count) { return Refresh(count, &nRevisionDataM, 220); }

// Uses the same listM as RefreshData but records its own revision. If the list has changed since
// the data rows were read, their fetches still answer kListChanged until RefreshData runs.
ZelStatus SortableNowShowingList::RefreshCurrentRecording(int32_t* count) {
  return Refresh(count, &nRevisionCurrentRecordingM, 236);
}

// An index means something only for the list it was counted from. If rows were read at revision 7
// and the list is now at 8, row 3 may be another recording, so the answer is kListChanged before
// any id is read. Starts no retried job itself.
ZelStatus SortableNowShowingList::Fetch(int32_t index, int32_t revision, ref<DbRecording>* out, int32_t line) {
  *out = nullptr;
  if (!listM) return kListChanged;
  auto* list = static_cast<DbGenericList*>(listM.get());
  // A list the cache has not reread yet would hide a change under the rows.
  ZelStatus status = list->EnsureLoaded();
  if (status == kZelOk) {
    // Held across the revision test, the range test and the id read, so the list cannot change
    // between them. The list is loaded before the lock is taken.
    DbCacheListLock hold(list);
    if (list->GetChangeCount() != revision) {
      status = kListChanged;
    } else if (index < 0 || index >= list->idsM.Count()) {
      status = errDbNotFound;
    } else {
      DbObjId id = list->idsM.GetAt(index);
      status = DbRecordingBase::Fetch(id, out);
    }
  }
  LogError(status, line);
  return status;
}

ZelStatus SortableNowShowingList::FetchDataItem(int32_t index, ref<DbRecording>* out) {
  return Fetch(index, nRevisionDataM, out, 157);
}

ZelStatus SortableNowShowingList::FetchCurrentRecordingItem(int32_t index, ref<DbRecording>* out) {
  return Fetch(index, nRevisionCurrentRecordingM, out, 170);
}

bool SortableNowShowingList::FHasRevisionBeenBumped() {
  // -2 differs from every value nRevisionDataM starts with or is reset to, so a failed read counts
  // as a change, even just after SetSortOrder has stored -1.
  int32_t revision = -2;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    if (ZelStatus s = LoadList()) return s;
    revision = listM->GetChangeCount();
    return kZelOk;
  });
  if (status) {
    // An earlier run of the job may have set a revision, so it is reset here. nRevisionDataM is
    // left alone: the answer stays true until RefreshData takes the new revision.
    revision = -2;
    LogError(status, 191);
  }
  if (revision == nRevisionDataM) return false;
  ZelLog(0, 6, kIdent, "FHasRevisionBeenBumped nRevision %d->%d\n", nRevisionDataM, revision);
  return true;
}

void SortableNowShowingList::GetCount(int32_t* count, int32_t* changeCount) {
  *count = 0;
  *changeCount = -1;
  // Asks the list already held and does not call LoadList. Before the first successful load the
  // answer is 0 rows and change count -1.
  if (listM) static_cast<DbGenericList*>(listM.get())->GetCount(count, changeCount);
}

void SortableNowShowingList::Dump() {
  ZelLog(0, 6, kIdent, "Dump: nRevisionDataM=%d, nRevisionCurrentRecordingM=%d nSortOrderM=%d\n", nRevisionDataM,
         nRevisionCurrentRecordingM, nSortOrderM);
}
