// The usage log's lines, its daily inventories, the performance log's
// rotation and the serial viewing report.
#include "ui/framework/eventlogpolicy.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "input/mpgqsvdps32.h"
#include "input/remoteselect.h"
#include "input/tvkeycode.h"
#include "mfs/fsvolume.h"
#include "mfs/nmscan.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/runningversion.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/perflog.h"
#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellogger.h"
#include "runtime/zeltime.h"
#include "ui/framework/activitylog.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitext.h"

namespace {

constexpr int64_t kNs = 1000000000LL;
// A capture request the processor has handled (2 is a withdrawn one).
constexpr int32_t kCaptureProcessed = 1;

bool FCaptureRequestCompleted(const DbCaptureRequest* request) {
  return request->GetProcessed() == kCaptureProcessed;
}

constexpr int64_t kJumpSeconds = 600;
constexpr int64_t kPeriods[kInvCount] = {85800, 85200, 84600, 84000};
constexpr int32_t kSerialGiveUp = 333;
constexpr const char* kPerfLog = "/var/log/perflog";
constexpr const char* kPerfLogNow = "/var/log/perflog.now";
constexpr const char* kClipsDirectory = "/Clips";
constexpr uint8_t kDirectoryEntry = 4;
constexpr const char* kPromoDirectory = "/MenuItem/1";

// Open and close stamps of the last masked entry; closed 0 while open.
std::atomic<int64_t> gMaskedOpened{0};
std::atomic<int64_t> gMaskedClosed{-1};
std::atomic<int32_t> gMaskedDepth{0};

uint16_t Be16(const EvtEvent& e, int32_t at) { return ZelGetBe16(e.Bytes() + at); }
uint32_t Be32(const EvtEvent& e, int32_t at) { return ZelGetBe32(e.Bytes() + at); }
uint64_t Be64(const EvtEvent& e, int32_t at) { return static_cast<uint64_t>(Be32(e, at)) << 32 | Be32(e, at + 4); }


// A name of at most 15 characters at offset 5.
std::string ShortName(const EvtEvent& e) {
  char name[16];
  memcpy(name, e.Bytes() + 5, 15);
  name[15] = 0;
  return name;
}

std::string KeyName(uint32_t code) { return TvKeyEventToString(static_cast<TvKeyCode>(code)); }

}  // namespace

void EventLogMaskedEntryOpened() {
  if (gMaskedDepth.fetch_add(1) == 0) {
    // Arrivals are stamped to the microsecond.
    gMaskedOpened = KeluClockNow() / 1000 * 1000;
    gMaskedClosed = 0;
  }
}

void EventLogMaskedEntryClosed() {
  if (gMaskedDepth.fetch_sub(1) == 1) gMaskedClosed = KeluClockNow();
}

bool EventLogFKeyMasked(int64_t timeNs) {
  int64_t closed = gMaskedClosed;
  if (closed < 0) return false;
  return timeNs >= gMaskedOpened && (closed == 0 || timeNs <= closed);
}

std::string LogFieldText(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '|' || u < 0x20 || u == 0x7f) c = '_';
  }
  return out;
}

std::string LogFieldText(const ZelString* text) { return LogFieldText(text ? text->Utf8() : ""); }

EventLogPolicy::EventLogPolicy(EventLog* log, ZelMempool* pool)
    : pPoolM(pool),
      pLogM(log),
      aShowcaseM{},
      lastHeartbeatM(0),
      lastLoggedM{},
      cacheTimeM{},
      pendingM{{pool, kOwnerRecorder}, {pool, kOwnerRecorder}, {pool, kOwnerRecorder}, {pool, kOwnerRecorder}},
      lastSampleM(0),
      lastFlushM(0),
      nSerialCountM(0),
      nSerialStateM(2),
      lastDeletedM(0) {
  const char* serial = getenv("SerialNumber");
  serialNumberM = new (pool) ZelString(serial ? serial : "000000000000000");
  const char* link = getenv("qsvcon");
  receiverLinkM = new (pool) ZelString(link ? link : "false");
  if (pLogM) {
    pLogM->Subscribe(kEvtRemoteKey);
    pLogM->Subscribe(kEvtContextChange);
    pLogM->Subscribe(kEvtActivity);
    pLogM->Subscribe(kEvtViewingReport);
  }
  if (ZelPerformance::IsEnabled()) {
    WritePerfHeader();
    ZelPerformance::Sample(0);
  }
}

