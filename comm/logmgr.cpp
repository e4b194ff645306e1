/*
 * Packs the debug logs into one gzip archive, and takes the private logs through a cycle of
 * divert, process and restore. WriteLogs does the first part and stops adding logs after the first
 * one that matches the trouble pattern. RecoverPrivateLogs asks over the event graph for the
 * private log to be diverted, waits on the transmitter's semaphore for the answer, then appends
 * daily, parental and demographic records and has the logs zipped and encrypted.
 * RestorePrivateLogs comes afterwards, joining what was written in the meantime to the old log and
 * asking for the revert. WriteSection and CopyLines share the line buffer pLineM, so they must not
 * run at the same time on one object.
 */
#include "comm/logmgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/commregexp.h"
#include "db/cache/dbjob.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbvismorastate.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

constexpr uint16_t kEvtDataLog = 26;
// kDivert and kRevert are the requests sent from here; kDiverted is the answer HandleEvent looks
// for in the upper 16 bits of the event's first word.
constexpr uint16_t kDivert = 0, kRevert = 1, kDiverted = 2;

const char* const kDebugLogs[] = {"/var/log/Omessages", "/var/log/Okernel",     "/var/log/Otverr",
                                  "/var/log/Okdebug",   "/var/log/Otvdebuglog", "/var/log/Otvlog",
                                  "/var/log/Ovrclient", "/var/log/Ovrdebuglog", "/var/log/Ohttp"};

// Null without a reporter. The transmitter then has no control, and its Connect and RemoveEdges do
// nothing.
EvtPipeControl* ReporterGraph() {
  ref<ZelCore> core = CommGlobals::GetReporter();
  return core ? static_cast<CallStatusReporter*>(core.get())->Control() : nullptr;
}

// The environment can shorten a setting but not lengthen it: with a fallback of 30, "5" gives 5
// and "0" gives 0, while "45" and "-1" give 30.
int32_t Setting(const char* name, int32_t fallback) {
  const char* text = getenv(name);
  if (!text || !*text) return fallback;
  int32_t value = atoi(text);
  return value >= 0 && value < fallback ? value : fallback;
}

FILE* OpenBox(const char* path, const char* mode) { return fopen(KeluPath(path).c_str(), mode); }

bool BoxExists(const char* path) { return access(KeluPath(path).c_str(), F_OK) == 0; }

}  // namespace

LogMgr::EvtTransmitter::EvtTransmitter(EvtPipeControl* control) : EvtPipeElem(control, "VRClient") {
  pLogM = new (Pool()) CommLogger("comm", 1);
  pSemaM = new (Pool()) ZelSema(0);
}

LogMgr::EvtTransmitter::~EvtTransmitter() { RemoveEdges(); }

// Joins this element and the graph's master in both directions, one for the requests and one for
// the answer. Without a master fConnectedM stays false, so there is nothing to undo later.
void LogMgr::EvtTransmitter::Connect() {
  ref<EvtPipeElem> master = Control() ? Control()->Master() : nullptr;
  if (!master) return;
  Control()->Connect(master.get(), this);
  Control()->Connect(this, master.get());
  master->Subscribe(kEvtDataLog);
  Subscribe(kEvtDataLog);
  fConnectedM = true;
}

void LogMgr::EvtTransmitter::RemoveEdges() {
  if (!fConnectedM) return;
  // Cleared before the work, as this runs twice: LogMgr's destructor calls it, then the element's
  // own destructor does.
  fConnectedM = false;
  pLogM->Info("removing edges");
  ref<EvtPipeElem> master = Control() ? Control()->Master() : nullptr;
  Unsubscribe(kEvtDataLog);
  // With the master gone, the element's own subscription is all that is left to drop.
  if (!master) return;
  master->Unsubscribe(kEvtDataLog);
  Control()->Disconnect(master.get(), this);
  Control()->Disconnect(this, master.get());
}

int32_t LogMgr::EvtTransmitter::Classify(EvtEvent event) { return HandleEvent(event); }

