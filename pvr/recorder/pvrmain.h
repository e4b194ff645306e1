#pragma once
// The recorder side of the television process: its start-up and shutdown
// order (StartMediaAndPvr, StartPvr, StopMediaAndPvr), the edges between
// the recorder-side elements and the switcher link, the recorder's bus
// services, and PvrMain, the small element that does the periodic chores
// and starts video and recording once guided setup is done.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "video/videomanager.h"

class TvBusHandlerZelImpl;
class ZelMempool;

// The parental re-lock idle limit (seconds) and the prioritizer's number.
constexpr uint32_t kRmRelockIdleLimit = 0x180013;
constexpr uint32_t kRmPrioritizerNumber = 0x180035;

class PvrMain : public EvtPipeElem {
 public:
  // REQUIRES: made by operator new (size, pool) in a shared pool.
  // Subscribes to 22, 2, 80, 73, 71, 23, 57, 50 and 20 (the state
  // requests it hands the recorder); reads the idle limit.
  explicit PvrMain(EvtPipeControl* control);

  // The secondary thread "PvrMain" and the 100 ms tick.
  ZelStatus StartThread();
  // Slot 6: event 2 to itself through the graph, then joins the thread.
  void StopSecondaryThread() override;
  void Shutdown() { StopSecondaryThread(); }
  // Queues every subscribed event; handles it on its thread.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // One tick: nothing before guided setup ends; the station every 30 s,
  // the parental re-lock every minute, and once the video start.
  void OnTick();
  // The tuners, recording and the user-activity time; once.
  void StartVideoAndRecording();
  // With a recorder: the section "recorder" with its actions and caches.
  void DumpState(class ZelDumper* dumper);

  // Fields in order, after the base.
  int32_t nTicksM;
  int32_t nRelockIdleLimitM;
  int32_t fStartedM;
};

// What later subsystems add to the recorder side: each step runs when its
// hook is set and skips with one log line while it is empty.
struct PvrStartHooks {
  // The scheduler's controller and the prioritizer: made, connected to the
  // master-control server, shut down. Their elements come back for edges.
  EvtPipeElem* (*createSchedulerController)(ZelMempool* pool, EvtPipeControl* ui) = nullptr;
  void (*stopSchedulerController)() = nullptr;
  EvtPipeElem* (*createPrioritizer)(ZelMempool* pool, EvtPipeControl* ui, int32_t number) = nullptr;
  void (*stopPrioritizer)() = nullptr;
  // The user broker and the message manager.
  void (*createUserBroker)(ZelMempool* pool) = nullptr;
  void (*createMessageManager)(ZelMempool* pool) = nullptr;
  // The satellite-guide state machine and its genre tables.
  void (*createApgStateMachine)(ZelMempool* pool, EvtPipeElem* pvrMain) = nullptr;
  void (*stopApgStateMachine)() = nullptr;
  int32_t (*apgBooting)() = nullptr;
  void (*apgStatus)(const EvtEvent& event) = nullptr;
  void (*apgStateReport)(const EvtEvent& event) = nullptr;
  void (*createGenreMapper)(ZelMempool* pool) = nullptr;
  void (*releaseGenreTables)() = nullptr;
  // The interface's parental lock: re-lock after the idle limit.
  void (*relockIfIdle)(int32_t idleLimitSeconds) = nullptr;
  // What the video manager asks before it shows a showing (the parental
  // locks) and before a satellite input processes its channel.
  TvOutputCheckFn parentalOutputCheck = nullptr;
  TvInputCheckFn satelliteChannelCheck = nullptr;
};
PvrStartHooks* GetPvrStartHooks();

// The user-input source for the video manager (null: none).
using PvrInputFactory = ref<ZelCore> (*)(ZelMempool* pool, EvtPipeControl* ui);

// The process's object cache with every list, its recording list asking
// a TvRecordingListPolicy. Failures stop the process.
void StartDatabaseCache(ZelMempool* pool);
// The full start; the first failing step's status, else 0. factory may be
// null. REQUIRES: a thread context whose pool is shared.
ZelStatus StartMediaAndPvr(ZelMempool* pool, ZelMempool* graphicsPool, EvtPipeControl* ui, PvrInputFactory factory);
// PVRGlobals, the recorder, its start-up and what follows it.
ZelStatus StartPvr(ZelMempool* pool, EvtPipeControl* ui);
// The shutdown, in the reverse order; tolerates what was never made.
void StopMediaAndPvr(ZelMempool* pool, EvtPipeControl* ui);
// The edges of the recorder-side elements on the UI graph and the process
// graph (the one with the switcher link).
void ConnectPvrElements(EvtPipeControl* ui);
// A new UI element to the recorder side (UI graph).
void ConnectElementToPvr(EvtPipeControl* ui, EvtPipeElem* element);
// The query services, the media bus services and the cancel service, in
// that order; the first failure is answered.
int32_t RegisterPvrBusServices(ZelMempool* pool, TvBusHandlerZelImpl* handler);
// The type definitions of those services for the bus handler's start: the
// query services', then the cancel service's; null for any other type.
void* PvrBusTypeLookup(void* userData, uint32_t typeId, uint32_t* kind);