EventLogPolicy::~EventLogPolicy() = default;

int64_t EventLogPolicy::WallNow() { return KeluClockNow(); }

int64_t EventLogPolicy::RunNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNs + ts.tv_nsec;
}

FILE* EventLogPolicy::Out() const { return pLogM ? pLogM->PrivateLog() : nullptr; }

void EventLogPolicy::Write(const std::string& text) {
  if (FILE* f = Out()) {
    fputs(text.c_str(), f);
    fflush(f);
  }
}

void EventLogPolicy::Diag(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (pLogM && pLogM->loggerM) pLogM->loggerM->LogAtDefault("%s", buf);
}

void EventLogPolicy::WriteHeader(const EvtBufferedEntry& entry) {
  ref<ZelString> version;
  GetRunningVersionName(&version, pPoolM);
  Write(FormatLogLine("%ld|Ver|%s\n", static_cast<long>(entry.time.Value() / kNs), LogFieldText(version.get()).c_str()));
}

void EventLogPolicy::WritePerfHeader() {
  ref<ZelString> version;
  GetRunningVersionName(&version, pPoolM);
  ZelPerformance::LogText(0x10000, version.get());
  static const struct {
    uint32_t key;
    const char* name;
  } kVars[] = {{0x10001, "SerialNumber"}, {0x10002, "DBCACHE_RETRY_ALL"}, {0x10003, "PROMVERSION"},
               {0x10004, "nfsinit"},      {0x1001f, "HOSTNAME"}};
  for (const auto& v : kVars) {
    const char* value = getenv(v.name);
    if (!value) continue;
    ref<ZelString> text = new (pPoolM) ZelString(value);
    ZelPerformance::LogText(v.key, text.get());
  }
}

void EventLogPolicy::ForcePeriodicLog(int32_t flag) {
  for (int32_t i = 0; i < kInvCount; i++) {
    lastLoggedM[i] = 0;
    pendingM[i].Remove(0, pendingM[i].Count());
  }
  Schedule(WallNow(), flag);
  WritePerfHeader();
  ZelPerformance::Flush(1);
}

void EventLogPolicy::Divert() {
  ZelPerformance::Flush(1);
  unlink(KeluPath(kPerfLogNow).c_str());
  rename(KeluPath(kPerfLog).c_str(), KeluPath(kPerfLogNow).c_str());
}

void EventLogPolicy::Revert() {
  unlink(KeluPath(kPerfLogNow).c_str());
  WritePerfHeader();
}

void EventLogPolicy::HandleEvent(const EvtBufferedEntry& entry) {
  const EvtEvent& e = entry.event;
  int64_t t = entry.time.Value() / kNs;
  switch (e.Type()) {
    case EVT_TICK:
      Heartbeat();
      return;
    case kEvtContextChange:
      if (e.SubCode() == 0) Write(FormatLogLine("%ld|ContextChange|%ld\n", static_cast<long>(t), static_cast<long>(Be32(e, 4))));
      return;
    case kEvtRemoteKey:
      // The digits of a masked code entry never reach the log.
      if (e.SubCode() == 1 || EventLogFKeyMasked(entry.time.Value())) return;
      Write(FormatLogLine("%ld|Key|%s\n", static_cast<long>(t), KeyName(Be32(e, 4)).c_str()));
      return;
    case kEvtActivity:
      Write(FormatLogLine("%ld|", static_cast<long>(t)));
      Activity(entry);
      return;
    case kEvtViewingReport:
      SerialReport(e);
      return;
    default:
      return;
  }
}

std::string EventLogPolicy::ProgramKey(uint64_t key) { return LogFieldText(TvDbUtil::FormatPackedId(key).c_str()); }

std::string EventLogPolicy::StationFields(uint32_t id) {
  DbObjId station{id, -1};
  ref<ZelString> name, number;
  if (id) {
    GetStationNameOrEmpty(&name, pPoolM, station);
    GetStationChannelNumberText(&number, pPoolM, station);
  }
  return LogFieldText(name.get()) + "|" + LogFieldText(number.get());
}