// Each event is consumed, whether or not it is the awaited one. Raising the semaphore is what
// wakes WaitDiverted.
int32_t LogMgr::EvtTransmitter::HandleEvent(const EvtEvent& event) {
  if (event.Type() == kEvtDataLog && (event.Word(0) >> 16) == kDiverted) {
    pLogM->Info("Received the LOGMGR WAIT event");
    pSemaM->Up();
  }
  return CONSUMED;
}

void LogMgr::EvtTransmitter::ResetSema() {
  // Uses up answers left from an earlier divert, such as one that came after its wait had timed
  // out; the next wait would otherwise return at once.
  while (pSemaM->TryDown() > 0) {
  }
  ZelRtAssert(pSemaM->Count() >= 0, "setsema");
}

bool LogMgr::EvtTransmitter::WaitDiverted(int32_t seconds) {
  ZelTime limit;
  limit.FromSecondsNs(seconds, 0);
  // False means the time ran out; whatever else Wait returns counts as the answer having come.
  return pSemaM->Wait(&limit) != kZelWaitTimeout;
}

LogMgr::LogMgr(CommLogger* logger) : ZelCore(kOwnerCommMisc), loggerM(logger) {
  runnerM = new (Pool()) CmdProc(logger, 0, 1);
  pLineM = static_cast<char*>(Pool()->Alloc(kBufferSize, kOwnerCommMisc));
  transmitterM = new (Pool()) EvtTransmitter(ReporterGraph());
  transmitterM->Connect();
}

LogMgr::~LogMgr() {
  // The graph's edges hold the transmitter: they go first.
  transmitterM->RemoveEdges();
  transmitterM = nullptr;
  Pool()->Free(pLineM);
}

int32_t LogMgr::DivertWaitSeconds() { return Setting("COMM_DIVERT_WAIT_SECONDS", kDivertWaitSeconds); }

int32_t LogMgr::WritePacker(const char* text, size_t length, void* gz) {
  // An empty piece is a success: WriteSection passes strlen of the line, which is 0 for a line
  // that begins with a NUL byte.
  if (length == 0) return 1;
  if (gzwrite(static_cast<gzFile>(gz), text, static_cast<unsigned>(length)) != static_cast<int>(length)) {
    SetError("packer error");
    return 0;
  }
  return 1;
}

