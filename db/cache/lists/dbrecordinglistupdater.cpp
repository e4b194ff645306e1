// The recording list updater, and the list's side of it: the save of the
// collected handles under the list's exempt owner and the in-place patch.
#include "db/cache/lists/dbrecordinglistupdater.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fslock.h"
#include "runtime/zelstring.h"

namespace {

// A failing step: logged with its number, answered.
ZelStatus Step(ZelStatus status, int32_t line) {
  // The number tells failing steps apart in the log. The status comes back unchanged, so a caller
  // can log and leave in one return.
  DbRecordingListLogError(status, line);
  return status;
}

// A stored copy of a new showing, as a subobject of the recording.
ZelStatus StoreShowing(DbRecording* recording, ref<DbShowing>* showing, int32_t line) {
  // Works on the handle in place: the caller's ref points at the stored object only once
  // everything here has succeeded. Until then it keeps the unsaved showing, from which the program
  // and station are read.
  DbShowing* fresh = showing->get();
  ref<DbProgram> program;
  ref<DbStation> station;
  if (ZelStatus s = fresh->GetProgramObject(&program)) return s;
  if (ZelStatus s = fresh->GetStationObject(&station)) return s;
  ref<DbShowing> stored;
  if (ZelStatus s = DbShowingBase::New(recording, fresh->GetDate(), fresh->GetDuration(), program.get(),
                                       station.get(), fresh->GetTime(), &stored))
    return Step(s, line);
  stored->AssignFrom(fresh);
  *showing = stored;
  return kZelOk;
}

// Swaps an unsaved recording for a stored one. It has to run before the showing, behavior and
// parts are stored, because each of those is created with the stored recording as its first
// argument.
ZelStatus StoreRecording(ref<DbRecording>* recording) {
  DbRecording* fresh = recording->get();
  ref<DbRecording> stored;
  // The qualified call reads the base class's expiration time, whatever DbRecording itself may
  // declare under that name.
  if (ZelStatus s = DbRecordingBase::New(0, fresh->GetExpirationDate(), fresh->DbRecordingBase::GetExpirationTime(),
                                         fresh->GetScore(), fresh->GetSelectionType(), fresh->GetState(), &stored))
    return Step(s, 2000);
  stored->AssignFrom(fresh);
  *recording = stored;
  return kZelOk;
}

ZelStatus StoreBehavior(DbRecording* recording, ref<DbRecordingBehavior>* behavior) {
  DbRecordingBehavior* fresh = behavior->get();
  ref<DbRecordingBehavior> stored;
  if (ZelStatus s = DbRecordingBehaviorBase::New(recording, fresh->GetDiskBehavior(), fresh->GetPresentationBehavior(),
                                                 fresh->GetProgramGuideBehavior(), fresh->GetTunerBehavior(), &stored))
    return Step(s, 2095);
  stored->AssignFrom(fresh);
  *behavior = stored;
  // Creating the behavior under the recording is not enough: the recording must also refer to it,
  // and that reference is written when the recording is saved later.
  recording->SetRecordingBehavior(stored.get());
  return kZelOk;
}

// Collects every part in the order given, but creates and links only the new ones. A part that is
// already stored is passed on to be saved and is not added to the recording again.
ZelStatus StoreParts(DbRecording* recording, const ZelCoreArray& parts, ZelCoreArray* stored) {
  for (int32_t i = 0; i < parts.Count(); i++) {
    ref<DbRecordingPart> part(static_cast<DbRecordingPart*>(parts.Get(i).get()));
    if (part->FIsNew()) {
      ref<DbRecordingPart> made;
      if (ZelStatus s = DbRecordingPartBase::New(recording, part->GetFile(), &made)) return Step(s, 2139);
      made->AssignFrom(part.get());
      recording->AddPart(made.get());
      part = made;
    }
    stored->Append(part.get());
  }
  return kZelOk;
}

ZelStatus StoreActualShowings(DbRecording* recording, const ZelCoreArray& showings, ZelCoreArray* stored) {
  for (int32_t i = 0; i < showings.Count(); i++) {
    ref<DbShowing> showing(static_cast<DbShowing*>(showings.Get(i).get()));
    if (showing->FIsNew()) {
      if (ZelStatus s = StoreShowing(recording, &showing, 2188)) return s;
      recording->AddActualShowing(showing.get());
    }
    stored->Append(showing.get());
  }
  return kZelOk;
}

// Stops at the first object that fails, leaving the later ones unsaved. The status reaches the
// transaction guard in ApplyUpdate.
ZelStatus SaveAll(const ZelCoreArray& handles, int32_t line) {
  for (int32_t i = 0; i < handles.Count(); i++)
    if (ZelStatus s = DbJobSaveObject(static_cast<DbCached*>(handles.Get(i).get()))) return Step(s, line);
  return kZelOk;
}

}  // namespace

// --- DbRecordingList: the update ---