void EventLogPolicy::Activity(const EvtBufferedEntry& entry) {
  const EvtEvent& e = entry.event;
  switch (e.SubCode()) {
    case 3: {
      const char* mode = e.Byte(4) == 0 ? "live" : (e.Byte(5) ? "savingToVCR" : "recorded");
      Write(FormatLogLine("WatchTV|%s|%s|%s|%ld|%d\n", mode, StationFields(Be32(e, 8)).c_str(), ProgramKey(Be64(e, 20)).c_str(),
                static_cast<long>(Be32(e, 12)), static_cast<int16_t>(Be16(e, 6))));
      return;
    }
    case 4: {
      static const char* const kChoices[] = {"PendingOk", "PendingMoreOptions", "Record", "MoreOptions", "DoNothing"};
      const char* choice = e.Byte(4) < 5 ? kChoices[e.Byte(4)] : "";
      Write(FormatLogLine("WatchTVRecordDialog|%s|%s\n", choice, ProgramKey(Be64(e, 12)).c_str()));
      return;
    }
    case 5: {
      std::string name = ShortName(e);
      if (e.Byte(4) == 1) snprintf(aShowcaseM, sizeof aShowcaseM, "%s", name.c_str());
      Write(FormatLogLine("Sho|%d|%s\n", e.Byte(4), LogFieldText(name.c_str()).c_str()));
      return;
    }
    case 6:
      Write(FormatLogLine("Pkg|%d|%s\n", e.Byte(4), LogFieldText(ShortName(e).c_str()).c_str()));
      return;
    case 7: {
      static const char* const kNames[] = {"RA", "SA", "RS", "SS"};
      const char* name = e.Byte(4) < 4 ? kNames[e.Byte(4)] : "";
      Write(FormatLogLine("%s|%d|%s|%ld|%s\n", name, e.Byte(5), StationFields(Be32(e, 8)).c_str(),
                static_cast<long>(Be32(e, 12)), ProgramKey(Be64(e, 20)).c_str()));
      return;
    }
    case 9: {
      uint32_t key = Be32(e, 4);
      int16_t position = static_cast<int16_t>(Be16(e, 8));
      int16_t caller = static_cast<int16_t>(Be16(e, 10));
      if (key == 7 || key == 8)
        Write(FormatLogLine("Trick3|%s|%d|%d|%d|%d\n", KeyName(key).c_str(), position, static_cast<int8_t>(e.Byte(12)),
                  e.Byte(13), caller));
      else
        Write(FormatLogLine("Trick3|%s|%d|%d|%d\n", KeyName(key).c_str(), position, e.Byte(13), caller));
      return;
    }
    case 10: {
      RmId id = Be32(e, 4);
      std::string label;
      if (id && RmHasString(id)) label = LogFieldText(RmGetString(id).get());
      Write(FormatLogLine("FA|%s|%s|%d|%d\n", label.c_str(), ProgramKey(Be64(e, 12)).c_str(), Be16(e, 20), Be16(e, 22) * 60));
      return;
    }
    case 11: {
      uint32_t id = Be32(e, 4);
      if (id == lastDeletedM) {
        Write("NOP\n");
        return;
      }
      lastDeletedM = id;
      std::string details;
      // A failed read still ends the line, so the next record starts its own.
      Write(DeletionDetails(id, &details) == kZelOk ? "DEL3|" + details + "\n" : "\n");
      return;
    }
    case 12: {
      static const char* const kActions[] = {"SelectOsd", "GetInfo", "Purchase"};
      const char* action = e.Byte(4) < 3 ? kActions[e.Byte(4)] : "UnknownAction";
      ref<ZelString> number;
      if (uint32_t station = Be32(e, 12)) GetStationChannelNumberText(&number, pPoolM, DbObjId{station, -1});
      Write(FormatLogLine("PPV|%s|%ld|%s|%s\n", action, static_cast<long>(static_cast<int32_t>(Be32(e, 8))),
                LogFieldText(number.get()).c_str(), ProgramKey(Be64(e, 20)).c_str()));
      return;
    }
    case 13:
      Write(FormatLogLine("%s|%s|%s|%ld|%d|%d|%d\n", e.Byte(24) == 0 ? "ST" : "STend", StationFields(Be32(e, 4)).c_str(),
                ProgramKey(Be64(e, 12)).c_str(), static_cast<long>(Be32(e, 20)), e.Byte(25), e.Byte(26), e.Byte(27)));
      return;
    case 14: {
      uint32_t id = Be32(e, 4);
      if (id == 0) {
        Write(FormatLogLine("DR|%d\n", e.Byte(8)));
        return;
      }
      std::string details;
      Write(RecordingDetails(id, false, &details) == kZelOk ? FormatLogLine("DD3|%d|", e.Byte(8)) + details + "\n" : "\n");
      return;
    }
    case 15:
      Diag("Calling ForcePeriodicLog in EVT_BACKHAUL,FORCE");
      ForcePeriodicLog(0);
      return;
    case 18:
      Write(ShowcaseItemLine(pPoolM, e));
      return;
    case 23:
      Write(OfferLine(pPoolM, e));
      return;
    case 24: {
      std::string line;
      // An unresolved promotion still ends the line, so the next record
      // starts its own.
      Write(PromotionLine(pPoolM, e, &line) ? line : "\n");
      return;
    }
    case 25:
      Write(FormatLogLine("SORTT|%ld|%ld\n", static_cast<long>(static_cast<int32_t>(Be32(e, 4))),
                static_cast<long>(static_cast<int32_t>(Be32(e, 8)))));
      return;
    case 26:
      Write(FormatLogLine("MD|%" PRId64 "|%ld\n", static_cast<int64_t>(Be64(e, 4)) / 1000000,
                static_cast<long>(static_cast<int32_t>(Be32(e, 12)))));
      return;
    case 0:
    case 1:
    case 2:
    case 8:
      Write(PreviewTagLine(pPoolM, e));
      return;
    case 16: {
      ref<DbCaptureRequest> request;
      uint8_t action = e.Byte(4);
      ZelStatus s = action <= 2 ? DbRetryJob(pPoolM, [&]() -> ZelStatus {
        return DbCaptureRequest::Fetch(DbObjId{Be32(e, 8), -1}, &request);
      }) : errDbNotFound;
      ref<ZelString> name;
      if (s == kZelOk) request->GetName(&name);
      std::string text = LogFieldText(name.get());
      if (s != kZelOk)
        Write("\n");
      else if (action < 2)
        Write(FormatLogLine("%s|%s\n", action == 0 ? "CRM" : "CRC", text.c_str()));
      else if (FCaptureRequestCompleted(request.get()))
        Write(FormatLogLine("CRE|%s|%ld\n", text.c_str(), static_cast<long>(request->GetMaxRecordings())));
      else
        Write("\n");
      return;
    }
    case 17:
      Write(ClipSourceLine(pPoolM, e));
      return;
    case 19:
    case 20:
    case 21:
    case 22:
      Write(ShowcaseTagLine(pPoolM, e));
      return;
    default:
      // Kinds not written on this build: the line is only ended, so the
      // next record starts its own.
      Write("\n");
      return;
  }
}

