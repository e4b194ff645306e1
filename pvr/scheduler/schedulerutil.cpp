/*
 * Carries the scheduler's simulated plan over into the stored recordings. A simulated recording is
 * first matched against cancelled recordings and the recording list, which may give it the id of a
 * stored one to adopt; saving then updates that recording or creates a new one. Other methods
 * change a stored recording's sources, stop time or expiration, or cancel and delete it. Changes
 * to a stored recording go through a DbRecordingListUpdater, and nothing set on its objects counts
 * until Update has succeeded. Stops and deletions are passed on to the recorder's side.
 */
#include "pvr/scheduler/schedulerutil.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/recorderbridge.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

// A macro and not a function, so that __LINE__ gives the line of the failing call.
#define UTIL_ERR(s) SchedulerLogError((s), "TvSchedulerUtil", __LINE__)

namespace {

// Used both for what the lookups below answer when nothing matches and for the status that list
// and guide lookups give for the same case; callers must tell it from a real error.
constexpr ZelStatus kNotFound = 0x30001;
constexpr ZelStatus kInUse = 0x21004;
constexpr ZelStatus kBadObject = 0x30020;
// The recorder's answer while a recording is watched: 15 ticks apart, ten
// attempts in all.
constexpr int32_t kDeleteAttempts = 10;
// With ten attempts there are nine waits, so a recording that stays in use holds the caller for at
// least 135 ticks.
constexpr int32_t kDeleteRetryTicks = 15;

// *out is set only on success. A missing cache manager becomes errTvSchedMissing, so callers have
// just the status to test.
ZelStatus ListOf(ref<DbRecordingList>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errTvSchedMissing;
  ref<DbCacheList> list;
  ZelStatus s = manager->GetRecordingList(&list);
  if (s == kZelOk) *out = static_cast<DbRecordingList*>(list.get());
  return s;
}

// The recording the simulated one stands for: stored, else adopted.
DbObjId StoredOrAdopted(const SimRecordingInfo* info) {
  // An idFile of 0 means there is no such object. If neither reference is set the result has
  // idFile 0 too, which SetStopTime, ShortenExpiration and StopRecording take as nothing to do.
  DbObjId id = info->GetRecordingRef();
  return id.idFile ? id : info->GetStoredRecordingRef();
}

void DaySeconds(const ZelTime& t, int32_t* day, int32_t* seconds) { t.ToDaySeconds(day, seconds); }

// "%05ld:%05ld:%ld" of the showing's day, second of the day and station,
// with the ':' before the entry's object id: station 1 must not find the
// cancelled recordings of station 12.
void CancelledKey(const DbRecordingListItem* item, char* out, size_t size) {
  // Day and second are padded with zeros to five digits: day 9500, second 3600 and station 12 give
  // "09500:03600:12:". The format has to agree with the keys in "/Recording/Cancelled", or the
  // prefix scan finds nothing.
  int32_t day = 0, second = 0;
  DaySeconds(item->GetShowingStartTime(), &day, &second);
  snprintf(out, size, "%05ld:%05ld:%ld:", static_cast<long>(day), static_cast<long>(second),
           static_cast<long>(item->GetStationRef().idFile));
}

// A program with an empty title, saved in the current job.
ZelStatus NewEmptyProgram(ZelMempool* pool, ref<DbProgram>* out) {
  // Saving is skipped when New fails, but the guard still gets that status through End, and End's
  // answer is what the caller sees.
  ref<ZelString> title = new (pool) ZelString("");
  DbTxnGuard guard;
  ZelStatus s = DbProgramBase::New(title.get(), out);
  if (s == kZelOk) s = DbJobSaveObject(out->get());
  return guard.End(s);
}

// Deletion through the recorder's utility, repeated while the recording is
// being watched.
ZelStatus DeleteWhileWatched(ZelMempool* pool, const DbObjId& id, int32_t reason, const char* text) {
  ZelStatus s = kZelOk;
  for (int32_t attempt = 0; attempt < kDeleteAttempts; attempt++) {
    // Only kInUse is worth another attempt; success and other errors leave the loop at once. After
    // the tenth refusal kInUse itself is returned, without a last wait.
    s = TvDbUtil::DeleteRecordingNoRetry(pool, id, reason, nullptr, text);
    if (s != kInUse) break;
    if (attempt + 1 < kDeleteAttempts) ZelSleepTicks(kDeleteRetryTicks);
  }
  return s;
}

}  // namespace

