// The recorder toolbox's changes of a recording's state and error text.
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Changes stored recordings, finds capture requests and passes by name, thins out a pass's
// recordings and makes placeholder recordings. Most recording edits follow one path: get a
// DbRecordingListUpdater, change the recording it holds, then call Update, without which the edit
// isn't submitted. Methods ending in NoRetry run in the caller's job and hand errors back to it,
// while their counterparts wrap them in DbRetryJob. The name look-ups scan an index for candidates
// and then confirm each one against the object's full name.
constexpr int32_t kStateComplete = 4;
constexpr int32_t kStateViewerDeleted = 5;
constexpr int32_t kCancelUnknown = 19;

}  // namespace

// Changes only the object in memory and returns kZelOk in every case; saving is left to the
// caller, which lets SetRecordingStateNoRetry store text and state in one update.
ZelStatus TvDbUtil::AppendErrorStringNoRetry(ZelMempool* pool, DbRecording* recording, const char* text) {
  ref<ZelString> old;
  if (recording->HasErrorString()) recording->GetErrorString(&old);
  ref<ZelString> combined = new (pool) ZelString(CombineErrorText(old ? old->Utf8() : nullptr, text).c_str());
  recording->SetErrorString(combined.get());
  return kZelOk;
}

ZelStatus TvDbUtil::AppendRecordingErrorNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  AppendErrorStringNoRetry(pool, updater->GetRecording().get(), text);
  return updater->Update();
}

ZelStatus TvDbUtil::AppendErrorString(ZelMempool* pool, const DbObjId& recording, const char* text) {
  // A missing text or a null reference counts as nothing to do, so no job is started and the
  // result is success.
  if (!text || recording == DbNullObjId) return kZelOk;
  return DbRetryJob(pool, [&] { return AppendRecordingErrorNoRetry(pool, recording, text); });
}

// Sets state, error text and the fields that go with the state in a single update. The reason is
// used only for state 5; for state 4 it is replaced by kCancelUnknown, and for other states it is
// ignored.
ZelStatus TvDbUtil::SetRecordingStateNoRetry(ZelMempool* pool, const DbObjId& recording, int32_t state,
                                             const char* text, int32_t reason) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  r->SetState(state);
  if (text) AppendErrorStringNoRetry(pool, r.get(), text);
  // Day and seconds are split from one reading of the clock, so the stored date and time can't
  // fall on different sides of midnight.
  if (state == kStateViewerDeleted) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    r->SetCancelReason(reason);
    r->SetDeletionDate(day);
    r->SetDeletionTime(seconds);
  } else if (state == kStateComplete) {
    r->SetCancelReason(kCancelUnknown);
  }
  return updater->Update();
}

ZelStatus TvDbUtil::SetRecordingState(ZelMempool* pool, const DbObjId& recording, int32_t state, const char* text,
                                      int32_t reason) {
  return DbRetryJob(pool, [&] { return SetRecordingStateNoRetry(pool, recording, state, text, reason); });
}

// Only a complete recording is marked. Any other state returns success unchanged, so a second call
// on a deleted recording keeps the first deletion's date, time and reason.
ZelStatus TvDbUtil::MarkDeletedByViewerNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text,
                                               int32_t reason) {
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
  if (r->GetState() != kStateComplete) return kZelOk;
  return SetRecordingStateNoRetry(pool, recording, kStateViewerDeleted, text, reason);
}

ZelStatus TvDbUtil::MarkDeletedByViewer(ZelMempool* pool, const DbObjId& recording, const char* text,
                                        int32_t reason) {
  return LogError(985, DbRetryJob(pool, [&] { return MarkDeletedByViewerNoRetry(pool, recording, text, reason); }));
}

// The seconds are added to the stored total rather than replacing it: 600 watched and a call with
// 120 give 720. Each successful call also counts as one visit, even with 0 seconds.
ZelStatus TvDbUtil::UpdateRecordingObjSecsWatched(ZelMempool* pool, const DbObjId& recording, int32_t seconds) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecordingListUpdater> updater;
    if (ZelStatus u = TvRecordingUpdater(recording, &updater)) return u;
    ref<DbRecording> r = updater->GetRecording();
    r->SetNSecondsWakched(r->GetNSecondsWakched() + seconds);
    r->SetNVisit(r->GetNVisit() + 1);
    return updater->Update();
  });
  if (s != kZelOk)
    ZelLog(0, priwarn, "TvDbUtil", "UpdateRecordingObjSecsWatched exited trans w err: %s", ZelErrorName(s));
  return s;
}