namespace {

// A recording, its showing and the showing's program, inside the caller's
// job; a showing or program it does not name is not found.
ZelStatus FetchRecordingShowing(uint32_t id, ref<DbRecording>* recording, ref<DbShowing>* showing,
                                ref<DbProgram>* program) {
  if (ZelStatus s = DbRecording::Fetch(DbObjId{id, -1}, recording)) return s;
  if (ZelStatus s = (*recording)->GetShowingObject(showing)) return s;
  if (!*showing) return errDbNotFound;
  if (ZelStatus s = (*showing)->GetProgramObject(program)) return s;
  return *program ? ZelStatus{kZelOk} : ZelStatus{errDbNotFound};
}

}  // namespace

ZelStatus EventLogPolicy::RecordingDetails(uint32_t id, bool withDuration, std::string* out) {
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ref<DbRecordingBehavior> behavior;
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    if (ZelStatus s = FetchRecordingShowing(id, &recording, &showing, &program)) return s;
    behavior = nullptr;
    if (recording->GetRecordingBehavior().idFile) recording->GetRecordingBehaviorObject(&behavior);
    return kZelOk;
  });
  if (status != kZelOk) return status;
  uint64_t key = TvDbUtil::GetPackedProgramId(program.get());
  *out = ProgramKey(key) + "|" + StationFields(showing->GetStation().idFile);
  *out += FormatLogLine("|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld", static_cast<long>(showing->GetTime()),
              static_cast<long>(showing->GetDate()), static_cast<long>(recording->DbRecordingBase::GetExpirationTime()),
              static_cast<long>(recording->GetExpirationDate()), static_cast<long>(recording->GetStartPadding()),
              static_cast<long>(recording->GetEndPadding()), static_cast<long>(recording->GetNSecondsWakched()),
              static_cast<long>(recording->GetNVisit()), static_cast<long>(recording->GetSelectionType()),
              static_cast<long>(behavior ? behavior->GetDiskBehavior() : 0),
              static_cast<long>(behavior ? behavior->GetPresentationBehavior() : 0),
              static_cast<long>(behavior ? behavior->GetProgramGuideBehavior() : 0),
              static_cast<long>(behavior ? behavior->GetTunerBehavior() : 0), static_cast<long>(recording->GetScore()));
  if (withDuration) {
    bool set = recording->DbRecordingBase::GetStartTime() && recording->DbRecordingBase::GetStopTime();
    int64_t seconds = set ? (recording->GetStopTime().Value() - recording->GetStartTime().Value()) / kNs : 0;
    *out += FormatLogLine("|%ld|%ld", static_cast<long>(seconds),
                static_cast<long>(recording->GetRecordQuality()));
  }
  return kZelOk;
}