// Start time, station and time-bound kind decide the match; program and duration are not compared.
// A manual recording by time therefore doesn't keep a guide recording of the same slot alive, nor
// the other way round. The candidates must all be SimRecordingInfo objects, because the cast is
// unchecked.
bool TvSchedulerUtil::FStillWanted(const DbRecordingListItem* item, const ZelCoreArray* candidates) {
  const bool bound = FTimeBound(item->GetProgramGuideBehavior());
  for (int32_t i = 0; i < candidates->Count(); i++) {
    const SimRecordingInfo* c = static_cast<const SimRecordingInfo*>(candidates->Get(i).get());
    if (c->GetShowingStartTime().Value() == item->GetShowingStartTime().Value() &&
        c->GetStationRef().idFile == item->GetStationRef().idFile && FTimeBound(c->GetProgramGuideBehavior()) == bound)
      return true;
  }
  return false;
}

// Looks up what the guide now has on the showing's station at its start time and compares the
// program ids. A failed lookup counts as no longer valid, so the caller can't tell an error from a
// changed guide.
int32_t TvSchedulerUtil::FShowingStillValid(ZelMempool*, DbShowing* showing) {
  ZelTime start;
  start.FromDaySeconds(showing->GetDate(), showing->GetTime());
  ref<DbStationDay> day;
  int32_t index = 0;
  ref<DbShowing> found;
  if (DbFindShowingAtTime(showing->GetStation(), start, &day, &index, &found) != kZelOk || !found) return 0;
  return found->GetProgram().idFile == showing->GetProgram().idFile;
}

// Gives each entry the id of a stored recording it should reuse, and removes entries the viewer
// has deleted before. Both lookups may answer kNotFound, which leaves the entry as it is; any
// other failure ends the whole call.
ZelStatus TvSchedulerUtil::MatchStoredRecordings(ZelMempool* pool, int32_t keepDeleted, int32_t takeExpiration,
                                                 ZelCoreArray* infos) {
  ZelCoreArray kept(pool, kOwnerZel);
  for (int32_t i = 0; i < infos->Count(); i++) {
    ref<SimRecordingInfo> info = static_cast<SimRecordingInfo*>(infos->Get(i).get());
    bool dropped = false;
    ref<DbRecording> cancelled;
    ZelStatus s = FindCancelledRecording(pool, info->GetItem(), &cancelled);
    if (s != kZelOk && s != kNotFound) return UTIL_ERR(s);
    if (s == kZelOk) {
      // The cancelled recording is adopted whatever its reason was. When the entry is kept,
      // UpdateDbRecordingNoRetry later sets that same recording back to scheduled, so no second
      // one is created beside it.
      info->SetStoredRecordingId(cancelled->GetObjectRef());
      const int32_t why = cancelled->GetCancelReason();
      // Only the two explicit deletions by the viewer remove the entry, and not when keepDeleted
      // is set. A recording cancelled for another reason may be planned again.
      dropped = (why == kCancelExplicitlyDeleted || why == kCancelExplicitlyDeletedFromToDo) && !keepDeleted;
    }
    ref<DbRecordingListItem> duplicate;
    s = FindListDuplicate(pool, info->GetItem(), &duplicate);
    // The caller's list stays whole for the retried job.
    if (s != kZelOk && s != kNotFound) return UTIL_ERR(s);
    if (s == kZelOk) {
      // The stored expiration is taken over only while both have the same disk behavior; otherwise
      // the newly computed one stands.
      if (takeExpiration && duplicate->GetDiskBehavior() == info->GetDiskBehavior())
        info->SetExpirationTime(duplicate->GetExpirationTime());
      // This runs after the cancelled lookup on purpose: where both find something, the id from
      // the recording list replaces the cancelled one.
      info->SetStoredRecordingId(duplicate->GetRecordingRef());
    }
    if (!dropped) kept.Append(info.get());
  }
  // The same array is refilled, so the caller's pointer stays good and the kept entries stay in
  // their former order.
  infos->Remove(0, infos->Count());
  for (int32_t i = 0; i < kept.Count(); i++) infos->Append(kept.Get(i).get());
  return kZelOk;
}