// Copies one log into the archive between a begin and an end line and sets *matched at the first
// line the pattern fits. The rest of the log is still packed after a match, only without further
// tests. Returns 0 with the error text set when reading or packing fails.
int32_t LogMgr::WriteSection(const char* path, void* gz, FILE* log, Tcl_RegExp_* pattern, const char* patternText,
                             Tcl_RegExp_* linesPattern, int32_t* matched) {
  static const char kBegin[] = "\n<---------------- Beginning of ", kEnd[] = "\n<---------------- End of ",
                    kClose[] = " ---------------->\n";
  if (!WritePacker(kBegin, sizeof kBegin - 1, gz) || !WritePacker(path, strlen(path), gz) ||
      !WritePacker(kClose, sizeof kClose - 1, gz))
    return 0;
  // The log is read a block at a time and cut into the pieces a line read
  // gives: through the newline, at most kBufferSize - 1 bytes. Testing each
  // line alone is slow; a block of whole lines where the pattern surely
  // matches nowhere skips the test of its lines.
  const size_t maxPiece = kBufferSize - 1;
  // The tail carried over from one round is shorter than maxPiece, so each read has more than
  // kReadBlock bytes of room.
  std::vector<char> block(kReadBlock + maxPiece);
  size_t have = 0;
  bool eof = false;
  // The end of the piece at p, or 0 while it is still incomplete.
  auto pieceEnd = [&](size_t p, bool* cut) -> size_t {
    size_t limit = std::min(have, p + maxPiece);
    const char* nl = static_cast<const char*>(memchr(block.data() + p, '\n', limit - p));
    if (nl) return static_cast<size_t>(nl - block.data()) + 1;
    // A full-length piece without a newline is cut here. Were maxPiece 4, "abcdef" plus newline
    // would become "abcd" and then "ef" with the newline.
    if (limit - p == maxPiece) {
      *cut = true;
      return limit;
    }
    // At the end of the log a last line without a newline is complete; before that, 0 asks for
    // more data.
    return eof && have > p ? have : 0;
  };
  for (;;) {
    if (!eof) {
      size_t n = fread(block.data() + have, 1, block.size() - have, log);
      have += n;
      // A short read from fread means either an error or the end of the log, and ferror tells them
      // apart.
      if (have < block.size()) {
        if (ferror(log)) {
          SetError(strerror(errno));
          return 0;
        }
        eof = true;
      }
    }
    // Reached with an empty log, which still gets its begin and end lines.
    if (have == 0) break;
    size_t end = 0;
    bool cut = false;
    // Moves end past the last complete piece and notes whether any piece was cut. What lies beyond
    // end waits for the next read.
    for (size_t e; end < have && (e = pieceEnd(end, &cut)) != 0;) end = e;
    bool test = pattern && !*matched;
    // The quick search may stand in for the line tests only if both see the same lines. A cut
    // piece ends where the block has no line end, and a NUL ends the string CommRegexpMatch is
    // given, so in both cases the lines are tested singly.
    if (test && linesPattern && !cut && !memchr(block.data(), '\0', end))
      test = CommRegexpSearch(linesPattern, block.data(), end);
    for (size_t p = 0; p < end;) {
      bool unused = false;
      // Cannot be 0 here: the bytes and the limits are the same as in the pass that found end.
      size_t e = pieceEnd(p, &unused);
      memcpy(pLineM, block.data() + p, e - p);
      pLineM[e - p] = '\0';
      p = e;
      if (pattern && !*matched) {
        // Tested before the expression, so that a log line quoting the filter's own text is packed
        // without counting as trouble.
        if (strstr(pLineM, patternText)) {
          loggerM->Info("skipping filter line itself!");
        } else if (test && CommRegexpMatch(pattern, pLineM)) {
          *matched = 1;
          ZelServiceLog("backhaul_match", "LINE=%s\n", pLineM);
        }
      }
      if (!WritePacker(pLineM, strlen(pLineM), gz)) return 0;
    }
    // Brings the incomplete last piece to the front, where the next read continues it.
    memmove(block.data(), block.data() + end, have - end);
    have -= end;
    if (eof && have == 0) break;
  }
  return WritePacker(kEnd, sizeof kEnd - 1, gz) && WritePacker(path, strlen(path), gz) &&
         WritePacker(kClose, sizeof kClose - 1, gz);
}

