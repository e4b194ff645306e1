#pragma once
// The guide manager's answers that do not need the process around them: its
// command line, its reaction to each guide event (type 50) and its answer to
// the sorter's "already have it?". Kept apart so they run on a real state
// machine, card and id-info cache without threads or a switcher.
#include <cstdint>

#include "events/evtevent.h"

class ApgCamInterfaceBase;
class ApgIdInfoCache;
class ApgStateMachine;

// Sub-codes of the guide event.
enum : uint16_t {
  kApgEvtShutdown = 3,
  kApgEvtBootNow = 6,
  kApgEvtInit = 7,
  kApgEvtNetworks = 8,
  kApgEvtCleanup = 9,
  kApgEvtSkip = 10,
  kApgEvtForceReboot = 11,
  kApgEvtGpsUtcOffset = 12,
  kApgEvtCss = 15,
  kApgEvtMarketId = 16,
  kApgEvtCwStat = 17,
  kApgEvtDumpMetrics = 18,
  kApgEvtToState = 20,
  kApgEvtCoverage = 21,
  kApgEvtClearIdCache = 22,
  kApgEvtAuditCache = 23,
};
// Guide status sub-code: acquisition starts again.
enum : uint16_t { kApgStatusRebootAnnounced = 5 };
// Where a guide event's payload starts in the record.
constexpr int32_t kApgEventPayload = 4;

struct ApgManagerArgs {
  int32_t fTesting = 0;
  // Null: the receiver driver; "-": standard input.
  const char* pFileNameM = nullptr;
};

// The arguments after the program name: "-test", else one frame file name.
// Without one, "KELU_APG_FILE" names it. 1 on a second file name, else 0.
int32_t ApgParseManagerArgs(int argc, char** argv, ApgManagerArgs* out);

class ApgGuideEventHost {
 public:
  virtual ~ApgGuideEventHost() = default;
  virtual ApgStateMachine* StateMachine() = 0;
  // Null while the runlet (and so the card and cache) is not made yet.
  virtual ApgCamInterfaceBase* Cam() = 0;
  virtual ApgIdInfoCache* IdCache() = 0;
  // Along the manager's out-edges.
  virtual void SendEvent(const EvtEvent& event) = 0;
  // The system-information object's network lists and GPS-UTC offset.
  virtual void UpdateNetworkList(const EvtEvent& event) = 0;
  virtual void SetGpsUtcOffset(uint8_t offset) = 0;
  virtual void LogMetrics() = 0;
  // The runlet's audit of the id-info cache against the clumps it holds.
  virtual void AuditCache() = 0;
};

// One guide event; every sub-code is consumed (CONSUMED), unknown ones
// without effect.
int32_t ApgHandleGuideEvent(const EvtEvent& event, ApgGuideEventHost* host);

// The guide event carrying the GPS-UTC offset; a zero offset is reported
// on standard error as suspicious.
EvtEvent ApgGpsUtcOffsetEvent(uint8_t offset);

// The card's market id and css as seen at the last check.
struct ApgCardValues {
  // Takes the card's values; 1 when any differs from the last ones.
  int32_t Changed(ApgCamInterfaceBase* cam);
  uint8_t nMarketIdM = 0;
  uint8_t nCssM = 0;
  int32_t fMarketIdKnownM = 0;
};

// 1 when the cache holds the id at that version and not incomplete: the
// sorter drops such an object.
int32_t ApgSorterAlreadyHave(ApgIdInfoCache* cache, uint32_t id, uint8_t version);