ZelStatus EventLogPolicy::DeletionDetails(uint32_t id, std::string* out) {
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ref<DbRecordingBehavior> behavior;
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    if (ZelStatus s = FetchRecordingShowing(id, &recording, &showing, &program)) return s;
    behavior = nullptr;
    if (!recording->GetRecordingBehavior().idFile) return errDbNotFound;
    if (ZelStatus s = recording->GetRecordingBehaviorObject(&behavior)) return s;
    if (!behavior) return errDbNotFound;
    return kZelOk;
  });
  if (status != kZelOk) return status;
  *out = ProgramKey(TvDbUtil::GetPackedProgramId(program.get())) + "|" + StationFields(showing->GetStation().idFile);
  *out += FormatLogLine("|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld|%ld", static_cast<long>(showing->GetTime()),
                        static_cast<long>(showing->GetDate()), static_cast<long>(recording->GetNSecondsWakched()),
                        static_cast<long>(recording->GetNVisit()), static_cast<long>(recording->GetCancelReason()),
                        static_cast<long>(recording->GetSelectionType()), static_cast<long>(behavior->GetDiskBehavior()),
                        static_cast<long>(behavior->GetPresentationBehavior()),
                        static_cast<long>(behavior->GetProgramGuideBehavior()),
                        static_cast<long>(behavior->GetTunerBehavior()), static_cast<long>(recording->GetScore()));
  return kZelOk;
}

ZelStatus EventLogPolicy::ThemeLine(uint32_t id, std::string* out) {
  ref<DbTheme> theme;
  if (ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbTheme::Fetch(DbObjId{id, -1}, &theme); }))
    return s;
  auto texts = [&](int32_t n, auto get) {
    std::string s = "{";
    for (int32_t i = 0; i < n; i++) {
      ref<ZelString> v;
      get(i, &v);
      s += (i ? "|" : "") + LogFieldText(v.get());
    }
    return s + "}|";
  };
  auto numbers = [&](int32_t n, auto get) {
    std::string s = "{";
    for (int32_t i = 0; i < n; i++) s += (i ? "|" : "") + std::to_string(get(i));
    return s + "}|";
  };
  DbTheme* th = theme.get();
  *out = "WL|";
  *out += texts(th->GetActorCount(), [&](int32_t i, ref<ZelString>* v) { th->GetActor(i, v); });
  *out += numbers(th->GetActorOpCount(), [&](int32_t i) { return th->GetActorOp(i); });
  *out += texts(th->GetDirectorCount(), [&](int32_t i, ref<ZelString>* v) { th->GetDirector(i, v); });
  *out += numbers(th->GetDirectorOpCount(), [&](int32_t i) { return th->GetDirectorOp(i); });
  *out += numbers(th->GetGenreFilterPathCount(), [&](int32_t i) { return th->GetGenreFilterPath(i); });
  *out += texts(th->GetKeywordPhraseCount(), [&](int32_t i, ref<ZelString>* v) { th->GetKeywordPhrase(i, v); });
  *out += numbers(th->GetKeywordPhraseOpCount(), [&](int32_t i) { return th->GetKeywordPhraseOp(i); });
  *out += FormatLogLine("%d|%ld\n", th->GetEpisodiaCount(), static_cast<long>(th->GetThemeType()));
  return kZelOk;
}

