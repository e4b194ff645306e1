// The daemon's broadcast post-processing run: a capture ended (event 76),
// its recording and every saved broadcast directory go through one pass of
// the broadcast data client, announced by event 77.
#include <cstring>

#include "broadcast/avalanchemanager.h"
#include "broadcast/avalanchestatus.h"
#include "comm/phonehome.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbrbutil.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "runtime/zeltime.h"

namespace {

// The sources by file type, with AddRecording's mode and flag.
struct Source {
  int32_t fileType;
  const char* name;
  int32_t mode, flag;
};
constexpr Source kSources[] = {{0, "plany", 1, 0}, {1, "radizure", 0, 1}, {5, "radizure", 2, 1}};

const char* SubCodeLine(int32_t subCode) {
  switch (subCode) {
    case 0: return "Recording complete!";
    case 1: return "Recording truncated, but usable";
    case 3: return "Recording aborted, but usable";
    default: return nullptr;
  }
}

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// Every saved directory but the event's own recording's, marked for another pass.
void TakeSavedDirectories(CommLogger* logger, AvalancheManager* manager, const DbObjId& recording, ZelMempool* pool) {
  ZelCoreArray saved(pool, kOwnerAvalCore);
  ZelStatus status = LoadDirectoriesFromDisk(&saved, pool);
  if (status != 0) {
    logger->Info("GetAllDiskBased... err=%x", static_cast<unsigned>(status));
    return;
  }
  int32_t own = -1;
  for (int32_t i = 0; i < saved.Count(); ++i) {
    ref<ZelCore> core = saved.Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    if (recording.idFile != 0 && dir->recording.idFile == recording.idFile &&
        dir->recording.idSubobject == recording.idSubobject) {
      own = i;
      continue;
    }
    dir->fProcessed = 0;
    dir->fPending = 1;
  }
  if (own >= 0) saved.Remove(own, 1);
  status = manager->AddDirectories(&saved);
  if (status != 0) logger->Info("mgr->AddDirectories err=%x", static_cast<unsigned>(status));
}

}  // namespace

void PhoneHome::SendAvalancheEvent(int32_t status, const char* text) {
  EvtEvent event = EvtEvent::Make(77, static_cast<uint16_t>(status));
  if (text && strlen(text) >= 18) loggerM->Info("Message too long in PhoneHome::SendAvalancheEvent: %s", text);
  for (int32_t i = 0; i < 17 && text && text[i]; ++i) event.SetByte(4 + i, static_cast<uint8_t>(text[i]));
  Control()->Send(this, event);
}

void PhoneHome::SetAvalResult(int32_t ok, ZelStatus error, const char* source) {
  IgnoreStatus(SetAvalancheResult(ok, error, Now(), Pool(), source), "SetAvalResult");
  SendAvalancheEvent(ok ? kAvalStatusSucceeded : kAvalStatusFailed, "");
}