// Works in two passes: first it collects the entries on the same station whose showing overlaps
// this one, then it picks one that is of the same kind. Returns kNotFound with *out null when
// there is none.
ZelStatus TvSchedulerUtil::FindListDuplicate(ZelMempool*, DbRecordingListItem* item, ref<DbRecordingListItem>* out) {
  *out = nullptr;
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ZelCoreArray found(list->Pool(), kOwnerZel);
  // The range query isn't limited to one station and can return entries that only touch the range,
  // so the loop narrows its results itself.
  ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(item->GetShowingStartTime(),
                                                                        item->GetShowingEndTime());
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> other = it->GetItem();
    if (other->GetStationRef().idFile != item->GetStationRef().idFile) continue;
    // Without padding, and strictly: the next showing on the channel,
    // starting as this one ends, is not the same recording.
    if (other->GetShowingEndTime().Value() <= item->GetShowingStartTime().Value() ||
        other->GetShowingStartTime().Value() >= item->GetShowingEndTime().Value())
      continue;
    found.Append(other.get());
  }
  // Checked before any entry is judged, so that a list read only in part never passes for a
  // complete answer. kNotFound from the iterator just means that it ran out.
  if ((s = it->GetError()) != kZelOk && s != kNotFound) return UTIL_ERR(s);
  const bool bound = FTimeBound(item->GetProgramGuideBehavior());
  // Goes from the back, so of several matches the last one the iterator gave is chosen.
  for (int32_t i = found.Count() - 1; i >= 0; i--) {
    DbRecordingListItem* other = static_cast<DbRecordingListItem*>(found.Get(i).get());
    // A completed recording can't be adopted: an update would leave its state and showing as they
    // are, and the new showing would never be scheduled.
    if (other->GetState() == kRecStateCompleted) continue;
    if (FTimeBound(other->GetProgramGuideBehavior()) != bound) continue;
    // For a time-bound recording an overlap is not enough. Start, source and duration must all be
    // equal, so two manual recordings at 20:00 on one station, of 30 and 60 minutes, stay
    // separate. For the other kind the overlap alone decides, which still finds a showing that the
    // guide has moved by a few minutes.
    if (bound && (other->GetShowingStartTime().Value() != item->GetShowingStartTime().Value() ||
                  other->GetProgramSourceRef().idFile != item->GetProgramSourceRef().idFile ||
                  other->GetDuration().Value() != item->GetDuration().Value()))
      continue;
    *out = other;
    return kZelOk;
  }
  return kNotFound;
}

// Scans the cancelled index by the showing's day, second and station, and returns the first
// recording of the same time-bound kind. The start must match to the second, so a showing that has
// moved isn't found here.
ZelStatus TvSchedulerUtil::FindCancelledRecording(ZelMempool* pool, DbRecordingListItem* item,
                                                  ref<DbRecording>* out) {
  *out = nullptr;
  // Large enough for the longest day, second and station numbers with their separators.
  char key[48];
  CancelledKey(item, key, sizeof key);
  const bool bound = FTimeBound(item->GetProgramGuideBehavior());
  // Held to the end of the method, so it covers the scan as well as the objects fetched along the
  // way.
  DbReadOnlyTxnGuard reading;
  NmPrefixScan scan(pool, "/Recording/Cancelled", key);
  for (; scan.FValid(); scan.Next()) {
    ref<DbRecording> recording;
    ZelStatus s = DbRecordingBase::Fetch(DbObjId{scan.GetFsId(), -1}, &recording);
    if (s != kZelOk) return UTIL_ERR(s);
    // The kind can't be judged without a behavior object, so its absence is an error and doesn't
    // just skip the recording.
    if (!recording->HasRecordingBehavior()) return UTIL_ERR(kBadObject);
    ref<DbRecordingBehavior> behavior;
    if (recording->GetRecordingBehaviorObject(&behavior) != kZelOk || !behavior) return UTIL_ERR(kBadObject);
    if (FTimeBound(behavior->GetProgramGuideBehavior()) != bound) continue;
    *out = recording;
    return kZelOk;
  }
  ZelStatus s = scan.Error();
  // Reaching the end of the scan, whether reported as 0x70001 or as kZelOk, means no match;
  // everything else is a real error.
  if (s == 0x70001 || s == kZelOk) return kNotFound;
  return UTIL_ERR(s);
}