bool EventLogPolicy::PromoLine(uint32_t id, std::string* out) {
  ref<DbMenuItem> item;
  if (DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbMenuItem::Fetch(DbObjId{id, -1}, &item); }) != kZelOk) return false;
  ref<ZelString> server;
  item->GetServerId(&server);
  *out = FormatLogLine("PWI|%s|%d\n", server ? LogFieldText(server.get()).c_str() : "0", item->GetExpiration());
  return true;
}

void EventLogPolicy::Heartbeat() {
  int64_t now = WallNow();
  if (llabs(now - lastHeartbeatM) > kJumpSeconds * kNs) {
    lastHeartbeatM = now;
    for (int32_t i = 0; i < kInvCount; i++) {
      lastLoggedM[i] = now;
      pendingM[i].Remove(0, pendingM[i].Count());
    }
    return;
  }
  int64_t run = RunNow();
  if (run - lastSampleM > kJumpSeconds * kNs) {
    ZelPerformance::Sample(0);
    lastSampleM = run;
  }
  if (run - lastFlushM > 60 * kNs) {
    ZelPerformance::Flush(0);
    lastFlushM = run;
  }
  lastHeartbeatM = now;
  static const char* const kDone[kInvCount] = {"Done Logging now showing", "Done Logging yearnixs",
                                               "Done Logging clips", "Done Logging promoWieners"};
  for (int32_t i = 0; i < kInvCount; i++) {
    if (pendingM[i].Count() == 0) continue;
    LogOneItem(i);
    if (pendingM[i].Count() == 0) {
      Diag("%s", kDone[i]);
      lastLoggedM[i] = now;
    }
  }
  Schedule(now, 1);
}

void EventLogPolicy::Schedule(int64_t now, int32_t flag) {
  for (int32_t i = 0; i < kInvCount; i++) {
    if (now - lastLoggedM[i] <= kPeriods[i] * kNs || pendingM[i].Count() != 0) continue;
    if (i == kInvRecordings) {
      if (flag) Write(FormatLogLine("%ld|", static_cast<long>(now / kNs)));
      uint32_t appTotal = 0, appFree = 0, freePages = 0, totalPages = 0;
      if (pVolumeG) pVolumeG->GetSpace(&appTotal, &appFree, &totalPages, &freePages);
      Write(FormatLogLine("FS|%ld|%ld\n", static_cast<long>(freePages), static_cast<long>(totalPages)));
    }
    Cache(i, now);
  }
}

void EventLogPolicy::Cache(int32_t which, int64_t now) {
  static const char* const kErrNames[kInvCount] = {"NS", "WL", "CCL", ""};
  static const char* const kErrLines[kInvCount] = {"CacheNowShowing", "CacheYearnix", "CacheClipList", ""};
  static const char* const kCached[kInvCount] = {"Now Showing", "Yearnixs", "clips", "promowiener"};
  static const char* const kEmpty[kInvCount] = {
      "EventLogger Now Showing is empty, resetting timer", "EventLogger Yearnixs are empty, resetting timer",
      "EventLogger clip list is empty, resetting timer", "EventLogger promoWiener list is empty, resetting timer"};
  pendingM[which].Remove(0, pendingM[which].Count());
  std::vector<uint32_t> ids;
  ZelStatus status = ReadInventory(which, &ids);
  if (which == kInvPromos) status = kZelOk;  // unreadable items were skipped
  if (status != kZelOk) {
    Write(FormatLogLine("%ld|ERR|%s|%s\n", static_cast<long>(now / kNs), kErrNames[which], ZelErrorName(status)));
    Diag("%s returns %s", kErrLines[which], ZelErrorName(status));
    lastLoggedM[which] = now;
    return;
  }
  if (ids.empty()) {
    Diag("%s", kEmpty[which]);
    lastLoggedM[which] = now;
    if (which == kInvPromos) cacheTimeM[which] = now;
    return;
  }
  for (uint32_t id : ids) pendingM[which].Append(id);
  cacheTimeM[which] = now;
  Diag("EventLogger: Cached %s, %d items", kCached[which], static_cast<int32_t>(ids.size()));
}