ZelStatus LogMgr::WriteLogs() {
  std::string patternText;
  // A forced backhaul leaves the pattern empty, so nothing is searched and every debug log that
  // exists is packed. Otherwise the configured filter is used, or kTroublePattern when it is
  // absent or empty.
  if (!FForceBackhaul()) {
    ref<ZelString> filter;
    patternText = GetPublicLogFilter(Pool(), &filter) && filter && filter->Utf8Length() > 0 ? filter->Utf8()
                                                                                              : kTroublePattern;
  }
  loggerM->Info("LogMgr: start writing to GzPacker(%s)", kArchive);
  // O_EXCL makes the open below fail if the name exists, so the previous archive has to go first.
  unlink(KeluPath(kArchive).c_str());
  int fd = open(KeluPath(kArchive).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  gzFile gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
  if (!gz) {
    // When gzdopen fails the descriptor is still ours to close; after a success gzclose closes it.
    if (fd >= 0) close(fd);
    loggerM->Error("LogMgr: filePacker(%s) error", kArchive);
    return 0xffff;
  }
  // A pattern that does not compile means no search.
  Tcl_RegExp_* pattern = patternText.empty() ? nullptr : CommCompileRegexp(patternText.c_str(), nullptr);
  Tcl_RegExp_* linesPattern = pattern ? CommCompileLinesRegexp(patternText.c_str()) : nullptr;
  ZelStatus status = 0;
  // The order of the list matters: a match ends the loop, so the logs after the matching one are
  // not packed.
  for (const char* path : kDebugLogs) {
    FILE* log = OpenBox(path, "r");
    if (!log) {
      // A log that does not exist is skipped; any other reason for a failed open ends the packing
      // with an error.
      if (errno == ENOENT) continue;
      SetError(strerror(errno));
      status = 0xffff;
      break;
    }
    int32_t matched = 0;
    if (!WriteSection(path, gz, log, pattern, patternText.c_str(), linesPattern, &matched)) status = 0xffff;
    fclose(log);
    if (matched) {
      loggerM->Info("Forcing backhaul due to match in %s, stopping search.", path);
      break;
    }
    if (status != 0) break;
  }
  // zlib writes its remaining data here, so a write error may show up only now. It must run
  // however the loop ended, as it also releases gz and the descriptor.
  if (gzclose(gz) != Z_OK) {
    loggerM->Error("LogMgr: gzPacker(%s) error", kArchive);
    status = 0xffff;
  }
  loggerM->Info("LogMgr: end writing to GzPacker(%s)", kArchive);
  return status;
}

ZelStatus LogMgr::RecoverPrivateLogs() {
  loggerM->Info("Starting Private Logs processing; send event to VX");
  // Must come before the send: done later, it could throw away the answer to this very request.
  transmitterM->ResetSema();
  // Nobody to carry the divert: there is no acknowledgement to wait for.
  if (transmitterM->Send(EvtEvent::Make(kEvtDataLog, kDivert))) {
    transmitterM->Logger()->Info("waiting for logs to divert...");
    // The result is not looked at: after a timeout, processing goes on just as after an answer.
    transmitterM->WaitDiverted(DivertWaitSeconds());
  }
  loggerM->Info("logs diverted.");
  CommGlobals::SetLogsDiverted(1);
  loggerM->Info("Do actual private logs processing");
  ProcessPrivateLogs();
  loggerM->Info("Done with actual private logs processing");
  return 0;
}

int32_t LogMgr::WriteDailyRecords(const char* path) {
  FILE* file = OpenBox(path, "a+");
  if (!file) {
    SetError(strerror(errno));
    return 0;
  }
  ZelTime now;
  // One time is taken for all the daily and series records, so they can be recognized as one
  // batch.
  now.SetNow();
  int32_t seconds = 0, ns = 0;
  now.ToSecondsNs(&seconds, &ns);
  fprintf(file, "%d|SORTS|%d\n", seconds, GetNowShowingSortOrder(Pool()));
  std::vector<uint32_t> ids;
  {
    // The ids are collected first and the scan is gone at the end of this block, so no scan is
    // open while the jobs below fetch the objects.
    NmScanNoTrans scan(Pool(), "/Recording/Active", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  }
  for (uint32_t fsid : ids) {
    std::string line;
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // An attempt may be repeated, so the text is built in memory and written after the job;
      // writing from inside could put a record in the log twice.
      line.clear();
      ref<DbRecording> recording;
      ZelStatus s = DbRecording::Fetch(DbObjId{fsid, -1}, &recording);
      if (s != 0) return s;
      int32_t selection = recording->GetSelectionType();
      // Returns success with an empty line, so a recording of another state or of selection type 6
      // or 7 leaves no trace in the log.
      if (recording->GetState() != 6 || selection == 6 || selection == 7) return 0;
      ref<DbShowing> showing;
      ref<DbProgram> program;
      ref<DbStation> station;
      if ((s = recording->GetShowingObject(&showing)) != 0 || !showing) return s ? s : errDbNotFound;
      if ((s = showing->GetProgramObject(&program)) != 0 || (s = showing->GetStationObject(&station)) != 0) return s;
      ref<ZelString> tmsId, callSign;
      if (program) program->GetTmsId(&tmsId);
      if (station) station->GetCallSign(&callSign);
      char text[512];
      snprintf(text, sizeof text, "%d|TD|%s|%d|%d|%d|%s\n", seconds,
               tmsId && tmsId->Utf8Length() > 0 ? tmsId->Utf8() : "-1", selection, showing->GetDate(),
               showing->GetTime(), callSign ? callSign->Utf8() : "");
      line = text;
      return 0;
    });
    // One recording that cannot be read costs its own record only; the method still returns 1.
    if (status != 0) loggerM->Error("Error getting daily info: %d", static_cast<int>(status));
    else fputs(line.c_str(), file);
  }
  ids.clear();
  {
    NmScanNoTrans scan(Pool(), kSeriesPasses, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  }
  for (uint32_t fsid : ids) {
    ZelStatus status = WriteSeriesRecords(file, fsid, seconds);
    if (status != 0) loggerM->Error("Failed to get info on Episodia %u: %d", fsid, static_cast<int>(status));
  }
  WriteParentalRecords(file);
  fclose(file);
  return 1;
}

// Writes one "SP" record for a pass. Type 1 needs a series and a station, type 2 a station; other
// passes give status 0 and no text. Both kinds end in the same five values, added after the
// branches.
ZelStatus LogMgr::WriteSeriesRecords(FILE* file, uint32_t fsid, int32_t seconds) {
  std::string line;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    line.clear();
    ref<DbEpisodia> pass;
    ZelStatus s = DbEpisodia::Fetch(DbObjId{fsid, -1}, &pass);
    if (s != 0) return s;
    ref<DbSeries> series;
    ref<DbStation> station;
    if (pass->HasSeries() && (s = pass->GetSeriesObject(&series)) != 0) return s;
    if (pass->HasStation() && (s = pass->GetStationObject(&station)) != 0) return s;
    int32_t type = pass->GetType();
    ref<ZelString> tmsId, callSign;
    if (series) series->GetTmsId(&tmsId);
    if (station) station->GetCallSign(&callSign);
    const char* call = callSign ? callSign->Utf8() : "";
    char text[512];
    if (type == 1 && series && station) {
      snprintf(text, sizeof text, "%d|SP|%d|%d|%s|%s|", seconds, type, pass->GetPriority(),
               tmsId && tmsId->Utf8Length() > 0 ? tmsId->Utf8() : "-1", call);
    } else if (type == 2 && station) {
      snprintf(text, sizeof text, "%d|SP|%d|%d|%d|%d|%s|", seconds, type, pass->GetPriority(),
               pass->GetStartTimeLocal(), pass->GetDuration(), call);
      line = text;
      // The days are run together without separators: 1, 3 and 5 become "135|".
      for (int32_t i = 0; i < pass->GetDayOfWeekLocalCount(); ++i) line += std::to_string(pass->GetDayOfWeekLocal(i));
      line += "|";
      // The prefix is already in line, ahead of the days; left in text it would be appended again
      // below.
      text[0] = '\0';
    } else {
      return 0;
    }
    line += text;
    snprintf(text, sizeof text, "%d|%d|%d|%d|%d\n", pass->GetKeepTime(), pass->GetMaxRecordings(),
             pass->GetStartTimePadding(), pass->GetEndTimePadding(), pass->GetShowStatus());
    line += text;
    return 0;
  });
  if (status == 0) fputs(line.c_str(), file);
  return status;
}