namespace {

constexpr const char* kCaptureRequestNames = "/CaptureRequest/Name";
constexpr const char* kEpisodiaByRequestName = "/Episodia/CaptureRequestName";
constexpr int32_t kCancelTooManyRecordings = 33;
constexpr int32_t kSelectionPlaceholder = 3;
constexpr int32_t kPlaceholderPartition = 10;
constexpr int32_t kPlaceholderReason = 4;
constexpr int64_t kDefaultKeepSeconds = 2 * 86400;

// The index's names of a text: its sanitized form and the separator.
std::string IndexPrefix(const char* name, char separator) {
  // A null name counts as empty and gives just the separator. Replacement goes byte by byte, so
  // "News/Late" with ':' becomes "News_Late:", and a two-byte UTF-8 letter becomes two
  // underscores.
  std::string s(name ? name : "");
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '\\' || c == '/') c = '_';
  }
  return s + separator;
}

// The exact comparison settles what the index can't: "A/B" and "A_B" share the prefix "A_B:". A
// null on either side never matches, so a look-up with a null name ends in errDbNotFound.
bool SameText(const ref<ZelString>& text, const char* name) {
  return text && name && std::strcmp(text->Utf8(), name) == 0;
}

}  // namespace

// Works in two stages: the scan gathers ids in its own block and is closed before the first fetch,
// then each candidate is fetched in a read-only job of its own. The first object whose name
// matches exactly wins.
ZelStatus TvDbUtil::FindCaptureRequest(ZelMempool* pool, const char* name, ref<DbCaptureRequest>* out) {
  *out = nullptr;
  std::string prefix = IndexPrefix(name, ':');
  std::vector<uint32_t> ids;
  {
    NmScanNoTrans scan(pool, kCaptureRequestNames, prefix.c_str(), prefix.c_str());
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
    // A missing name only means there are no candidates, so it leads to errDbNotFound below rather
    // than to a scan error.
    if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) return scan.Error();
  }
  for (uint32_t id : ids) {
    ref<DbCaptureRequest> request;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      DbReadOnlyTxnGuard guard;
      return DbCaptureRequest::Fetch(DbObjId{id, -1}, &request);
    });
    // An index entry may name an object that can't be found; it is skipped so that a later
    // candidate can still match.
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    ref<ZelString> text;
    if (request) request->GetName(&text);
    if (SameText(text, name)) {
      *out = request;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

// Opens its own transaction but no retry job, so a failed save goes straight back to the caller.
// Requests with a server id record the processing in a different field from those without.
ZelStatus TvDbUtil::MarkCaptureRequestProcessed(DbCaptureRequest* request) {
  DbTxnGuard guard;
  if (request->HasServerId())
    request->SetProcessed(2);
  else
    request->SetBitsFlag0();
  return guard.End(DbJobSaveObject(request));
}

// Does the same search as FindCaptureRequest for a caller already in a transaction: it opens no
// guard and starts no retry, so a fetch error other than errDbNotFound goes back to the caller's
// job.
ZelStatus TvDbUtil::FindCaptureRequestInTransaction(ZelMempool* pool, const char* name,
                                                    ref<DbCaptureRequest>* out) {
  *out = nullptr;
  std::string prefix = IndexPrefix(name, ':');
  std::vector<uint32_t> ids;
  {
    NmPrefixScan scan(pool, kCaptureRequestNames, prefix.c_str());
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
    if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) return scan.Error();
  }
  for (uint32_t id : ids) {
    ref<DbCaptureRequest> request;
    ZelStatus s = DbCaptureRequest::Fetch(DbObjId{id, -1}, &request);
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    ref<ZelString> text;
    if (request) request->GetName(&text);
    if (SameText(text, name)) {
      *out = request;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

ZelStatus TvDbUtil::FindEpisodiaForCaptureRequest(ZelMempool* pool, const char* name, ref<DbEpisodia>* out) {
  *out = nullptr;
  // This index separates the request name with '~' instead of ':', so a prefix built with the
  // other separator would miss its entries.
  std::string prefix = IndexPrefix(name, '~');
  std::vector<uint32_t> ids;
  {
    NmScanNoTrans scan(pool, kEpisodiaByRequestName, prefix.c_str(), prefix.c_str());
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
    if (scan.Error() != kZelOk && scan.Error() != errNmNameNotFound) return scan.Error();
  }
  for (uint32_t id : ids) {
    ref<DbEpisodia> pass;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      DbReadOnlyTxnGuard guard;
      return DbEpisodiaBase::Fetch(DbObjId{id, -1}, &pass);
    });
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    ref<ZelString> text;
    if (pass && pass->HasCaptureRequestName()) pass->GetCaptureRequestName(&text);
    if (SameText(text, name)) {
      *out = pass;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

// Turns "not found" into success with found set to 0. On a real error found is 0 as well, so the
// status has to be checked first.
ZelStatus TvDbUtil::FHasEpisodiaForCaptureRequest(ZelMempool* pool, const char* name, int32_t* found) {
  ref<DbEpisodia> pass;
  ZelStatus s = FindEpisodiaForCaptureRequest(pool, name, &pass);
  *found = s == kZelOk;
  return s == errDbNotFound ? kZelOk : s;
}

namespace {

// A keep the viewer chose ("until I delete", "until a date") that outlasts
// the pass's own: the longer of the pass's keep time and the default keep
// from the showing's start; nothing outlasts a pass that keeps until
// deleted (keep time 0).
bool FKeptLongerThanPass(const DbRecordingListItem* item, int32_t passKeepSeconds) {
  int32_t disk = item->GetDiskBehavior();
  if ((disk != 2 && disk != 4) || passKeepSeconds == 0) return false;
  // With a pass keep of one day the default of two days applies: for a showing that starts on day
  // 100 at 18:00, an expiration after day 102 at 18:00 counts as kept longer, and one exactly then
  // doesn't. The span is 64-bit because it is multiplied up to nanoseconds.
  int64_t span = passKeepSeconds > kDefaultKeepSeconds ? passKeepSeconds : kDefaultKeepSeconds;
  ZelTime passes = item->GetShowingStartTime() + ZelTime(span * ZelTime::kNsPerSec);
  return item->GetExpirationTime().Value() > passes.Value();
}

}  // namespace

// Makes room for one more recording of the pass: it marks complete ones as deleted, in list order,
// until fewer than maximum remain by its count. It starts no retry job, so the caller has to
// provide one, and an error can come after some recordings were already marked.
ZelStatus EnsureUnderMaxRecordings(ZelMempool* pool, const DbObjId& programSource, int32_t maximum) {
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  // An episode the viewer kept longer is theirs: it neither counts against
  // the limit nor goes for it. A pass no longer stored keeps the default.
  int32_t passKeep = static_cast<int32_t>(kDefaultKeepSeconds);
  ref<DbEpisodia> pass;
  ZelStatus fetched = DbEpisodia::Fetch(programSource, &pass);
  if (fetched == kZelOk && pass) passKeep = pass->GetKeepTime();
  else if (fetched != errDbNotFound) return fetched;
  std::vector<DbObjId> complete;
  // With the recorder's policy the list names each recording's controlling
  // pass; without it, the recording's own first source.
  const bool knowsSources = list->policyM != nullptr;
  for (ref<DbRecordingList::Iterator> it = list->CreateIterator(); it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    if (item->GetState() != kStateComplete) continue;
    bool ours = knowsSources && item->GetProgramSourceRef() == programSource;
    if (!knowsSources) {
      ref<DbRecording> r;
      // The recording itself is fetched only when the list can't name the source, which spares a
      // fetch for each item in the usual case.
      if (ZelStatus s = item->FetchRecording(&r)) return s;
      ours = r->GetProgramSourceCount() > 0 && r->GetProgramSource(0) == programSource;
    }
    // Candidates are gathered in full before any is marked, because the loop below needs the total
    // to know how many must go.
    if (ours && !FKeptLongerThanPass(item.get(), passKeep)) complete.push_back(item->GetRecordingRef());
  }
  int32_t count = static_cast<int32_t>(complete.size());
  for (const DbObjId& recording : complete) {
    // With five candidates and a maximum of 3, the count runs 5, 4, 3 and stops at 2, so three are
    // taken. A maximum of 1 or less takes them all.
    if (count < maximum) break;
    count--;
    // A recording that is playing or still in progress is left alone. It has already been taken
    // off the count, so no later one is deleted in its place.
    if (PvrIsRecordingPlaying(recording) || PvrIsRecordingInProgress(recording)) continue;
    if (ZelStatus s = TvDbUtil::MarkDeletedByViewerNoRetry(pool, recording, "Deleted in EnsureUnderMaxRecordings",
                                                           kCancelTooManyRecordings))
      return s;
  }
  return kZelOk;
}

// Stores a recording in state 6 that stands for the given time on a station. The updater is
// created only after the look-ups have succeeded, so their errors return before any recording is
// filled in. LogRecordings passes over state 6, so placeholders don't show in its dump.
ZelStatus TvDbUtil::CreatePlaceholderRecordingNoRetry(ZelMempool* pool, const ZelTime& time, int32_t quality,
                                                      const DbObjId& station) {
  ref<DbStationDay> day;
  ref<DbShowing> found;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(station, time, &day, &index, &found);
  // Finding no showing is an expected outcome, handled by making one up below; only other errors
  // end the call.
  if (s != kZelOk && s != errDbNotFound) return s;
  ZelTime start = time;
  if (!found) {
    ref<DbStation> stationObject;
    if ((s = DbStationBase::Fetch(station, &stationObject)) != kZelOk) return s;
    ref<DbProgram> program;
    if ((s = TvDbUtil::CreateProgramNoRetry(pool, &program, nullptr)) != kZelOk) return s;
    int32_t d = 0, seconds = 0;
    time.ToDaySeconds(&d, &seconds);
    // The made-up showing starts at the requested time and lasts a full day: a time of day 100 at
    // 01:00 covers up to day 101 at 01:00. It gets a newly created program, as there is no guide
    // entry to take one from.
    DbShowingBase::NewDetached(&found, pool, d, 86400, seconds);
    found->SetReason(kPlaceholderReason);
    found->SetStation(stationObject.get());
    found->SetProgram(program.get());
  } else {
    // When the guide has a showing, its own start replaces the requested time, so a time in the
    // middle of a program doesn't push the expiration back.
    found->GetStartTime(&start);
  }
  ref<TvRecordingPolicy> policy;
  PVRGlobals::GetRecordingPolicy(&policy);
  // Without a recording policy the default keep of two days applies, so a start on day 100 at
  // 18:00 expires on day 102 at 18:00.
  ZelTime keep = policy ? policy->GetDefaultKeepTime() : ZelTime(kDefaultKeepSeconds * ZelTime::kNsPerSec);
  ref<DbRecordingList> list;
  if ((s = TvGetRecordingList(&list)) != kZelOk) return s;
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::CreateEmpty(list.get());
  ref<DbRecording> r = updater->GetRecording();
  r->SetExpirationTime(start + keep);
  r->SetState(6);
  r->SetSelectionType(kSelectionPlaceholder);
  r->SetDiskPartitionId(kPlaceholderPartition);
  r->SetSubPriority(0);
  r->SetRecordQuality(quality);
  r->SetStartPadding(0);
  r->SetEndPadding(0);
  r->SetUsedBy(1);
  ref<DbRecordingBehavior> behavior = updater->GetRecordingBehavior();
  behavior->SetTunerBehavior(11);
  behavior->SetDiskBehavior(14);
  behavior->SetProgramGuideBehavior(3);
  behavior->SetPresentationBehavior(1);
  // The contents are copied into the updater's own showing, so the guide's showing isn't the one
  // being changed, and both the found and the made-up case end in the same update.
  updater->GetShowing()->AssignFrom(found.get());
  return updater->Update();
}