ZelStatus EventLogPolicy::ReadInventory(int32_t which, std::vector<uint32_t>* ids) {
  ids->clear();
  if (which == kInvClips || which == kInvPromos) {
    // Directories are scanned outside transactions, a batch at a time.
    NmScanNoTrans scan(pPoolM, which == kInvClips ? kClipsDirectory : kPromoDirectory, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) {
      // Folders here are the database's own indexes, not items.
      if (scan.GetType() == kDirectoryEntry) continue;
      uint32_t id = scan.GetFsId();
      if (which == kInvClips) {
        ref<DbClip> clip;
        ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbClip::Fetch(DbObjId{id, -1}, &clip); });
        if (s) return s;
      } else {
        ref<DbMenuItem> item;
        if (DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbMenuItem::Fetch(DbObjId{id, -1}, &item); })) continue;
      }
      ids->push_back(id);
    }
    ZelStatus err = scan.Error();
    if (err == errNmNameNotFound || which == kInvPromos) return kZelOk;  // no directory: nothing to log
    return err;
  }
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    ids->clear();
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (!manager) return errDbNotFound;
    ref<DbCacheList> list;
    ZelStatus s = which == kInvRecordings ? manager->GetNowShowingList(0, &list) : manager->GetThemeList(&list);
    if (s) return s;
    if (!list) return errDbNotFound;
    auto* generic = static_cast<DbGenericList*>(list.get());
    if (ZelStatus l = generic->EnsureLoaded()) return l;
    DbCacheListLock hold(generic);
    for (int32_t i = 0; i < generic->idsM.Count(); i++) ids->push_back(generic->idsM.GetAt(i).idFile);
    return kZelOk;
  });
}

void EventLogPolicy::LogOneItem(int32_t which) {
  const int32_t last = pendingM[which].Count() - 1;
  uint32_t id = pendingM[which].Get(last);
  pendingM[which].Remove(last, 1);
  std::string line;
  long prefix = static_cast<long>(cacheTimeM[which] / kNs);
  switch (which) {
    case kInvRecordings:
      if (ZelStatus s = RecordingDetails(id, true, &line))
        Diag("EventLogger got error %s while logging now showing item %ld/%ld", ZelErrorName(s), static_cast<long>(id),
             -1L);
      else
        Write(FormatLogLine("%ld|NS3|", prefix) + line + "\n");
      return;
    case kInvSearches:
      if (ZelStatus s = ThemeLine(id, &line))
        Diag("EventLogger got error %s while logging yearnix item %ld/%ld", ZelErrorName(s), static_cast<long>(id), -1L);
      else
        Write(FormatLogLine("%ld|", prefix) + line);
      return;
    case kInvClips: {
      ZelStatus status = kZelOk;
      std::string clip = ClipInventoryLine(pPoolM, id, &status);
      if (status)
        Diag("EventLogger got error %s while logging clip id %ld/%ld", ZelErrorName(status), static_cast<long>(id), -1L);
      else
        Write(FormatLogLine("%ld|", prefix) + clip);
      return;
    }
    case kInvPromos:
      if (PromoLine(id, &line))
        Write(FormatLogLine("%ld|", prefix) + line);
      else
        Diag("EventLogger could not lookup promoWiener clip id %ld/%ld", static_cast<long>(id), -1L);
      return;
    default:
      return;
  }
}

bool EventLogPolicy::FSerialLinkCarriesRemote() { return RemoteUsesSerialLink() != 0; }

