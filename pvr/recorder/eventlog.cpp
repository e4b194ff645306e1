// The usage event log's files and its divert/revert exchange.
#include "pvr/recorder/eventlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// The suffix goes on the end of the full name, as in keluLog.pub.N, so the diverted files lie
// beside the originals and a rename can move them back.
std::string LogPath(const char* name, const char* suffix) { return KeluPath(name) + suffix; }

// "a" or "w" on a file of our own: no link is followed, mode 0600.
FILE* OpenLog(const std::string& path, const char* mode) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  // fdopen takes over the descriptor only when it succeeds; after a failure it has to be closed
  // here.
  if (!f) close(fd);
  return f;
}

}  // namespace

void EventLog::Create(ZelMempool* pool, EvtPipeControl* control, ref<EventLog>* out) {
  *out = new (pool) EventLog(control);
  (*out)->StartSecondaryThread("EventLog event handler", 0);
  PVRGlobals::SetEventLog(*out);
}

EventLog::EventLog(EvtPipeControl* control)
    : EvtBufferedPipeElem(control, "EventLog", kEventLogRing), pPublicM(nullptr), pPrivateM(nullptr) {
  SetTickInterval(1000);
  Subscribe(EVT_FLUSH);
  Subscribe(EVT_TICK);
  Subscribe(kEvtDataLog);
  loggerM = new (Pool()) ZelLogger();
  loggerM->nLogIdM = 0;
  loggerM->nDefaultLevelM = priinfo;
  loggerM->pNameM = new (Pool()) ZelString("EventLogger");
  loggerM->LogAtDefault("EventLogger startup complete");
}

EventLog::~EventLog() {
  CloseLogs();
  policyM = nullptr;
  loggerM = nullptr;
}

// The flush is sent before the base class stops the thread, which gives the handler the chance to
// close both files.
void EventLog::StopSecondaryThread() {
  if (Control()) Control()->SendTo(this, EvtEvent::Make(EVT_FLUSH));
  EvtPipeElem::StopSecondaryThread();
}

int32_t EventLog::AnswerBuffered(EvtEvent event) { return event.Type() == kEvtDataLog ? QEVENT : CONSUMED; }

// Integer division decides the edge: 151 of 200 entries give 75 and are not yet enough, 152 give
// 76.
int32_t EventLog::FBufferAlmostFull() const { return Buffered() * 100 / kEventLogRing > 75; }

void EventLog::SetPolicy(EventLogPolicyBase* policy) { policyM = policy; }

// Opens both files or neither: when the private one fails, CloseLogs takes the public one back, so
// the policy never sees a half-open pair.
bool EventLog::OpenLogs(const char* suffix, const char* mode) {
  pPublicM = OpenLog(LogPath(kEventLogPublic, suffix), mode);
  pPrivateM = pPublicM ? OpenLog(LogPath(kEventLogPrivate, suffix), mode) : nullptr;
  if (pPrivateM) return true;
  CloseLogs();
  return false;
}

void EventLog::CloseLogs() {
  if (pPublicM) fclose(pPublicM);
  if (pPrivateM) fclose(pPrivateM);
  pPublicM = pPrivateM = nullptr;
}

// The first entry that finds the files closed opens them in append mode, and the header is written
// before that entry is handled. After a flush the next entry therefore opens them again.
int32_t EventLog::HandleBuffered(const EvtBufferedEntry& entry) {
  if (!pPublicM || !pPrivateM) {
    if (!OpenLogs("", "a")) return DONE;
    if (policyM) policyM->WriteHeader(entry);
  }
  switch (entry.event.Type()) {
    case EVT_FLUSH:
      CloseLogs();
      return DONE;
    case kEvtDataLog:
      DataLogControl(entry);
      return CONSUMED;
    default:
      if (policyM) policyM->HandleEvent(entry);
      return CONSUMED;
  }
}

void EventLog::DataLogControl(const EvtBufferedEntry& entry) {
  switch (entry.event.SubCode()) {
    case kDataLogDivert: {
      loggerM->LogAtDefault("EventLogger: received DIVERT message");
      // The policy hears of the divert while the old files are still open. They are closed before
      // kDataLogDiverted is broadcast, so a receiver finds them complete, and later entries go to
      // fresh ".N" files.
      if (policyM) policyM->Divert();
      CloseLogs();
      if (Control()) Control()->Broadcast(EvtEvent::Make(kEvtDataLog, kDataLogDiverted));
      if (!OpenLogs(".N", "w")) {
        loggerM->LogAtDefault("EventLogger: Got errno %d during fopen #1", errno);
        return;
      }
      if (policyM) policyM->WriteHeader(entry);
      return;
    }
    case kDataLogRevert: {
      loggerM->LogAtDefault("EventLogger: received REVERT message");
      if (policyM) policyM->Revert();
      CloseLogs();
      // rename puts the ".N" file in place of the old one. A failure is logged and logging goes on
      // under the plain name; append mode keeps what was written during the divert.
      if (rename(LogPath(kEventLogPublic, ".N").c_str(), LogPath(kEventLogPublic, "").c_str()) != 0 ||
          rename(LogPath(kEventLogPrivate, ".N").c_str(), LogPath(kEventLogPrivate, "").c_str()) != 0)
        loggerM->LogAtDefault("EventLogger: Got errno %d during rename", errno);
      if (!OpenLogs("", "a")) {
        loggerM->LogAtDefault("EventLogger: Got errno %d during fopen #2", errno);
        return;
      }
      loggerM->LogAtDefault("Calling ForcePeriodicLog in DATA_LOG_REVERT");
      if (policyM) policyM->ForcePeriodicLog(1);
      return;
    }
    // The element subscribes to the event type it broadcasts, so kDataLogDiverted can come back
    // here; it is ignored.
    default:
      return;
  }
}

void StopEventLog() {
  ref<PVRGlobals> g;
  PVRGlobals::Instance(&g);
  if (!g) return;
  ref<EventLog> log;
  {
    // GetEventLog stops the process when none is registered: look first.
    ZelSpinGuard guard(&g->nLockM);
    if (!g->pEventLogM) return;
  }
  // The local reference keeps the log alive until its thread has stopped and the registration is
  // cleared.
  PVRGlobals::GetEventLog(&log);
  log->StopSecondaryThread();
  PVRGlobals::SetEventLog(nullptr);
}