// Creates only if the entry has neither a recording of its own nor an adopted one. The new id is
// kept in info, so saving the same entry again takes the update path and makes no duplicate.
ZelStatus TvSchedulerUtil::SaveSimulatedRecording(ZelMempool* pool, SimRecordingInfo* info, TvProgramSource* source) {
  if (!info->GetRecordingRef().idFile && !info->GetStoredRecordingRef().idFile) {
    ref<DbRecording> made;
    ZelStatus s = CreateDbRecordingNoRetry(pool, kRecStateScheduled, 0, source ? source->GetId() : DbNullObjId,
                                           info, &made);
    if (s != kZelOk) return s == 0x21001 ? s : UTIL_ERR(s);
    info->SetStoredRecordingId(made->GetObjectRef());
    return kZelOk;
  }
  ZelStatus s = UpdateDbRecordingNoRetry(pool, info, source);
  // 0x21001 goes back as it is; callers see the same value as through UTIL_ERR, which doesn't log
  // it either.
  return s == 0x21001 ? s : UTIL_ERR(s);
}

// Fills the three empty objects of a new updater from info and stores them together. The method
// refuses an entry that already has its own recording, but it doesn't test for an adopted one;
// SaveSimulatedRecording does that before calling.
ZelStatus TvSchedulerUtil::CreateDbRecordingNoRetry(ZelMempool* pool, int32_t state, int32_t cancelReason,
                                                    const DbObjId& idSource, SimRecordingInfo* info,
                                                    ref<DbRecording>* out) {
  if (info->GetRecordingRef().idFile) {
    ZelLog(0, prierr, "Scheduler", "CreateDbRecordingNoRetry: already there");
    return errTvSchedMissing;
  }
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::CreateEmpty(list.get());
  if ((s = updater->GetError()) != kZelOk) return UTIL_ERR(s);
  ref<DbRecording> recording = updater->GetRecording();
  ref<DbShowing> showing = updater->GetShowing();
  ref<DbRecordingBehavior> behavior = updater->GetRecordingBehavior();
  // All three objects are filled in below, so each must exist before the first setter runs.
  if (!recording || !showing || !behavior) return UTIL_ERR(updater->GetError());

  int32_t day = 0, second = 0;
  recording->SetExpirationTime(info->GetExpirationTime());
  // Dates are stored as a day and a second of that day, so one ZelTime turns into two fields.
  DaySeconds(info->GetDeletionTime(), &day, &second);
  recording->SetDeletionDate(day);
  recording->SetDeletionTime(second);
  recording->SetState(state);
  // The reason is stored only for a cancelled recording, and a cancelled one gets no program
  // source; for other states cancelReason is ignored.
  if (state == kRecStateCancelled) {
    recording->SetCancelReason(cancelReason);
  } else if (idSource.idFile) {
    ref<DbEpisodia> object;
    if ((s = DbEpisodiaBase::Fetch(idSource, &object)) != kZelOk) return UTIL_ERR(s);
    recording->AddProgramSource(object.get());
  }
  // A suggestion keeps its own selection type once scheduled, so the
  // screens and the daily info still tell it from the viewer's recordings.
  recording->SetSelectionType(info->GetItem() && info->GetItem()->GetCreatedBy() == 3 ? 6 : 3);
  recording->SetDiskPartitionId(info->GetDiskPartitionId());
  recording->SetSubPriority(info->GetSubPriority());
  recording->SetRecordQuality(info->GetRecordQuality());
  recording->SetStartPadding(info->GetStartPadding());
  recording->SetEndPadding(info->GetEndPadding());
  recording->SetUsedBy(info->GetUsedBy());
  behavior->SetTunerBehavior(info->GetTunerBehavior());
  behavior->SetDiskBehavior(info->GetDiskBehavior());
  behavior->SetProgramGuideBehavior(info->GetProgramGuideBehavior());
  behavior->SetPresentationBehavior(info->GetPresentationBehavior());

  const int32_t guide = info->GetProgramGuideBehavior();
  int32_t startDay = 0, startSecond = 0;
  DaySeconds(info->GetShowingStartTime(), &startDay, &startSecond);
  // Nanoseconds to whole seconds, with any fraction cut off: 1800.9 seconds become 1800.
  const int32_t duration = static_cast<int32_t>(info->GetDuration().Value() / ZelTime::kNsPerSec);
  ref<DbStationDay> stationDay;
  int32_t index = 0;
  ref<DbShowing> guideShowing;
  // Three outcomes follow: a guide showing to copy, no showing, where one is made up from info, or
  // an error that ends the call before anything is updated.
  s = DbFindShowingAtTime(info->GetStationRef(), info->GetShowingStartTime(), &stationDay, &index, &guideShowing);
  if (s == kZelOk && guideShowing) {
    showing->AssignFrom(guideShowing.get());
    showing->ClearApgScheduleEvent();
    // A time-bound recording keeps the times that were asked for. If 20:10 to 20:40 falls within a
    // guide showing from 20:00 to 21:00, the copy brings the guide's details but the start and
    // duration of the request replace its own.
    if (FTimeBound(guide)) {
      showing->SetDate(startDay);
      showing->SetTime(startSecond);
      showing->SetDuration(duration);
    }
    if (guide == 8) showing->SetProgramRef(info->GetProgramRef());
  } else if (s == kNotFound || (s == kZelOk && !guideShowing)) {
    // With guide behavior 8 and a known program that program is used; otherwise the showing still
    // needs one, and an empty program is saved to stand in.
    if (guide == 8 && info->GetProgramRef().idFile) {
      showing->SetProgramRef(info->GetProgramRef());
    } else {
      ref<DbProgram> program;
      if ((s = NewEmptyProgram(pool, &program)) != kZelOk) return UTIL_ERR(s);
      showing->SetProgram(program.get());
    }
    ref<DbStation> station;
    if ((s = DbStationBase::Fetch(info->GetStationRef(), &station)) != kZelOk) return UTIL_ERR(s);
    showing->SetStation(station.get());
    showing->SetDate(startDay);
    showing->SetTime(startSecond);
    showing->SetDuration(duration);
    showing->SetReason(4);
  } else {
    return UTIL_ERR(s);
  }
  if ((s = updater->Update()) != kZelOk) return UTIL_ERR(s);
  recording = updater->GetRecording();
  // The id is read after Update, from the recording the updater then holds. From here on
  // StoredOrAdopted finds it for this entry.
  info->SetStoredRecordingId(recording->GetObjectRef());
  *out = recording;
  ref<ZelString> text;
  SimRecordingInfo::Describe(info, pool, &text);
  ZelLog(0, priinfo, "Scheduler", "CreateDbRecording[%s] PS:%ld Done", text ? text->Utf8() : "NULL",
         static_cast<long>(idSource.idFile));
  return kZelOk;
}

