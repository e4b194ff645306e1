#pragma once
// Which prioritizer action an event enables, and the hold of events that
// arrive before the engine is ready: until the initialisation has built the
// profile and the list, events 23, 29 and 35 are kept in arrival order and
// delivered once "Ready for abuse. Go stress-tests." is due.
#include <cstdint>
#include <vector>

#include "events/evtevent.h"
#include "pvr/suggestions/prefsevents.h"

enum class PrioritizerAction {
  kNone,
  kRemoveExplicitRecordings,
  kViewerPrefChanged,
  kRemoveUnrecordableEntries,
  kFlushTop100,
  kFlushPrefs,
  kDoBatch,
  kDoQuick,
  kPrefsCommit,
  kRemoveOld,
  kPreplog,
  kTeachKelu,
};

// The performance key of an action (0 for kNone).
uint32_t PrioritizerActionKey(PrioritizerAction action);

struct PrioritizerDispatch {
  PrioritizerAction action = PrioritizerAction::kNone;
  ElementChanged element{};  // kViewerPrefChanged
  uint16_t quickCount = 0;    // kDoQuick
  int32_t quickPauseMicros = 0;
  TeachEvent teach{};         // kTeachKelu
};

// The action an event selects; kNone for every other type and sub-code,
// and for a 23/6 or 35 record whose levels are out of range.
PrioritizerDispatch DispatchPrioritizerEvent(const EvtEvent& event);

// Lives in the prioritizer, in a shared pool: senders in other processes
// classify while its thread replays, so it holds no heap and locks with a
// shared spin word. Past kCapacity held events the newest are dropped
// (logged once per hold).
class HeldEvents {
 public:
  static constexpr int32_t kCapacity = 256;

  // Answers 4 (queue for the thread) or 3 (consumed). Before SetReady the
  // engine's types are kept here and consumed.
  int32_t Classify(const EvtEvent& event);
  // Sets ready and hands back what was held, in arrival order.
  std::vector<EvtEvent> SetReady();
  bool FReady();

 private:
  volatile int32_t nLockM = 0;
  int32_t fReadyM = 0;
  int32_t nHeldM = 0;
  int32_t fDroppedM = 0;
  EvtEvent aHeldM[kCapacity];
};