bool DbRecordingList::FListed(DbRecording* recording, DbRecordingBehavior* behavior) {
  // The behavior is tested for null before its disk behavior is read, so a recording without one
  // is simply not listed. State 1 or 2, disk behavior 12, or a used-by value of 5 or 6 also keeps
  // it out.
  int32_t state = recording->GetState();
  if (!behavior || state == 1 || state == 2 || behavior->GetDiskBehavior() == 12) return false;
  return !(recording->HasUsedBy() && (recording->GetUsedBy() == 5 || recording->GetUsedBy() == 6));
}

ZelStatus DbRecordingList::ApplyUpdate(ref<DbRecording>* recording, ref<DbShowing>* showing,
                                       ref<DbRecordingBehavior>* behavior, const ZelCoreArray& parts,
                                       const ZelCoreArray& actualShowings) {
  // Held across the search, the save and the patch, so that the index found first still names the
  // same entry when UpdateEntry uses it.
  DbCacheListLock hold(this);
  int32_t index = -1;
  // Looked up before the save, while a new recording can still be told from a stored one. Id 0
  // skips the loop, and index stays -1, which UpdateEntry takes as not yet listed.
  uint32_t id = (*recording)->FIsNew() ? 0 : (*recording)->GetObjectRef().idFile;
  for (int32_t i = 0; id != 0 && i < entryCountM && index < 0; i++)
    if (pEntriesM[i].recordingId == id) index = i;
  FsDibs::PushExempt(watchOwnerM);
  DbTxnGuard guard;
  // Only a transaction of our own commits while this list is exempt.
  bool committedHere = guard.beganM != 0;
  // The save runs first, as the argument, and its status then goes to End. Both happen between
  // PushExempt and PopExempt, so a commit made here is still under the list's own exemption. The
  // pop comes before the status test so that a failure cannot leave the exemption pushed.
  ZelStatus status = guard.End(SaveUpdateNoRetry(recording, showing, behavior, parts, actualShowings));
  FsDibs::PopExempt();
  if (status != kZelOk) return Step(status, 1728);
  if (!committedHere) {
    // The caller's commit, or its abort, is still to come: patching now
    // could list writes that never happen. Reload after it instead.
    changeCountM++;
    ForceReload();
    return kZelOk;
  }
  UpdateEntry(index, recording->get(), showing->get(), behavior->get());
  return kZelOk;
}

ZelStatus DbRecordingList::SaveUpdateNoRetry(ref<DbRecording>* recording, ref<DbShowing>* showing,
                                             ref<DbRecordingBehavior>* behavior, const ZelCoreArray& parts,
                                             const ZelCoreArray& actualShowings) {
  if ((*recording)->FIsNew())
    if (ZelStatus s = StoreRecording(recording)) return s;
  // Taken only after StoreRecording, which replaces the handle. A pointer read earlier would still
  // be the unsaved recording.
  DbRecording* r = recording->get();
  // With no showing handed in, the recording's own is fetched, since UpdateEntry needs it for the
  // key. A new one is stored and linked; one already stored is just saved below.
  if (!*showing) {
    if (ZelStatus s = r->GetShowingObject(showing)) return Step(s, 2073);
  } else if ((*showing)->FIsNew()) {
    if (ZelStatus s = StoreShowing(r, showing, 2046)) return s;
    r->SetShowing(showing->get());
  }
  // When there is neither a handle nor a behavior on the recording, the handle stays null. Nothing
  // is saved for it, and FListed then keeps the recording out of the list.
  if (!*behavior && r->HasRecordingBehavior()) {
    if (ZelStatus s = r->GetRecordingBehaviorObject(behavior)) return Step(s, 2117);
  } else if (*behavior && (*behavior)->FIsNew()) {
    if (ZelStatus s = StoreBehavior(r, behavior)) return s;
  }
  ZelCoreArray storedParts(Pool(), kOwnerDatabase);
  ZelCoreArray storedShowings(Pool(), kOwnerDatabase);
  if (ZelStatus s = StoreParts(r, parts, &storedParts)) return s;
  if (ZelStatus s = StoreActualShowings(r, actualShowings, &storedShowings)) return s;
  // Saved after all the linking above, so that the references set on the recording are part of
  // what is written.
  if (ZelStatus s = DbJobSaveObject(r)) return Step(s, 2209);
  if (*showing)
    if (ZelStatus s = DbJobSaveObject(showing->get())) return Step(s, 2217);
  if (*behavior)
    if (ZelStatus s = DbJobSaveObject(behavior->get())) return Step(s, 2226);
  if (ZelStatus s = SaveAll(storedParts, 2237)) return s;
  return SaveAll(storedShowings, 2248);
}

void DbRecordingList::UpdateEntry(int32_t index, DbRecording* recording, DbShowing* showing,
                                  DbRecordingBehavior* behavior) {
  bool listedBefore = index != -1;
  uint32_t id = recording->GetObjectRef().idFile;
  // A recording not yet listed gets the slot at the end before FListed is asked. With 3 entries it
  // takes index 3 and the count becomes 4; if it does not belong, RemoveEntry(3) brings the count
  // back to 3 and the change count stays as it was.
  if (!listedBefore) {
    if (entryCountM >= capacityM) {
      changeCountM++;
      ForceReload();
      return;
    }
    index = entryCountM++;
    pEntriesM[index] = DbRecordingListEntry{};
    pEntriesM[index].recordingId = id;
  }
  if (!FListed(recording, behavior)) {
    RemoveEntry(index);
    if (listedBefore) changeCountM++;
    return;
  }
  // The entry is refilled even if it was listed before, because the change may have altered its
  // key and with it its place in the order.
  ref<ZelString> key = MakeKey(recording, showing);
  SetEntryFromName(&pEntriesM[index], key->Utf8(), id);
  SortEntries();
  changeCountM++;
}