void LogMgr::WriteParentalRecords(FILE* file) {
  ZelTime now;
  now.SetNow();
  int32_t seconds = 0, ns = 0;
  now.ToSecondsNs(&seconds, &ns);
  // -1 is written for a lock state that is not set, which keeps it apart from a stored 0.
  int32_t lockState = -1;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbVismoraState> state;
    ZelStatus s = DbVismoraState::FetchByPath("/State/Vismora", &state);
    if (s == 0) lockState = state->HasLockState() ? state->GetLockState() : -1;
    return s;
  });
  if (status != 0) {
    loggerM->Error("Failed to get VismoraState: %d", static_cast<int>(status));
    // Without the state object no parental record is written at all, not even for the blocked
    // stations.
    return;
  }
  std::vector<uint32_t> ids;
  {
    NmScanNoTrans scan(Pool(), "/User", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  }
  for (uint32_t fsid : ids) {
    std::string lines;
    status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      lines.clear();
      ref<DbUser> user;
      ZelStatus s = DbUser::Fetch(DbObjId{fsid, -1}, &user);
      if (s != 0) return s;
      ref<ZelString> login;
      user->GetLogin(&login);
      // Only the user whose login is "LOCK" carries these settings; for the others the text stays
      // empty and nothing is written.
      if (!login || strcmp(login->Utf8(), "LOCK") != 0) return 0;
      char text[512];
      snprintf(text, sizeof text, "%d|PC|%d|%d|%d|%d|%d|%d\n", seconds, lockState,
               user->HasBlockSwikch() ? user->GetBlockSwitch() : -1, user->GetTVRating(), user->GetMPAARating(), 0,
               user->GetSpendingLimit());
      lines = text;
      for (int32_t i = 0; i < user->GetBlockedStationCount(); ++i) {
        ref<DbStation> station;
        ZelStatus e = user->GetBlockedStationObject(i, &station);
        if (e != 0 || !station) {
          loggerM->Error("Failed on blocked station info: %d", static_cast<int>(e != 0 ? e : errDbNotFound));
          // Leaves out this one station and keeps the "PC" record and the other stations' lines.
          continue;
        }
        ref<ZelString> tmsId, callSign;
        station->GetTmsId(&tmsId);
        station->GetCallSign(&callSign);
        snprintf(text, sizeof text, "%d|PCLOCKED|%s|%s\n", seconds,
                 tmsId && tmsId->Utf8Length() > 0 ? tmsId->Utf8() : "-1", callSign ? callSign->Utf8() : "");
        lines += text;
      }
      return 0;
    });
    if (status != 0) loggerM->Error("Failed to get user info for %u: %d", fsid, static_cast<int>(status));
    else fputs(lines.c_str(), file);
  }
}

