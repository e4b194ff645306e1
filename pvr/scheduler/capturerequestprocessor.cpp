/*
 * Works from two index directories: the unprocessed capture requests, and the passes filed under a
 * request's key. DataChanged is the main entry: it purges, then updates passes that exist, creates
 * the ones that do not, and mails the collected names, each step going through Step.
 * ScanUnprocessed is a second entry for immediate single broadcasts, which are recorded through a
 * hook instead of becoming passes. The request key is the only link between a request and its
 * pass, so making and finding must both use KeyOf. A request leaves the unprocessed set by being
 * marked processed, and one left unmarked is met again by a later scan.
 */
#include "pvr/scheduler/capturerequestprocessor.h"

#include <climits>
#include <cstring>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbbroadcasttime.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstation.h"
#include "events/evtpipe.h"
#include "graphics/resourcemanager.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/capturereqpass.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"

namespace {

// The watch table is keyed by unsigned ids, so -109 is stored wrapped, as 0xFFFFFF93.
constexpr uint32_t kWatchCaptureRequests = static_cast<uint32_t>(-109);
// Step returns this when the scheduler reports an abort, and keeps it out of the error log.
constexpr ZelStatus kAborted = 0x90009;
constexpr int32_t kCancelCaptureRequest = 30;  // unnamed on purpose

struct IndexEntry {
  uint32_t fsid;
  std::string name;
};

// The names of a directory (from prefix on, null: all) with their files,
// read in a transaction of their own so that the scan ends before writes.
ZelStatus ScanIndex(ZelMempool* pool, const char* dir, const char* prefix, std::vector<IndexEntry>* out) {
  // Clearing first lets a retried job call this again with the same vector without doubling the
  // entries.
  out->clear();
  DbReadOnlyTxnGuard read;
  NmPrefixScan scan(pool, dir, prefix);
  for (; scan.FValid(); scan.Next()) out->push_back({scan.GetFsId(), scan.GetName()});
  ZelStatus s = scan.Error();
  // A directory that does not exist counts as an empty one, so callers see no entries rather than
  // an error.
  return s == errNmNameNotFound ? kZelOk : s;
}

// A null string reads as empty, so callers need no null test of their own.
std::string Text(const ZelString* s) { return s ? s->Utf8() : ""; }

std::string NameOf(const DbCaptureRequest* request) {
  ref<ZelString> name;
  request->GetName(&name);
  return Text(name.get());
}

// Depends on both the name and the object id: a request whose name changes no longer matches the
// pass made under its old key.
std::string KeyOf(const DbCaptureRequest* request) {
  return TvCaptureRequestKey(NameOf(request).c_str(), request->GetObjectRef().idFile);
}

// The pass whose CaptureRequestName is key; 0 when none.
ZelStatus FindPassByKey(ZelMempool* pool, const std::string& key, uint32_t* fsid) {
  *fsid = 0;
  std::vector<IndexEntry> entries;
  // The separator after the key makes the match end exactly at the key's last hex digit.
  std::string prefix = key + "~";
  if (ZelStatus s = ScanIndex(pool, "/Episodia/CaptureRequestName", prefix.c_str(), &entries)) return s;
  // Taking the first entry relies on the scan yielding only names that start with the prefix.
  if (!entries.empty()) *fsid = entries[0].fsid;
  return kZelOk;
}

// Days from outside in 64 bits, clamped to a keep time.
int32_t KeepSeconds(const DbCaptureRequest* request) {
  // Without a keep time of its own the request gets the default, converted from nanoseconds to
  // whole seconds.
  if (!request->HasKeepTime()) return static_cast<int32_t>(TvDefaultKeepTime().Value() / ZelTime::kNsPerSec);
  // The product is formed in 64 bits because 24855 days (2147472000 s) still fit in an int32_t
  // while 24856 days (2147558400 s) do not and become INT32_MAX. Negative days become 0.
  int64_t keep = static_cast<int64_t>(request->GetKeepTime()) * 86400;
  return keep < 0 ? 0 : keep > INT32_MAX ? INT32_MAX : static_cast<int32_t>(keep);
}

// Gives 0 when the request has no behaviour object. Callers compare the result with 2, which
// forces the pass's keep time to 0 whatever the request says. A failed fetch is returned, so no
// pass is written from a guessed value.
ZelStatus BehaviorDisk(const DbCaptureRequest* request, int32_t* disk) {
  *disk = 0;
  if (!request->HasCaptureRequestBehavior()) return kZelOk;
  ref<DbCaptureRequestBehavior> behavior;
  if (ZelStatus s = request->GetCaptureRequestBehaviorObject(&behavior)) return s;
  if (behavior) *disk = behavior->GetDiskBehavior();
  return kZelOk;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// The key becomes a name inside an index directory, hence the replaced slashes. The id keeps two
// requests of the same name apart. For example, "News/9" with id 0x1a2b gives "News_9:00001a2b"; a
// null name gives the colon and id alone.
std::string TvCaptureRequestKey(const char* name, uint32_t objectId) {
  std::string key;
  for (const char* p = name ? name : ""; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    key += (c < ' ' || c > '~' || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  }
  // A colon, eight hex digits and the terminator take 10 bytes, the most a 32-bit id can need
  // here.
  char id[16];
  snprintf(id, sizeof id, ":%08x", objectId);
  return key + id;
}

// A TMS id rules this out even when time and channel are present. CreatePassesFromRequests skips
// such requests once it has ruled out expiry, and RecordImmediateRequest accepts no others.
bool TvFCaptureRequestSingleBroadcast(const DbCaptureRequest* r) {
  return !r->HasTmsId() && r->HasBroadcastTime() && r->HasChannelNumber();
}

// The behaviour object can only add a reason to say yes: when it is missing, cannot be fetched or
// holds another presentation value, the content and selection types still decide. A failed fetch
// is therefore not reported to the caller.
bool TvFCaptureRequestSeries(const DbCaptureRequest* r) {
  if (r->GetFormatVersion() == 2 && r->HasCaptureRequestBehavior()) {
    ref<DbCaptureRequestBehavior> behavior;
    if (r->GetCaptureRequestBehaviorObject(&behavior) == kZelOk && behavior) {
      int32_t p = behavior->GetPresentationBehavior();
      if (p == 2 || p == 9) return true;
    }
  }
  return r->GetContentType() == 1 && r->GetSelectionType() == 9;
}

// The expiration is a day number and counts from that day's first second: with day 20000 the
// request is still live at exactly 00:00:00 of that day and expired right after. A request without
// an expiration never expires.
bool TvFCaptureRequestExpired(const DbCaptureRequest* r, const ZelTime& now) {
  return r->HasExpiration() && TvDaySeconds(r->GetExpiration(), 0) < now;
}

// The element and the hooks are kept for the processor's whole life, so the element must outlive
// it. Without a watch table the owner id stays 0, which the destructor takes as nothing to
// release.
TvCaptureRequestProcessor::TvCaptureRequestProcessor(EvtPipeElem* element, const TvCaptureRequestHooks& hooks)
    : ZelCore(kOwnerScheduler), pSchedulerElemM(element), hooksM(hooks) {
  pLogM = new (Pool()) ZelLogger();
  pLogM->nDefaultLevelM = priinfo;
  pLogM->pNameM = new (Pool()) ZelString("TvCaptureRequestProcessor");
  FsDibs* table = DbWatchTable();
  idWatchOwnerM = table ? table->NewOwnerId() : 0;
}

TvCaptureRequestProcessor::~TvCaptureRequestProcessor() {
  if (FsDibs* table = DbWatchTable(); table && idWatchOwnerM) {
    // The watch goes before the owner id it was registered under is given back.
    table->Unwatch(idWatchOwnerM, kWatchCaptureRequests);
    table->FreeOwnerId(idWatchOwnerM);
  }
}

// The abort check runs once, before the job, so a body already started is not interrupted by it.
// The body may run more than once, so it should build its working state inside itself, as the
// bodies here do with their vectors. Quiet statuses and aborts are returned without a log line.
template <class Body>
ZelStatus TvCaptureRequestProcessor::Step(int32_t line, Body body) {
  if (hooksM.checkAbort) {
    int32_t abort = 0;
    if (ZelStatus s = hooksM.checkAbort(&abort)) return s;
    if (abort) return kAborted;
  }
  ZelStatus s = DbRetryJob(Pool(), body);
  if (s != kZelOk && s != kAborted && !TvSourceFQuiet(s))
    ZelLog(0, prierr, "Scheduler", "Error %s: %s line %d", ZelErrorName(s), "TvCaptureRequestProcessor", line);
  return s;
}

ZelStatus TvCaptureRequestProcessor::DataChanged(uint32_t* flags) {
  // Runs on every call, whatever the flags or the watch say, because a pass can be orphaned by the
  // clock alone when its request expires.
  if (ZelStatus s = PurgeOrphanedPasses()) return s;
  FsDibs* table = DbWatchTable();
  // With no watch table there is no way to tell whether requests changed, so each call then counts
  // as a change.
  bool broken = !table || table->CheckWatch(idWatchOwnerM, kWatchCaptureRequests) != kZelOk;
  // Shared by the update and create steps: either may set it, neither clears it.
  int32_t waiting = 0;
  if (broken || (*flags & 0x100)) {
    pLogM->Log(priinfo, "DataChanged:CAPTURE_REQUEST");
    if (ZelStatus s = UpdatePassesFromRequests(&waiting)) return s;
    if (ZelStatus s = CreatePassesFromRequests(&waiting)) return s;
    if (ZelStatus s = PostSummaryMessage()) return s;
    *flags = 2;
  }
  if (table) {
    // Reached only when no step failed; an error return above leaves the watch as it was. Arming
    // comes after the steps because they save capture requests themselves.
    table->Unwatch(idWatchOwnerM, kWatchCaptureRequests);
    // A request waiting for guide data keeps the watch down, so that every
    // data change tries it again.
    if (!waiting) table->Watch(idWatchOwnerM, kWatchCaptureRequests);
  }
  return kZelOk;
}

// A pass stays while its request is found and has not expired. One unreadable pass is skipped so
// that it cannot hold up the rest, but quiet statuses end the step and go back to the caller.
ZelStatus TvCaptureRequestProcessor::PurgeOrphanedPasses() {
  return Step(__LINE__, [&]() -> ZelStatus {
    std::vector<IndexEntry> passes;
    if (ZelStatus s = ScanIndex(Pool(), "/Episodia/CaptureRequestName", nullptr, &passes)) return s;
    ZelTime now;
    now.SetNow();
    for (const IndexEntry& e : passes) {
      ref<DbEpisodia> pass;
      ZelStatus s = DbEpisodia::Fetch(DbObjId{e.fsid, -1}, &pass);
      if (TvSourceFQuiet(s)) return s;
      if (s != kZelOk || !pass->HasCaptureRequestName() || pass->FBitsFlag0()) continue;
      ref<ZelString> key;
      pass->GetCaptureRequestName(&key);
      ref<DbCaptureRequest> request;
      s = TvFindCaptureRequestByName(Text(key.get()).c_str(), &request);
      // Only "not found" proves that the request is gone. Any other failure must end the step, or
      // a passing read error would delete a pass that is still wanted.
      if (s != kZelOk && s != errDbNotFound) return s;
      if (request && !TvFCaptureRequestExpired(request.get(), now)) continue;
      ref<TvProgramSource> source;
      s = TvProgramSource::Open(pass->GetObjectRef(), Pool(), &source);
      if (TvSourceFQuiet(s)) return s;
      if (s != kZelOk) continue;
      // Cancelling needs the source, so it comes before the removal; if it fails, the pass is
      // kept.
      if (hooksM.cancelSource)
        if ((s = hooksM.cancelSource(source.get(), kCancelCaptureRequest, "CaptureRequest"))) return s;
      if ((s = source->Remove())) return s;
      // Only an expired request can be announced, since one that has vanished has no object id to
      // send. Requests created by 2 are not announced here or in the update and create steps.
      if (request && request->GetCreatedBy() != 2) PostRequestEvent(2, request->GetObjectRef().idFile);
    }
    return kZelOk;
  });
}

// Used both for new passes and for existing ones. A version-1 request carries over only its
// priority order.
ZelStatus TvCaptureRequestProcessor::CopyOptionsAndOrder(DbCaptureRequest* r, TvProgramSource* source) {
  if (r->GetFormatVersion() != 1) {
    // Zero or negative padding leaves the source's own value alone. The clamp guards the narrowing
    // cast: 40000 seconds becomes 32767, where a bare cast would give -25536.
    if (r->GetCapturePrePadSeconds() > 0)
      source->SetStartPadding(static_cast<int16_t>(Clamp(r->GetCapturePrePadSeconds(), 0, 32767)));
    if (r->GetCapturePostPadSeconds() > 0)
      source->SetEndPadding(static_cast<int16_t>(Clamp(r->GetCapturePostPadSeconds(), 0, 32767)));
    // Written in both cases, so a request without first-run also clears the setting on an existing
    // pass.
    source->SetShowStatus(r->GetFirstRun() ? kTvShowStatusFirstRun : 0);
    // The limit has to fit in one byte: 300 becomes 255, where a bare cast would give 44.
    if (r->GetMaxRecordings() > 0) source->SetMaxRecordings(static_cast<uint8_t>(Clamp(r->GetMaxRecordings(), 0, 255)));
  }
  return TvProgramSource::SetPriorityOrder(Pool(), source, r->GetRecordingPriority() == 0);
}

// Handles just the unprocessed requests that already have a pass; those without one are left to
// CreatePassesFromRequests. For a request that is not a series the pass is not touched, and the
// request is only marked and announced.
ZelStatus TvCaptureRequestProcessor::UpdatePassesFromRequests(int32_t* waiting) {
  return Step(__LINE__, [&]() -> ZelStatus {
    std::vector<IndexEntry> unprocessed;
    if (ZelStatus s = ScanIndex(Pool(), "/CaptureRequest/Unprocessed", nullptr, &unprocessed)) return s;
    for (const IndexEntry& e : unprocessed) {
      ref<DbCaptureRequest> r;
      ZelStatus s = DbCaptureRequest::Fetch(DbObjId{e.fsid, -1}, &r);
      // The index was read in an earlier transaction, so an entry may have gone since.
      if (s == errDbNotFound) continue;
      if (s != kZelOk) return s;
      uint32_t passId = 0;
      if ((s = FindPassByKey(Pool(), KeyOf(r.get()), &passId))) return s;
      if (!passId) continue;
      if (TvFCaptureRequestSeries(r.get())) {
        // A series request that cannot be resolved is skipped without being marked, so it stays
        // unprocessed and its pass keeps the old values.
        if (!r->HasTmsId() || !r->HasAffiliation()) continue;
        ref<ZelString> tms, affiliation;
        r->GetTmsId(&tms);
        r->GetAffiliation(&affiliation);
        std::string id = Text(tms.get());
        if (!TvDbUtil::NormalizeTmsId(&id)) continue;
        DbObjId series, station;
        s = FindCaptureRequestStation(Pool(), new (Pool()) ZelString(id.c_str()), affiliation.get(), &series,
                                      &station);
        // No upcoming showing yet is not a failure: the request stays unprocessed, and the waiting
        // flag makes DataChanged leave the watch down.
        if (s == errDbNotFound) {
          *waiting = 1;
          continue;
        }
        if (s != kZelOk) return s;
        int32_t disk = 0;
        if ((s = BehaviorDisk(r.get(), &disk))) return s;
        DbTxnGuard guard;
        ref<DbEpisodia> pass;
        ref<DbSeries> seriesObject;
        ref<DbStation> stationObject;
        s = DbEpisodia::Fetch(DbObjId{passId, -1}, &pass);
        // Each fetch runs only if the one before succeeded, and End receives the first failure, so
        // the pass is saved with both its series and its station or not at all.
        if (s == kZelOk) s = DbSeries::Fetch(series, &seriesObject);
        if (s == kZelOk) s = DbStation::Fetch(station, &stationObject);
        if (s == kZelOk) {
          pass->SetRecordQuality(r->GetRecordQuality());
          pass->SetPriority(r->GetRecordingPriority());
          pass->SetKeepTime(disk == 2 ? 0 : KeepSeconds(r.get()));
          pass->SetSeries(seriesObject.get());
          pass->SetStation(stationObject.get());
          s = DbJobSaveObject(pass.get());
        }
        if ((s = guard.End(s))) return s;
        ref<TvProgramSource> source;
        if ((s = TvProgramSource::Open(DbObjId{passId, -1}, Pool(), &source))) return s;
        if ((s = CopyOptionsAndOrder(r.get(), source.get()))) return s;
      }
      // Marking comes last, in a transaction of its own. If an earlier part fails, the request is
      // still unprocessed and the whole update, which only sets values again, can be repeated.
      DbTxnGuard guard;
      r->SetProcessed(1);
      if ((s = guard.End(DbJobSaveObject(r.get())))) return s;
      if (r->GetCreatedBy() != 2) PostRequestEvent(0, e.fsid);
    }
    return kZelOk;
  });
}

// Success with a null out means that no pass could be made yet, so the caller must test the
// pointer as well as the status. It opens no transaction itself and relies on the one its caller
// holds.
ZelStatus TvCaptureRequestProcessor::CreatePassFromRequest(DbCaptureRequest* r, int32_t* waiting,
                                                           ref<TvProgramSource>* out) {
  *out = nullptr;
  ref<ZelString> tms, affiliation;
  r->GetTmsId(&tms);
  r->GetAffiliation(&affiliation);
  std::string id = Text(tms.get());
  if (!TvDbUtil::NormalizeTmsId(&id)) return kZelOk;
  DbObjId series, station;
  ZelStatus s =
      FindCaptureRequestStation(Pool(), new (Pool()) ZelString(id.c_str()), affiliation.get(), &series, &station);
  if (s == errDbNotFound) {
    *waiting = 1;
    return kZelOk;
  }
  if (s != kZelOk) return s;
  int32_t disk = 0;
  if ((s = BehaviorDisk(r, &disk))) return s;
  ref<TvEpisodia> pass;
  TvEpisodia::Create(Pool(), r->GetRecordQuality(), r->GetRecordingPriority(), disk == 2 ? 0 : KeepSeconds(r), 0,
                     series, station, &pass);
  // Set before the save, so that the stored pass can be found by FindPassByKey; otherwise a later
  // scan would see no pass for this request.
  pass->SetCaptureRequestName(new (Pool()) ZelString(KeyOf(r).c_str()));
  if ((s = TvProgramSource::Save(pass.get()))) return s;
  if ((s = CopyOptionsAndOrder(r, pass.get()))) return s;
  *out = pass.get();
  return kZelOk;
}

ZelStatus TvCaptureRequestProcessor::CreatePassesFromRequests(int32_t* waiting) {
  return Step(__LINE__, [&]() -> ZelStatus {
    std::vector<IndexEntry> unprocessed;
    if (ZelStatus s = ScanIndex(Pool(), "/CaptureRequest/Unprocessed", nullptr, &unprocessed)) return s;
    ZelTime now;
    now.SetNow();
    for (const IndexEntry& e : unprocessed) {
      ref<DbCaptureRequest> r;
      ZelStatus s = DbCaptureRequest::Fetch(DbObjId{e.fsid, -1}, &r);
      if (s == errDbNotFound) continue;
      if (s != kZelOk) return s;
      std::string key = KeyOf(r.get());
      uint32_t passId = 0;
      if ((s = FindPassByKey(Pool(), key, &passId))) return s;
      // An existing pass means the request belongs to the update step, even if that step left it
      // unprocessed. This test is what prevents a second pass for one request.
      if (passId || !TvFCaptureRequestSchedulable(r.get())) continue;
      // Tested before the single-broadcast case, so expired requests of that kind are withdrawn
      // here too.
      if (TvFCaptureRequestExpired(r.get(), now)) {
        if ((s = TvDbUtil::MarkCaptureRequestProcessed(r.get()))) return s;
        if (r->GetCreatedBy() != 2) PostRequestEvent(2, e.fsid);
        continue;
      }
      if (TvFCaptureRequestSingleBroadcast(r.get())) continue;
      // Only requests created by 2 that carry a server id put their name in the summary mail; for
      // others this stays empty.
      std::string remembered = r->GetCreatedBy() == 2 && r->HasServerId() ? NameOf(r.get()) : "";
      bool made = false;
      // One transaction covers the new pass and the processed mark, so that neither is stored
      // without the other.
      DbTxnGuard guard;
      if (!TvFCaptureRequestSeries(r.get())) {
        ref<DbEpisodia> pass;
        s = DbEpisodia::New(&pass);
        if (s == kZelOk) {
          pass->SetType(kSourceCaptureRequest);
          pass->SetCaptureRequestName(new (Pool()) ZelString(key.c_str()));
          s = DbJobSaveObject(pass.get());
          made = s == kZelOk;
        }
      } else if (r->HasAffiliation() && r->HasTmsId()) {
        // A series request lacking the affiliation or TMS id never gets here; made stays false and
        // the request remains unprocessed.
        ref<TvProgramSource> pass;
        s = CreatePassFromRequest(r.get(), waiting, &pass);
        made = s == kZelOk && pass;
      }
      if (s == kZelOk && made) {
        r->SetProcessed(1);
        s = DbJobSaveObject(r.get());
      }
      // Ended even when nothing was made. The name and the event follow only after success, so no
      // pass is announced that was not stored.
      if ((s = guard.End(s))) return s;
      if (!made) continue;
      if (!remembered.empty()) AppendPassName(remembered.c_str());
      if (r->GetCreatedBy() != 2) PostRequestEvent(1, e.fsid);
    }
    return kZelOk;
  });
}

ZelStatus TvCaptureRequestProcessor::RecordImmediateRequest(DbCaptureRequest* r) {
  if (!TvFCaptureRequestSingleBroadcast(r)) return kZelOk;
  ref<DbChannelListItem> channel;
  ref<DbBroadcastTime> broadcast;
  ZelStatus s = TvInJob(Pool(), [&]() -> ZelStatus {
    // Reset because the job may be run again, and a channel found by an earlier try must not
    // survive.
    channel = nullptr;
    if (ZelStatus e = r->GetBroadcastTimeObject(&broadcast)) return e;
    ref<DbChannelList> list;
    if (ZelStatus e = DbGetChannelList(&list)) return e;
    if (!list) return kZelOk;
    auto wanted = static_cast<uint32_t>(r->GetChannelNumber());
    // A two-part number compares its major part, any other its low 16 bits.
    auto part = [&](uint32_t n) { return wanted & 0x80000000u ? (n >> 16) & 0x7FFF : n & 0xFFFF; };
    // The first match in guide order wins. With wanted 0x80050002 the compared part is 5, so an
    // item numbered 0x80050001 matches as well.
    for (ref<DbChannelList::Iterator> it = list->GetInGuideItems(); it->FValid(); it->Next())
      if (part(it->GetItem()->GetNumber()) == part(wanted)) {
        channel = it->GetItem();
        break;
      }
    return kZelOk;
  });
  if (s != kZelOk) return s;
  if (!channel || !broadcast) {
    pLogM->Log(priinfo, "Immediate request %ld: no channel %ld in the guide",
               static_cast<long>(static_cast<int32_t>(r->GetObjectRef().idFile)),
               static_cast<long>(r->GetChannelNumber()));
    return kZelOk;
  }
  // The broadcast's date and time are local, so the current time is converted to local for this
  // comparison, and the start is turned back to UTC before it goes to the hook.
  ZelTime local = TvDaySeconds(broadcast->GetDate(), broadcast->GetStartTime());
  ZelTime now;
  now.SetNow();
  if (local < TvToLocal(now)) {
    pLogM->Log(priinfo, "Immediate request %ld: the broadcast already began",
               static_cast<long>(static_cast<int32_t>(r->GetObjectRef().idFile)));
    return kZelOk;
  }
  if (!hooksM.recordExplicit) {
    pLogM->Log(priinfo, "Immediate request %ld: nothing can propose a recording",
               static_cast<long>(static_cast<int32_t>(r->GetObjectRef().idFile)));
    return kZelOk;
  }
  ZelTime start = TvFromLocal(local);
  ref<ZelString> title;
  if (r->HasDisplayTitle()) r->GetDisplayTitle(&title);
  // The hook is given an empty title rather than a null one.
  if (!title) title = new (Pool()) ZelString("");
  int32_t refused = 0;
  s = hooksM.recordExplicit(Pool(), channel->GetStationRef(), start, broadcast->GetDuration(), title.get(),
                            r->GetRecordQuality(), start + TvDefaultKeepTime(), &refused);
  if (s == kZelOk && refused)
    pLogM->Log(priinfo, "Immediate request %ld: the proposal was refused",
               static_cast<long>(static_cast<int32_t>(r->GetObjectRef().idFile)));
  return s;
}

// Does not go through Step, so it makes no abort check and logs no failures. Each database access
// is its own job, because RecordImmediateRequest runs a job of its own between them.
ZelStatus TvCaptureRequestProcessor::ScanUnprocessed() {
  std::vector<IndexEntry> unprocessed;
  ZelStatus s =
      DbRetryJob(Pool(), [&]() { return ScanIndex(Pool(), "/CaptureRequest/Unprocessed", nullptr, &unprocessed); });
  if (s != kZelOk) return s;
  // An immediate request never becomes a pass: once recorded or expired it
  // is withdrawn, so the service's own can be collected and ours go.
  auto markProcessed = [&](DbCaptureRequest* r) {
    return DbRetryJob(Pool(), [&]() { return TvDbUtil::MarkCaptureRequestProcessed(r); });
  };
  ZelTime now;
  now.SetNow();
  for (const IndexEntry& e : unprocessed) {
    ref<DbCaptureRequest> r;
    s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      r = nullptr;
      return DbCaptureRequest::Fetch(DbObjId{e.fsid, -1}, &r);
    });
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    uint32_t passId = 0;
    if ((s = DbRetryJob(Pool(), [&]() { return FindPassByKey(Pool(), KeyOf(r.get()), &passId); }))) return s;
    if (passId || !TvFCaptureRequestSchedulable(r.get()) || !r->GetImmediate()) continue;
    if (TvFCaptureRequestExpired(r.get(), now)) {
      if ((s = markProcessed(r.get()))) return s;
      continue;
    }
    if (!TvFCaptureRequestSingleBroadcast(r.get())) continue;
    // An error returns before the mark, so the request is tried again by the next scan; a refusal
    // or a missing channel returns success and the request is withdrawn.
    if ((s = RecordImmediateRequest(r.get()))) return s;
    if ((s = markProcessed(r.get()))) return s;
  }
  return kZelOk;
}

// Does nothing when no names were collected, so no empty mail is sent.
ZelStatus TvCaptureRequestProcessor::PostSummaryMessage() {
  if (!pNewPassesM || pNewPassesM->Utf8()[0] == '\0') return kZelOk;
  ZelStatus s = Step(__LINE__, [&]() -> ZelStatus {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    // The names come from the service: they fill the body's "%s" as text
    // and the resource is never used as a format.
    std::string body = Text(RmGetString(kRmCaptureMailBody).get());
    // Only the first "%s" is replaced, and a body without one is sent unchanged. A name containing
    // "%s" is inserted as it stands.
    if (size_t at = body.find("%s"); at != std::string::npos) body.replace(at, 2, pNewPassesM->Utf8());
    DbTxnGuard guard;
    ref<DbMessageItem> item;
    ZelStatus e = DbMessageItem::New(day, second, &item);
    if (e == kZelOk) {
      item->SetFrom(RmGetString(kRmCaptureMailFrom).get());
      item->SetFromId(3);
      item->SetSubject(RmGetString(kRmCaptureMailSubject).get());
      item->SetPriority(2);
      // The expiration is a day number: a mail made on day 20000 expires on day 20014.
      item->SetExpirationDate(day + 14);
      item->AddDestination(1);
      item->SetBody(new (Pool()) ZelString(body.c_str()));
      e = DbJobSaveObject(item.get());
    }
    return guard.End(e);
  });
  if (s != kZelOk) return s;
  // Dropped only once the mail is stored. After a failure the names remain, and later ones are
  // appended to them.
  pNewPassesM = nullptr;
  if (pSchedulerElemM) {
    pSchedulerElemM->Subscribe(23);
    pSchedulerElemM->SendToSelf(EvtEvent::Make(23, 12));
  }
  return kZelOk;
}

void TvCaptureRequestProcessor::AppendPassName(const char* name) {
  if (!name) return;
  if (!pNewPassesM) {
    pNewPassesM = new (Pool()) ZelString(name);
    return;
  }
  // The separator goes only between names: "A" then "B" gives "A", the separator resource, "B".
  std::string all = std::string(pNewPassesM->Utf8()) + Text(RmGetString(kRmCaptureNameSeparator).get()) + name;
  pNewPassesM = new (Pool()) ZelString(all.c_str());
}

// Without an element this does nothing, so callers need not test for one.
void TvCaptureRequestProcessor::PostRequestEvent(int32_t kind, uint32_t objectId) {
  if (!pSchedulerElemM) return;
  EvtEvent event(0x0010002D);
  event.SetByte(4, static_cast<uint8_t>(kind));
  event.SetWord(2, objectId);
  pSchedulerElemM->Send(event);
}