// Brings the stored recording in line with info, setting most fields only where they differ. How
// much may change depends on the recording's state: a running one keeps its start padding, and a
// completed or deleted one keeps its showing too.
ZelStatus TvSchedulerUtil::UpdateDbRecordingNoRetry(ZelMempool* pool, SimRecordingInfo* info,
                                                    TvProgramSource* source) {
  const DbObjId id = StoredOrAdopted(info);
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), id);
  if ((s = updater->GetError()) != kZelOk) return UTIL_ERR(s);
  ref<DbRecording> r = updater->GetRecording();
  ref<DbShowing> showing = updater->GetShowing();
  ref<DbRecordingBehavior> b = updater->GetRecordingBehavior();
  if (!r || !showing || !b) return UTIL_ERR(updater->GetError());
  if (source && (s = AddProgramSource(r.get(), source)) != kZelOk) return UTIL_ERR(s);
  // Conflicts noted by an earlier plan no longer hold once this one is saved.
  if (r->GetConflictsWithRecordingCount() > 0) r->ClearConflictsWithRecording();
  // This is how an adopted cancelled recording comes back into the schedule.
  if (r->GetState() == kRecStateCancelled) r->SetState(kRecStateScheduled);

  int32_t day = 0, second = 0;
  DaySeconds(info->GetExpirationTime(), &day, &second);
  if (r->GetExpirationDate() != day) r->SetExpirationDate(day);
  // The base class's accessors deal in the second of the day alone, the counterpart of the
  // expiration day above; the derived SetExpirationTime used elsewhere takes a whole ZelTime.
  if (r->DbRecordingBase::GetExpirationTime() != second) r->DbRecordingBase::SetExpirationTime(second);
  DaySeconds(info->GetDeletionTime(), &day, &second);
  if (r->GetDeletionDate() != day) r->SetDeletionDate(day);
  if (r->GetDeletionTime() != second) r->SetDeletionTime(second);
  if (r->GetRecordQuality() != info->GetRecordQuality()) r->SetRecordQuality(info->GetRecordQuality());
  // Read after a cancelled recording was set back to scheduled, so a revived one gets its paddings
  // and showing from info as well.
  const int32_t state = r->GetState();
  if (state == kRecStateScheduled && r->GetStartPadding() != info->GetStartPadding())
    r->SetStartPadding(info->GetStartPadding());
  // The end can still move while the recording runs, unlike the start, which has passed by then.
  if ((state == kRecStateScheduled || state == 7 || state == kRecStateRecording) &&
      r->GetEndPadding() != info->GetEndPadding())
    r->SetEndPadding(info->GetEndPadding());
  if (state != kRecStateCompleted && state != kRecStateDeleted) {
    int32_t startDay = 0, startSecond = 0;
    DaySeconds(info->GetShowingStartTime(), &startDay, &startSecond);
    const int32_t duration = static_cast<int32_t>(info->GetDuration().Value() / ZelTime::kNsPerSec);
    if (showing->GetDuration() != duration) showing->SetDuration(duration);
    if (showing->GetTime() != startSecond) showing->SetTime(startSecond);
    if (showing->GetDate() != startDay) showing->SetDate(startDay);
    if (r->GetSubPriority() != info->GetSubPriority()) r->SetSubPriority(info->GetSubPriority());
    if (!r->HasUsedBy() || r->GetUsedBy() != info->GetUsedBy()) r->SetUsedBy(info->GetUsedBy());
    if (r->GetDiskPartitionId() != info->GetDiskPartitionId()) r->SetDiskPartitionId(info->GetDiskPartitionId());
    if (showing->GetProgram().idFile != info->GetProgramRef().idFile) {
      ref<DbProgram> program;
      // No UTIL_ERR here, since FindProgramForShowing has already logged its failure.
      if ((s = FindProgramForShowing(pool, info, showing.get(), &program)) != kZelOk) return s;
      showing->SetProgram(program.get());
    }
    if (showing->GetStation().idFile != info->GetStationRef().idFile) {
      ref<DbStation> station;
      if ((s = DbStationBase::Fetch(info->GetStationRef(), &station)) != kZelOk) return UTIL_ERR(s);
      showing->SetStation(station.get());
    }
  }
  if (b->GetTunerBehavior() != info->GetTunerBehavior()) b->SetTunerBehavior(info->GetTunerBehavior());
  if (b->GetDiskBehavior() != info->GetDiskBehavior()) b->SetDiskBehavior(info->GetDiskBehavior());
  if (b->GetProgramGuideBehavior() != info->GetProgramGuideBehavior())
    b->SetProgramGuideBehavior(info->GetProgramGuideBehavior());
  if (b->GetPresentationBehavior() != info->GetPresentationBehavior())
    b->SetPresentationBehavior(info->GetPresentationBehavior());
  if ((s = updater->Update()) != kZelOk) return UTIL_ERR(s);
  ZelTime now;
  now.SetNow();
  // The zero test is needed because 0 means that no deletion time is set, and it would otherwise
  // lie before now and delete every completed recording. The fields are updated first, so the
  // deletion acts on a recording that is already up to date.
  if (info->GetState() == kRecStateCompleted && info->GetDeletionTime().Value() != 0 &&
      info->GetDeletionTime().Value() < now.Value()) {
    ZelLog(0, priinfo, "Scheduler", "Deleting %ld due to max recordings", static_cast<long>(id.idFile));
    // As the recorder's own limit does: among the deleted ones, kept until
    // the disk needs the room.
    if ((s = TvDbUtil::MarkDeletedByViewerNoRetry(pool, id, "Reached max recordings", kCancelDeletedMaxRecordings)) !=
        kZelOk)
      return UTIL_ERR(s);
  }
  return kZelOk;
}