int32_t LogMgr::WriteDemographics(const char* path) {
  FILE* file = OpenBox(path, "a+");
  if (!file) {
    SetError(strerror(errno));
    return 0;
  }
  ZelTime now;
  now.SetNow();
  int32_t seconds = 0, ns = 0, today = 0, daySeconds = 0;
  now.ToSecondsNs(&seconds, &ns);
  now.ToDaySeconds(&today, &daySeconds);
  int32_t cableType = 0;
  std::string signalTypes, headendIds;
  // The last fetch decides, as each source and headend is read in turn.
  ZelStatus last = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Both lists grow by appending, so a repeated attempt must start from empty ones.
    signalTypes.clear();
    headendIds.clear();
    ref<DbSetup> setup;
    ZelStatus s = DbSetup::FetchByPath("/Setup", &setup);
    if (s != 0) return s;
    cableType = setup->GetCableType();
    for (int32_t i = 0; i < setup->GetSourceCount(); ++i) {
      ref<DbSignalSource> source;
      if ((s = setup->GetSourceObject(i, &source)) != 0 || !source) continue;
      if (source->HasSignalType())
        signalTypes += (signalTypes.empty() ? "" : ",") + std::to_string(source->GetSignalType());
      if (!source->HasHeadend()) continue;
      ref<DbHeadend> headend;
      if ((s = source->GetHeadendObject(&headend)) != 0 || !headend) continue;
      ref<ZelString> id;
      headend->GetTmsHeadendId(&id);
      // A headend without an id still takes its place between commas: ids X, none and Y give
      // "X,,Y".
      headendIds += (headendIds.empty() ? "" : ",") + std::string(id ? id->Utf8() : "");
    }
    return s;
  });
  ref<ZelString> postal;
  if (!GetPostalCode(Pool(), &postal)) loggerM->Error("Error getting demographic info: No Postal Code");
  // These defaults are what the record shows when a value cannot be read; such a failure is logged
  // but does not hold the record back.
  int32_t tuners = 1, setupDate = 0;
  if (!GetTunerCount(&tuners)) loggerM->Error("Error getting demographic info: No Tuner Count");
  if (!GetSetupDate(&setupDate)) loggerM->Error("Error getting demographic info: No Setup Date");
  // Whole 90-day periods since setup: 200 days give 2, 89 give 0, and an unknown setup date gives
  // 0.
  int32_t periods = setupDate > 0 ? (today - setupDate) / 90 : 0;
  if (last == 0)
    fprintf(file, "%d|DEMOG3|%s|%d|%d|%d|%d|%d|%s|%s|%d|%d|%d\n", seconds, postal ? postal->Utf8() : "", cableType,
            GetDemoMode(Pool(), 1), GetRecordQuality(), FDisableAutoRec() ? 1 : 0, GetAdvancedTheme() ? 1 : 0,
            signalTypes.c_str(), headendIds.c_str(), GetNumDataGroupListsNoRetry(Pool()), periods, tuners);
  fclose(file);
  if (last != 0) {
    loggerM->Error("Error getting demographic info: %d", static_cast<int>(last));
    return 0;
  }
  return 1;
}