void DbRecordingList::RemoveEntry(int32_t index) {
  // Lowered first, so the last read, at i + 1, is the old last entry. Removing index 1 of 4 moves
  // 2 to 1 and 3 to 2, then clears slot 3.
  entryCountM--;
  for (int32_t i = index; i < entryCountM; i++) pEntriesM[i] = pEntriesM[i + 1];
  pEntriesM[entryCountM] = DbRecordingListEntry{};
}

// Insertion sort, cheap when a single entry is out of place; equal entries keep their order. For A
// C D B, B is lifted, D and C move up one slot each, and B lands at index 1.
void DbRecordingList::SortEntries() {
  for (int32_t i = 1; i < entryCountM; i++) {
    if (DbRecordingListCompareEntries(pEntriesM[i - 1], pEntriesM[i]) <= 0) continue;
    DbRecordingListEntry lifted = pEntriesM[i];
    int32_t j = i;
    for (; j > 0 && DbRecordingListCompareEntries(pEntriesM[j - 1], lifted) > 0; j--) pEntriesM[j] = pEntriesM[j - 1];
    pEntriesM[j] = lifted;
  }
}

void DbRecordingList::ForceReload() {
  // Reads nothing itself: it drops the list's watch, and does nothing when there is no watch
  // table.
  if (FsDibs* dibs = DbWatchTable()) dibs->Unwatch(watchOwnerM, GetWatchKey());
}

// --- DbRecordingListUpdater ---

DbRecordingListUpdater::DbRecordingListUpdater(DbRecordingList* list)
    : ZelCore(kOwnerDatabase),
      listM(list),
      partsM(list->Pool(), kOwnerDatabase),
      actualShowingsM(list->Pool(), kOwnerDatabase),
      errorM(kZelOk) {}

// Defined here because the header only forward-declares the classes its ref fields hold, and
// releasing those needs the complete types.
DbRecordingListUpdater::~DbRecordingListUpdater() = default;

ref<DbRecordingListUpdater> DbRecordingListUpdater::Create(DbRecordingList* list, const DbObjId& recording) {
  ref<DbRecordingListUpdater> u = new (list->Pool()) DbRecordingListUpdater(list);
  // An updater comes back even when the fetch fails. The other methods that use recordingM test
  // errorM first, so callers should check GetError before using the recording.
  u->errorM = DbRecordingBase::Fetch(recording, &u->recordingM);
  return u;
}

ref<DbRecordingListUpdater> DbRecordingListUpdater::CreateEmpty(DbRecordingList* list) {
  ref<DbRecordingListUpdater> u = new (list->Pool()) DbRecordingListUpdater(list);
  DbRecordingBase::NewDetached(&u->recordingM, list->Pool(), 0, 0, 0, 0, 0, -1);
  return u;
}

ref<DbShowing> DbRecordingListUpdater::GetShowing() {
  if (errorM != kZelOk) return nullptr;
  // Kept after the first call, so later calls return the same handle and edits made through it are
  // what Update writes.
  if (!showingM) {
    if (recordingM->FIsNew()) {
      DbShowingBase::NewDetached(&showingM, Pool(), 0, 0, 0);
    } else {
      errorM = recordingM->GetShowingObject(&showingM);
    }
  }
  return errorM == kZelOk ? showingM : nullptr;
}

ref<DbRecordingBehavior> DbRecordingListUpdater::GetRecordingBehavior() {
  if (errorM != kZelOk) return nullptr;
  if (!recordingBehaviorM) {
    // Decided by the recording having a behavior, not by its being new: a stored recording without
    // one also gets an unsaved behavior, which StoreBehavior links during Update.
    if (recordingM->HasRecordingBehavior()) {
      errorM = recordingM->GetRecordingBehaviorObject(&recordingBehaviorM);
      if (errorM != kZelOk) return nullptr;
    } else {
      DbRecordingBehaviorBase::NewDetached(&recordingBehaviorM, Pool(), 0, 0, 0, 0);
    }
  }
  return recordingBehaviorM;
}

// Only collected here; nothing is created, linked or written before Update.
void DbRecordingListUpdater::AddPart(DbRecordingPart* part) { partsM.Append(part); }
void DbRecordingListUpdater::AddActualShowing(DbShowing* showing) { actualShowingsM.Append(showing); }

ZelStatus DbRecordingListUpdater::Update() {
  if (errorM != kZelOk) return errorM;
  // The fields go in by address so that the stored objects replace the unsaved ones in them. A
  // failure stays in errorM, so another call returns it without trying to write again.
  errorM = listM->ApplyUpdate(&recordingM, &showingM, &recordingBehaviorM, partsM, actualShowingsM);
  return errorM;
}
