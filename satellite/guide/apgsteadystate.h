#pragma once
// STEADY_STATE: the whole guide read for as long as the stream goes on.
// Each followed network's update lists are watched; channels a list no
// longer names are deleted; the carousel mask and the time window narrow
// what is read; program-guide notices go out at most every 6 hours; a
// contradiction with what is stored starts acquisition again.
#include <cstdint>

#include "runtime/zelarray.h"
#include "satellite/guide/apgguidemap.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/apgulomonitor.h"

class ApgManager;
class ApgUpdateListObject;
class DbApgUpdateList;

class ApgSteadyState : public ApgManagerState {
 public:
  class SteadyStateNetwork : public ZelCore {
   public:
    SteadyStateNetwork(ZelMempool* pool, uint16_t networkId, uint16_t scid);
    // The coverage of the stations in both maps: the first incomplete start
    // (else the first complete end) of each, earliest first; now with none.
    ZelTime CompleteThrough(const ZelTime& now);
    // The latest end of any station's last span in either map.
    ZelTime LatestEnd();
    // The mean, in whole hours, of each station's last ends.
    ZelTime AverageEnd(const ZelTime& now);
    uint16_t nNetworkIdM;
    uint16_t nScidM;
    volatile int32_t fUloPendingM = 0;
    uint8_t nCarouselMaskM = 0;
    int32_t nCarouselM = 0;
    volatile int32_t lockM = 0;
    ref<ApgGuideMap> pIncompleteMapM;
    ref<ApgGuideMap> pCompleteMapM;
    ApgULOMonitor uloMonitorM;
  };
  static constexpr int64_t kPgdEverySecs = 6 * 3600;
  static constexpr int64_t kUloWatchSecs = 43200;

  // The manager outlives its states.
  ApgSteadyState(ApgStateMachine* machine, ApgManager* manager);
  ~ApgSteadyState() override;

  ZelStatus DoBackgroundWork() override;
  ref<ApgManagerState> GetNextState() override;
  void Enter() override;
  void HandleObject(ApgObject* object) override;
  void OnTimer() override;
  ZelStatus ObjectSaved(DbCached* object) override;
  int32_t WantsObjectType(uint8_t) override { return 1; }
  int32_t CoverageOfNetworkZero(ZelTime out[3]) override;
  void Dump(ZelLogger* logger) override;

  // The periodic work: the 12-hour watch, notices, carousels, time window.
  void PeriodicCheck();
  // Sent only 6 hours after the last one or once the clock went back.
  void SendPgdChanged();
  void CarouselTransition(SteadyStateNetwork* network);
  // The lookahead window from the share of the volume in use.
  void SetTimeFilter();
  // Channels of the saved list's network that it does not name are handed
  // to the channel cache's pending deletes.
  void DeleteChannelsMissingFromUlo(DbApgUpdateList* list);
  SteadyStateNetwork* FindNetwork(uint16_t id);
  SteadyStateNetwork* FindNetworkForStation(uint32_t stationId);
  // Both maps of the network get the station.
  void TrackStation(SteadyStateNetwork* network, uint32_t stationId, uint32_t number, uint32_t sourceId);
  // The stored schedules' spans into the maps. REQUIRES: no current job.
  ZelStatus ScanSchedules();
  // The window for a share of the volume in use (percent, 100 unknown).
  static ZelTime WindowForUsedShare(int32_t usedPercent);

  ZelCoreArray aNetworksM;
  int32_t nPgdEventsM = 0;
  ZelTime tLastPgdEventM;
  int32_t sLastCheckM = 0;
  ZelTime tLastTimerM;
  uint16_t aCarouselHoursM[8] = {};
  int32_t nNewMinutesM = 0;
  int32_t nCarouselsM = 0;
  int32_t nTrackedChannelsM = 0;
  volatile int32_t fReevaluateM = 0;
  int32_t fCheckBootVersionM = 0;
  uint8_t nUloBootVersionM = 0;

 private:
  void ReportUnloadedNetworks();
  void ClearCarouselFilters();
  void RebuildNetworks();
  void HandleUpdateList(ApgUpdateListObject* list);
  void HandleBootObject(ApgObject* boot);
  int32_t UpdateNetworkInfo(ApgObject* boot);
  // The user and additional networks: dropped without a record, followed
  // when loaded and not followed yet.
  void FollowListedNetworks();
  void NoteObject(ApgObject* object);
  void Reboot(const char* why);
  volatile int32_t lockNetworksM = 0;
  ApgManager* pManagerM;
};