void LogMgr::ProcessPrivateLogs() {
  // The records have to be in the private log before it is zipped further down.
  WriteDailyRecords(kPrivateLog);
  WriteDemographics(kPrivateLog);
  runnerM->RemoveFile(kPublicLog, ".gz");
  runnerM->RemoveFile(kPublicLog, ".bz2");
  runnerM->WriteZip(kPublicLog);
  struct Private {
    const char* path;
    const char* keyName;
  } const privates[] = {{kThumbsLog, "BACKHAUL_THUMB"}, {kPrivateLog, "BACKHAUL_PRIVATE"}};
  for (const Private& p : privates) {
    // Results of an earlier run are removed in both packings, so what exists afterwards was made
    // from the present log.
    for (const char* tail : {".gz", ".bz2", ".gz.bfg", ".bz2.bfg"}) runnerM->RemoveFile(p.path, tail);
    // An empty log makes no .gz; EncryptFile then finds no input, logs that and returns 0.
    if (runnerM->FileSize(p.path, "") > 0) runnerM->WriteZip(p.path);
    std::string gz = std::string(p.path) + ".gz";
    EncryptFile(gz.c_str(), (gz + ".bfg").c_str(), p.keyName);
  }
}

// Encrypts input with a one-time key and puts that key, itself encrypted with the configured one,
// at the head of output. Returns 1 on success, and 0 with no output left behind otherwise.
int32_t LogMgr::EncryptFile(const char* input, const char* output, const char* keyName) {
  loggerM->Info("encryptFile: infile = %s outfile = %s keyname = %s", input, output, keyName);
  // Done before any check, so that an early return leaves no older output under this name; the
  // O_EXCL open further down needs the name free as well.
  unlink(KeluPath(output).c_str());
  struct stat st;
  if (stat(KeluPath(input).c_str(), &st) != 0 || st.st_size == 0) {
    loggerM->Error("encryptFile: file non-existent or zero size: %s", input);
    return 0;
  }
  ref<ZelString> key;
  if (!runnerM->Run("/tvbin/genkey", 1, &key, "128 1") || !key || key->Utf8Length() == 0) {
    loggerM->Error("encryptFile: could not generate a key");
    return 0;
  }
  // Both names are built from keyName: "BACKHAUL_THUMB" reads BACKHAUL_THUMB_KEY and
  // BACKHAUL_THUMB_LABEL. If either is unset or empty, nothing is encrypted.
  const char* wrapping = getenv((std::string(keyName) + "_KEY").c_str());
  const char* label = getenv((std::string(keyName) + "_LABEL").c_str());
  if (!wrapping || !*wrapping || !label || !*label) {
    loggerM->Error("EncryptLog: key was empty for %s", keyName);
    return 0;
  }
  // The one-time key reaches the tools only through a file of our own,
  // never on a command line.
  std::string keyFile = KeluPath("/var/tmp/onetimekey.XXXXXX");
  // mkstemp replaces the X characters in place, so keyFile holds the real path from here on.
  int fd = mkstemp(keyFile.data());
  bool written = fd >= 0 && fchmod(fd, 0600) == 0 && ZelWriteAll(fd, key->Utf8(), strlen(key->Utf8()));
  if (fd >= 0) close(fd);
  if (!written) {
    if (fd >= 0) unlink(keyFile.c_str());
    loggerM->Error("encryptFile: could not store the key");
    return 0;
  }
  std::string keyArg = CmdProc::Quote(("@" + keyFile).c_str());
  runnerM->SetLogCommand(0);
  ref<ZelString> wrapped;
  if (!runnerM->Run("/tvbin/crypto", 1, &wrapped, "-x -edm %s %s", keyArg.c_str(), CmdProc::Quote(wrapping).c_str()))
    loggerM->Error("EncryptLog: could not super-encrypt the key: %s", wrapped ? wrapped->Utf8() : "");
  int32_t result = 0;
  int out = open(KeluPath(output).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    loggerM->Error("Could not open outFile %s: %s", output, strerror(errno));
  } else {
    // Two text lines, the label and the encrypted one-time key, come ahead of the encrypted data.
    // They are written and the descriptor closed before RunToFile is given the same output.
    std::string header = std::string(label) + "\n" + (wrapped ? wrapped->Utf8() : "") + "\n";
    bool ok = ZelWriteAll(out, header.data(), header.size());
    close(out);
    ref<ZelString> reason;
    if (ok && runnerM->RunToFile("/tvbin/bf", 1, &reason, output, 1, "-e %s < %s", keyArg.c_str(),
                                 CmdProc::Quote(KeluPath(input).c_str()).c_str())) {
      runnerM->SetLogCommand(1);
      result = 1;
    } else {
      loggerM->Error("EncryptLog: encrypting of %s to %s failed!", input, output);
      loggerM->Error("Reason: %s", reason ? reason->Utf8() : "");
      // Removes an output that may hold the header alone or only part of the data.
      unlink(KeluPath(output).c_str());
    }
  }
  // Reached whether or not the encryption worked, so the one-time key does not stay on disk.
  unlink(keyFile.c_str());
  return result;
}