void PhoneHome::RepairAvalancheStatus() {
  int32_t value = 0;
  ZelStatus got = GetAvalancheStatus(Pool(), &value);
  loggerM->Info("PhoneHome: statusValue = <%lx>, getResult = <%lx>",
                static_cast<unsigned long>(static_cast<uint32_t>(value)),
                static_cast<unsigned long>(static_cast<uint32_t>(got)));
  if (got == 0 && (value == kAvalStatusSucceeded || value == kAvalStatusFailed)) return;
  loggerM->Info("/State/Avalanche LastStatus was <%ld> and getResult was <%lx>, changing to unknown",
                static_cast<long>(value), static_cast<unsigned long>(static_cast<uint32_t>(got)));
  if (ZelStatus s = SetAvalancheStatus(kAvalStatusUnset, Pool()))
    loggerM->Info("State change failed, error was 0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(s)));
}

int32_t PhoneHome::HandleRecordingStatus(EvtEvent event) {
  int32_t subCode = event.SubCode();
  int32_t fileType = static_cast<int32_t>(event.Word(1));
  DbObjId recording = {event.Word(2), static_cast<int32_t>(event.Word(3))};
  loggerM->Info("Got a RECORDING STATUS message!");
  loggerM->Info("rse.fileType == %d<%x>", fileType, static_cast<unsigned>(fileType));
  loggerM->Info("rse.idRecording == %lu/%lu", static_cast<unsigned long>(recording.idFile),
                static_cast<unsigned long>(static_cast<uint32_t>(recording.idSubobject)));
  const Source* source = nullptr;
  for (const Source& s : kSources)
    if (s.fileType == fileType) source = &s;
  if (!source) {
    loggerM->Info("DOH rse.fileType is not a PLANY_CAPTURE");
    return CONSUMED;
  }
  CheckCommPool();
  const char* line = SubCodeLine(subCode);
  if (line) loggerM->Info("%s", line);
  int32_t invalid = line == nullptr, conflict = callActive != 0;
  int32_t bits = GetSetupCompleteBits(0);
  loggerM->Info("eventInvalid = %s, callConflict = %s, completed = %x", invalid ? "TRUE" : "FALSE",
                conflict ? "TRUE" : "FALSE", static_cast<unsigned>(bits));
  if (!invalid && !conflict && (bits & 4)) {
    callActive = 1;
    loggerM->Info("ABOUT TO FIRE OFF POST PROCESSING");
    loggerM->Info("using recording <%lu>", static_cast<unsigned long>(recording.idFile));
    loggerM->Info("Setting LastDownloadTime");
    if (ZelStatus s = SetLastAttemptedDownloadTime(Now(), Pool()))
      loggerM->Info("AM: ignoring err=x%x", static_cast<unsigned>(s));
    loggerM->Info("Set state to InProgress");
    IgnoreStatus(SetAvalancheStatus(kAvalStatusInProgress, Pool()), "InProgress");
    SendAvalancheEvent(kAvalStatusInProgress, "");
    loggerM->Info("Creating Avalanche Manager");
    ref<AvalancheManager> manager = new (pCommPoolM) AvalancheManager(pCommPoolM, source->name, this);
    loggerM->Info("Setting recording to %lu", static_cast<unsigned long>(recording.idFile));
    ZelStatus added = manager->AddRecording(recording, source->mode, source->flag);
    int32_t ok = 0;
    ZelStatus error = added;
    if (added == 0) {
      TakeSavedDirectories(loggerM, manager, recording, pCommPoolM);
      loggerM->Info("Starting post processing");
      ok = manager->ProcessDirectories(&error);
      loggerM->Info("mgr->Start err=<%lx> (%s)", static_cast<unsigned long>(static_cast<uint32_t>(error)),
                    ok ? "true" : "false");
    } else {
      loggerM->Info("AddRecording err=<%lx>", static_cast<unsigned long>(static_cast<uint32_t>(added)));
    }
    loggerM->Info("POST PROCESSING RETURNED <%lx>", static_cast<unsigned long>(static_cast<uint32_t>(error)));
    SetAvalResult(ok, error, source->name);
    if (manager->RefCount() > 1)
      loggerM->Info("WARNING! MGR <%p> HAS REFCOUNT %d > 1!!!!\n", static_cast<void*>(manager.get()),
                    manager->RefCount());
    manager = nullptr;
    if (ZelStatus s = DbRbUtil::CleanUpRb(pCommPoolM))
      loggerM->Error("DbRbUtil::CleanUpRb(avalanche mempool) failed, %s.  Unhandled.", ZelErrorName(s));
    NukeOrphanedRecordings(pCommPoolM);
  } else {
    if (invalid)
      loggerM->Info("DOH! Event subtype was something else: %d<%x>", subCode, static_cast<unsigned>(subCode));
    else
      loggerM->Info("DOH! Didn't start post processing, call conflict");
    SetAvalResult(0, 0xffff, source->name);
  }
  pCommPoolM->PrintHighWater();
  CheckCommPool();
  if (!conflict) callActive = 0;
  return CONSUMED;
}