// Only acts on an adopted recording; an entry with its own recording, or with none at all, is left
// alone and answers kZelOk. The source is added only while the recording is still scheduled.
ZelStatus TvSchedulerUtil::AddSourceToStoredRecording(SimRecordingInfo* info, TvProgramSource* source) {
  if (info->GetRecordingRef().idFile) return kZelOk;
  const DbObjId id = info->GetStoredRecordingRef();
  if (!id.idFile) return kZelOk;
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), id);
  if ((s = updater->GetError()) != kZelOk) return UTIL_ERR(s);
  ref<DbRecording> r = updater->GetRecording();
  if (r->GetState() == kRecStateScheduled && (s = AddProgramSource(r.get(), source)) != kZelOk) return UTIL_ERR(s);
  return UTIL_ERR(updater->Update());
}

// A source is listed at most once, compared by idFile, so repeated saves of the same plan don't
// make the list grow. A null or unstored source is accepted and ignored. The caller must still run
// the updater's Update.
ZelStatus TvSchedulerUtil::AddProgramSource(DbRecording* recording, TvProgramSource* source) {
  if (!source || !source->GetId().idFile) return kZelOk;
  for (int32_t i = 0; i < recording->GetProgramSourceCount(); i++)
    if (recording->GetProgramSource(i).idFile == source->GetId().idFile) return kZelOk;
  ref<DbEpisodia> object;
  ZelStatus s = DbEpisodiaBase::Fetch(source->GetId(), &object);
  if (s != kZelOk) return UTIL_ERR(s);
  recording->AddProgramSource(object.get());
  return kZelOk;
}