void LogMgr::Revert() { SendRevert(); }

// True when the request could be sent. RestorePrivateLogs waits for the move only in that case.
bool LogMgr::SendRevert() {
  loggerM->Info("Reverting private logs");
  return transmitterM->Send(EvtEvent::Make(kEvtDataLog, kRevert)) != 0;
}

// Copies from the source's present position to its end and leaves both streams open, which lets
// RestorePrivateLogs call it twice on one source. A null source counts as nothing to copy. Lines
// longer than the buffer go over in several pieces.
int32_t LogMgr::CopyLines(FILE* destination, FILE* source) {
  if (!source) return 1;
  while (fgets(pLineM, kBufferSize, source)) {
    size_t n = strlen(pLineM);
    if (fwrite(pLineM, 1, n, destination) != n) {
      SetError(ferror(destination) ? strerror(errno) : "Partial Write");
      return 0;
    }
  }
  if (ferror(source)) {
    SetError(strerror(errno));
    return 0;
  }
  return 1;
}

void LogMgr::RestorePrivateLogs() {
  loggerM->Info("Recover private logs");
  // Merging needs both logs; if either is absent the revert request alone is enough.
  if (!BoxExists(kDivertedLog) || !BoxExists(kPrivateLog)) {
    Revert();
    return;
  }
  loggerM->Info("Opening old private log files");
  FILE* diverted = OpenBox(kDivertedLog, "r");
  FILE* old = diverted ? OpenBox(kPrivateLog, "a") : nullptr;
  if (!diverted || !old) {
    loggerM->Error("Error opening %s private log for recovery: %s", diverted ? "old" : "diverted", strerror(errno));
    if (diverted) fclose(diverted);
    Revert();
    return;
  }
  // The diverted records are the newer ones, so appending them to the old log keeps the order of
  // time.
  if (!CopyLines(old, diverted)) loggerM->Error("Error restoring private log file: %s", GetErrorText());
  fclose(old);
  // The merged log takes the diverted one's name in one step, so the event
  // logger's revert always finds a file to move back.
  if (rename(KeluPath(kPrivateLog).c_str(), KeluPath(kDivertedLog).c_str()) != 0)
    loggerM->Error("Error renaming old private log file: %s", strerror(errno));
  // What the event logger wrote after the copy went to the file it still
  // held open, which this stream reads: once it has moved the merged log
  // back, those records follow it there.
  int32_t ticks = SendRevert() ? DivertWaitSeconds() * 60 : 0;
  while (ticks-- > 0 && BoxExists(kDivertedLog)) ZelSleepTicks(1);
  // If the diverted name is still there after the wait, the merged log has not been moved back and
  // is still found under it.
  FILE* merged = OpenBox(BoxExists(kDivertedLog) ? kDivertedLog : kPrivateLog, "a");
  if (merged) {
    // The first copy left the stream at its end, and fgets would give nothing more until that mark
    // is cleared. The position is kept, so only records written since then are copied.
    clearerr(diverted);
    if (!CopyLines(merged, diverted)) loggerM->Error("Error restoring private log file: %s", GetErrorText());
    fclose(merged);
  }
  fclose(diverted);
}