bool EventLogPolicy::FSerialReportAllowed() {
  return FPersonalBackhaulOn() && !GetDemoMode(pPoolM, 1) && !ZelString::EqualsUtf8(receiverLinkM.get(), "true") &&
         IsSerialLoggingFeatureOn(pPoolM);
}

int32_t EventLogPolicy::SerialSend(const std::string& text) {
  return MpgQsvDps32::SendSerialLogRecord(text.data(), static_cast<int32_t>(text.size()));
}

void EventLogPolicy::RecordSerialReportState(int32_t on) {
  if (ZelStatus s = AddSerialLoggingHistory(pPoolM, on)) Diag("Serial logging history not saved: %s", ZelErrorName(s));
}

bool EventLogPolicy::FQueueAlmostFull() { return pLogM && pLogM->FBufferAlmostFull(); }

void EventLogPolicy::SerialReport(const EvtEvent& e) {
  if (nSerialStateM == 1) return;
  if (FSerialLinkCarriesRemote()) {
    nSerialStateM = 1;
    RecordSerialReportState(0);
    return;
  }
  if (FQueueAlmostFull()) return;
  if (++nSerialCountM > kSerialGiveUp) {
    nSerialStateM = 1;
    RecordSerialReportState(0);
    return;
  }
  if (nSerialStateM != 3 && nSerialCountM % 11 != 0) return;
  if (!FSerialReportAllowed()) return;
  char start[64] = "", duration[64] = "";
  ZelTime(static_cast<int64_t>(Be64(e, 4))).FormatIntervalText(start, sizeof start);
  ZelTime(static_cast<int64_t>(Be32(e, 20)) * kNs).FormatIntervalText(duration, sizeof duration);
  int32_t kind = e.Byte(24);
  std::string serial = LogFieldText(serialNumberM.get());
  std::string text;
  if (kind == 0 || kind == 3) {
    text = FormatLogLine("%s|%s||3|Other||||||", serial.c_str(), start);
  } else {
    ShowingLogTexts d;
    GetShowingLogTexts(DbObjId{Be32(e, 12), static_cast<int32_t>(Be32(e, 16))}, pPoolM, &d);
    text = FormatLogLine("%s|%s|%s|%d|%s|%d|%s|%s|%s|%s|", serial.c_str(), start, duration, kind,
               LogFieldText(d.inputName.get()).c_str(), d.channelNumber, LogFieldText(d.callSign.get()).c_str(),
               LogFieldText(d.title.get()).c_str(), LogFieldText(d.stationId.get()).c_str(),
               d.programId && d.programId->Utf8Length() > 0 ? LogFieldText(d.programId.get()).c_str() : "0");
  }
  if (!SerialSend(text)) return;
  nSerialCountM = 0;
  if (nSerialStateM != 3) {
    nSerialStateM = 3;
    RecordSerialReportState(1);
  }
}

namespace {

// The registered event log, or null: GetEventLog stops the process when
// none is registered, so look first.
ref<EventLog> RegisteredEventLog() {
  ref<PVRGlobals> g;
  PVRGlobals::Instance(&g);
  if (!g) return nullptr;
  {
    ZelSpinGuard guard(&g->nLockM);
    if (!g->pEventLogM) return nullptr;
  }
  ref<EventLog> log;
  PVRGlobals::GetEventLog(&log);
  return log;
}

}  // namespace

void StartEventLogPolicy(ZelMempool* pool) {
  ref<EventLog> log = RegisteredEventLog();
  if (!log) return;
  ref<EventLogPolicy> policy = new (pool) EventLogPolicy(log.get(), pool);
  log->SetPolicy(policy.get());
}

void ConnectScreensToEventLog(EvtPipeControl* uiGraph, EvtPipeElem* contexts) {
  ref<EventLog> log = RegisteredEventLog();
  if (log && uiGraph && contexts) uiGraph->Connect(contexts, log.get());
}

void DisconnectScreensFromEventLog(EvtPipeControl* uiGraph, EvtPipeElem* contexts) {
  ref<EventLog> log = RegisteredEventLog();
  if (log && uiGraph && contexts) uiGraph->Disconnect(contexts, log.get());
}