// Tries three ways in turn: the program named in info, the one the guide has at the showing's
// station and start, and last a new empty program. A lookup that fails for another reason than
// kNotFound doesn't fall through to the empty one.
ZelStatus TvSchedulerUtil::FindProgramForShowing(ZelMempool* pool, SimRecordingInfo* info, DbShowing* showing,
                                                 ref<DbProgram>* out) {
  ZelStatus s = kZelOk;
  if (info->GetProgramRef().idFile) {
    s = DbProgramBase::Fetch(info->GetProgramRef(), out);
    return s == 0x21001 ? s : UTIL_ERR(s);
  }
  ZelTime start;
  start.FromDaySeconds(showing->GetDate(), showing->GetTime());
  ref<DbStationDay> day;
  int32_t index = 0;
  ref<DbShowing> found;
  s = DbFindShowingAtTime(showing->GetStation(), start, &day, &index, &found);
  if (s == kZelOk && found) {
    s = found->GetProgramObject(out);
    return s == 0x21001 ? s : UTIL_ERR(s);
  }
  if (s != kZelOk && s != kNotFound) return s == 0x21001 ? s : UTIL_ERR(s);
  s = NewEmptyProgram(pool, out);
  return s == 0x21001 ? s : UTIL_ERR(s);
}

// A stop time is stored as end padding, counted from the showing's end without padding. For a
// showing that ends at 21:00, stopping at 21:05 gives 300 and stopping at 20:50 gives -600.
ZelStatus TvSchedulerUtil::SetStopTime(ZelMempool*, SimRecordingInfo* info, const ZelTime& stopTime) {
  const DbObjId id = StoredOrAdopted(info);
  if (!id.idFile) return kZelOk;
  const int64_t end = info->GetShowingStartTime().Value() + info->GetDuration().Value();
  const int32_t padding = static_cast<int32_t>((stopTime.Value() - end) / ZelTime::kNsPerSec);
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), id);
  if ((s = updater->GetError()) != kZelOk) return UTIL_ERR(s);
  ref<DbRecording> r = updater->GetRecording();
  // An unchanged padding returns before Update, so nothing is written.
  if (r->GetEndPadding() == padding) return kZelOk;
  r->SetEndPadding(padding);
  return UTIL_ERR(updater->Update());
}

// Moves the expiration only towards an earlier time; a later or equal one is ignored and still
// answers kZelOk.
ZelStatus TvSchedulerUtil::ShortenExpiration(ZelMempool*, SimRecordingInfo* info, const ZelTime& expiration) {
  const DbObjId id = StoredOrAdopted(info);
  if (!id.idFile) return kZelOk;
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), id);
  if ((s = updater->GetError()) != kZelOk) return UTIL_ERR(s);
  ref<DbRecording> r = updater->GetRecording();
  int32_t day = 0, second = 0;
  expiration.ToDaySeconds(&day, &second);
  // The day decides first and the second only on equal days. Against a stored day 100, second 500,
  // both day 99, second 80000 and day 100, second 400 are earlier, while day 101, second 0 is not.
  const bool earlier = day < r->GetExpirationDate() || (day == r->GetExpirationDate() && second < r->DbRecordingBase::GetExpirationTime());
  if (!earlier) return kZelOk;
  r->SetExpirationTime(expiration);
  return UTIL_ERR(updater->Update());
}

