// The card manager: the card device, its reading thread and the sends.
#include "satellite/card/cammanager.h"

#include <sys/stat.h>

#include <cstdio>

#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbtimezone.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelwaitcap.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/camnvram.h"

namespace {
constexpr int32_t kOwner = kOwnerApg;
constexpr uint16_t kEvtShutdown = 2;
// Handed to the thread's process through the fork, as the pipe elements do.
CamManager* gStartingManager = nullptr;
}  // namespace

CamManager::CamManager(EvtPipeControl* graph, Cam* cam, EvtPipeElem* services)
    : EvtPipeElem(graph, "CamManager"), pCamM(nullptr), pServicesM(services) {
  Subscribe(kEvtShutdown);
  OpenDriver();
  if (!nDeviceOpenM) return;
  pCamM = cam;
  ref<ZelThread> thread = new (Pool()) ZelThread(&CamManager::begin, "CamManager");
  nStopM = 0;
  gStartingManager = this;
  ZelStatus s = thread->Start(0);
  gStartingManager = nullptr;
  if (s != kZelOk) {
    printf("ERROR - couldn't start CAM thread.\n");
    ZelLog(0, 3, "CamManager", "CamManager: Could not start CAM thread! err: %d", s);
    return;
  }
  pMainThreadM = thread;
}

CamManager::~CamManager() { Stop(); }

void CamManager::OpenDriver() {
  struct stat st;
  if (stat(KeluPath("/dev/cam").c_str(), &st) != 0) {
    printf("ERROR: CamManager: No /dev/cam to write to.\n");
    fflush(stdout);
    return;
  }
  int32_t s = driverM.OpenIndex(0);
  if (s != 0) {
    printf("ERROR - couldn't open cam driver.\n");
    fflush(stdout);
    ZelLog(0, 3, "CamManager", "CamManager: Could not open Cam Driver! err: %d", s);
    return;
  }
  nDeviceOpenM = 1;
}

void CamManager::Start() { driverM.Control(0); }

void CamManager::Stop() {
  pCamM = nullptr;
  pServicesM = nullptr;
  if (pMainThreadM) {
    nStopM = 1;
    printf("Waiting for CamManager thread to finish...\n");
    fflush(stdout);
    pMainThreadM->Join();
    printf("    CamManager thread  finished\n");
    pMainThreadM = nullptr;
  }
  if (nDeviceOpenM) {
    printf("driver close\n");
    if (driverM.Close() != 0) ZelLog(0, 3, "CamManager", "CamManager: Unable to close CAM Driver");
    nDeviceOpenM = 0;
  }
  fflush(stdout);
}

void CamManager::Send(const uint8_t* message) {
  if (!nDeviceOpenM) {
    printf("CamManager: No device to send message to - discarding\n");
    fflush(stdout);
    return;
  }
  driverM.Write(message);
}

int32_t CamManager::SetAndWait(const uint8_t* request, uint8_t* response, const timeval* timeout) {
  if (!nDeviceOpenM) {
    printf("CamManager: No device to send message to - discarding\n");
    fflush(stdout);
    return 0;
  }
  if (!request || !response) return 0;
  const int32_t ms = ZelWaitCap(kCamExchangeWaitSetting, kCamExchangeWaitMs);
  timeval wait = {ms / 1000, (ms % 1000) * 1000};
  int32_t s = driverM.Transact(request, response, timeout ? timeout : &wait);
  if (s != 0) {
    printf("***** CamManager::SetAndWait TStatus err: 0x%x (%d)\n", s, s);
    fflush(stdout);
    return 0;
  }
  return 1;
}

void CamManager::PostEvent(const EvtEvent& event) {
  uint16_t command = static_cast<uint16_t>(event.Word(1) >> 16);
  if ((command >= 0x0900 && command <= 0x09FF) || command == kCamServiceMessage) {
    if (pServicesM && Control()) Control()->SendTo(pServicesM, event);
    return;
  }
  EvtPipeElem::Send(event);
}

int32_t CamManager::Classify(EvtEvent event) {
  if (event.Type() != kEvtShutdown) return NOINTEREST;
  printf("Caught Event SHUTDOWN\n");
  fflush(stdout);
  ZelLog(0, 6, "CamManager", "CamManager: Received ShutDown Event");
  nStopM = 1;
  return CONSUMED;
}

ZelStatus CamManager::begin(int32_t) {
  ZelSetRealtimePriority(0);
  ZelThread::Current()->SetUserFlag(0);
  ref<CamManager> self(gStartingManager);
  self->MainLoop();
  self = nullptr;
  printf("CamManager::begin is done\n");
  fflush(stdout);
  return 0;
}

static timeval gCamReadTimeout = {20, 0};

void CamManagerSetReadTimeout(const timeval& timeout) { gCamReadTimeout = timeout; }

void CamManager::MainLoop() {
  uint8_t* buffer = static_cast<uint8_t*>(Pool()->Alloc(kCamReceiveBufferBytes, kOwner));
  ZelLog(0, 6, "CamManager", "CamManager : Main loop pid: %d", ZelThread::CurrentPid());
  timeval timeout = gCamReadTimeout;
  // The stop flag is cleared before the thread starts, not here: a Stop that
  // comes before this process runs would otherwise be lost.
  while (!nStopM) {
    if (driverM.Read(buffer, &timeout) != 0) continue;
    Cam* cam = pCamM;
    if (cam && !HandleLocalMessage(buffer)) cam->HandleIncomingMessage(buffer);
  }
  Pool()->Free(buffer);
  ZelLog(0, 6, "CamManager", "CamManager : Main loop Done");
}

bool CamManager::HandleLocalMessage(const uint8_t* buffer) {
  uint16_t word = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
  switch (word) {
    case kCamWriteFile:
      CamNvRamSave(Pool(), buffer);
      return true;
    case kCamReadFile: {
      ref<ReadFileResponse> response;
      CamNvRamRead(Pool(), buffer, &response);
      Send(response->GetBuffer());
      return true;
    }
    case kCamSetCamConfig: {
      ZelStatus s = AutoDetectTimeZone(buffer);
      if (s != kZelOk) ZelLog(0, 3, "CamManager", "Failed to set timezone offset (%s)", ZelErrorName(s));
      return false;
    }
    default: return false;
  }
}

ZelStatus CamManager::AutoDetectTimeZone(const uint8_t* buffer) {
  if (!buffer || !pCamM) return 0xFFFF;
  uint8_t zone = buffer[12];
  if (zone == pCamM->GetTimeZoneByte()) return kZelOk;
  pCamM->SetTimeZoneByte(zone);
  int32_t autoDetect = GetAutoDetect(Pool());
  printf("Auto Timezone = %d\n", autoDetect & 1);
  printf("Auto Daylight = %d\n", (autoDetect >> 1) & 1);
  if (autoDetect & 1) {
    printf("AutoDetect enabled for timezone\n");
    SetTimeZone(Pool(), DbCardTimeZoneToSetting(zone & 0x7F));
  }
  if (autoDetect & 2) {
    printf("AutoDetect enabled for daylight savings\n");
    SetDaylightSavingsPolicy(Pool(), (zone >> 7) & 1);
  }
  fflush(stdout);
  return kZelOk;
}