// Logs the cancellation, asks the recorder to stop, and deletes the stored recording unless the
// recorder is still busy with it. Completed, unstored and already cancelled recordings answer
// kZelOk without a deletion.
ZelStatus TvSchedulerUtil::CancelRecording(ZelMempool* pool, SimRecordingInfo* info, int32_t reason,
                                           const char* text) {
  if (info->GetState() == kRecStateCompleted) {
    ZelLog(0, priinfo, "Scheduler", "Suspicious: tried to delete completed, reason:%ld", static_cast<long>(reason));
    return kZelOk;
  }
  ref<ZelString> what, instead;
  SimRecordingInfo::Describe(info, pool, &what);
  ref<SimRecordingInfo> gotInstead = info->GetGotInstead();
  SimRecordingInfo::Describe(gotInstead.get(), pool, &instead);
  const char* name = TvCancelReasonName(reason);
  ZelLog(0, priinfo, "Scheduler", "CancelRecording[%s]%s", what ? what->Utf8() : "NULL", name ? name : "");
  if (gotInstead) ZelLog(0, priinfo, "Scheduler", "GotInstead[%s]", instead ? instead->Utf8() : "NULL");
  // Only the entry's own recording is deleted. An adopted id isn't looked at, so such an entry
  // ends here after being logged.
  const DbObjId id = info->GetRecordingRef();
  if (!id.idFile) return kZelOk;
  ref<DbRecording> recording;
  ZelStatus s = DbRecordingBase::Fetch(id, &recording);
  if (s != kZelOk) return UTIL_ERR(s);
  if (recording->GetState() == kRecStateCancelled) return kZelOk;
  TvScheduler::StopRecording(pool, info, reason);
  // A recording under way is the recorder's now: its stop keeps what was
  // written, and deleting it here would free clips still being written.
  if (recording->GetState() == kRecStateRecording && SchedRecorderRuns()) return kZelOk;
  ref<ZelString> combined;
  // The deletion text names what was chosen in its place, so the stored reason shows why the
  // recording was given up.
  ZelString::Format(&combined, pool, "%s - Got instead %s", text ? text : "", instead ? instead->Utf8() : "NULL");
  return UTIL_ERR(DeleteWhileWatched(pool, id, reason, combined->Utf8()));
}

ZelStatus TvScheduler::StopRecording(ZelMempool*, SimRecordingInfo* info, int32_t reason) {
  // Handed over, not waited for: the recorder's stop needs this job's
  // objects, and this job ends only after we return.
  const DbObjId id = StoredOrAdopted(info);
  if (id.idFile) SchedStopRecordingSoon(id, reason, "TvScheduler::StopRecording");
  return kZelOk;
}

// Takes one source off a stored recording. If others remain the recording stays; if it was the
// last, the tuner behavior and the state decide whether the recording is kept, deleted or stopped.
ZelStatus TvSchedulerUtil::RemoveSource(ZelMempool* pool, const DbObjId& id, TvProgramSource* source, int32_t reason,
                                        const char* text) {
  if (!source) return errTvSchedMissing;
  ref<ZelString> what;
  TvScheduler::DescribeSource(pool, source, &what);
  ZelLog(0, priinfo, "Scheduler", "RemoveSource:%s,recId%ld", what ? what->Utf8() : "NULL",
         static_cast<long>(id.idFile));
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return s == 0x21001 ? s : UTIL_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), id);
  if ((s = updater->GetError()) != kZelOk) return s == 0x21001 ? s : UTIL_ERR(s);
  ref<DbRecording> r = updater->GetRecording();
  ref<DbRecordingBehavior> b = updater->GetRecordingBehavior();
  if (!b) return UTIL_ERR(updater->GetError());
  // Runs backwards, so removing an entry doesn't shift those still to be checked.
  for (int32_t i = r->GetProgramSourceCount() - 1; i >= 0; i--)
    if (r->GetProgramSource(i).idFile == source->GetId().idFile) r->RemoveProgramSourceAt(i);
  if (r->GetProgramSourceCount() > 0) {
    // An equal value is taken as the removed source's rank, which the recording must not keep
    // without it; it falls to the lowest until a later update sets a new one.
    if (source->GetPriority() == r->GetSubPriority()) r->SetSubPriority(kSchedLowestSubPriority);
    return UTIL_ERR(updater->Update());
  }
  const int32_t tuner = b->GetTunerBehavior();
  // Recordings with these tuner behaviors stay even without a source.
  const bool keep = tuner == 1 || tuner == 3 || tuner == 4 || tuner == 14;
  const int32_t state = r->GetState();
  // The removal is saved before anything is deleted or stopped, so it holds for a kept recording
  // too.
  if ((s = updater->Update()) != kZelOk) return UTIL_ERR(s);
  if (keep) return kZelOk;
  if (state == kRecStateScheduled) return UTIL_ERR(DeleteWhileWatched(pool, id, reason, text));
  // A running one is stopped by the recorder and keeps what it wrote.
  if (state == kRecStateRecording) SchedStopRecordingSoon(id, reason, text);
  return kZelOk;
}
