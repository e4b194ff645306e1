#pragma once
// The suggestions engine's driver: a master-control client named
// "Prioritizer" whose work is twelve actions, run one at a time on the
// prioritizer's own thread when master control triggers them. Events only
// enable actions; until the initialisation has made the profile and the
// list, events 23, 29 and 35 are held and replayed afterwards. A trigger
// pass on the thread posts the periodic events (flush, clean-up, night
// walk, thumbs log, lineup check, the commit after a thumbs change).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/core/dbobjid.h"
#include "events/mcpclient.h"
#include "pvr/suggestions/candidatewalk.h"
#include "pvr/suggestions/prioritizerevents.h"
#include "pvr/suggestions/prioritizertriggers.h"
#include "pvr/suggestions/profile.h"
#include "pvr/suggestions/showingiterator.h"
#include "pvr/suggestions/top100.h"

class Prioritizer;

// What the engine takes from the rest of the box. Times in nanoseconds.
struct PrioritizerServices {
  // Wall clock (UTC) and the zone offset (with daylight saving) at a time.
  std::function<int64_t()> now;
  std::function<int64_t(int64_t now)> localOffset;
  // The time-out of each pass's event poll.
  int64_t pollTimeout = 500000000;
  std::function<bool()> fSetupComplete;
  // The channel list's generation; false when it cannot be read.
  std::function<bool(int32_t* generation)> lineupGeneration;
  // The guide's showings for the searches (seconds).
  ShowingSource showings;
  // The showing's program and its DontIndex flag; a failure is the status.
  std::function<ZelStatus(const GuideShowing& showing, DbObjId* program, bool* dontIndex)> showingFacts;
  // Rates one showing and offers it to the list (the evaluation).
  std::function<ZelStatus(Prioritizer* prioritizer, const GuideShowing& showing)> evaluate;
  // A genre the profile is not to learn (profile load).
  std::function<bool(int32_t code)> fLoadGenre;
  // The list's database side: its rating source and the pending recordings.
  Top100::RatingSource ratings;
  Top100::PendingHooks pending;
  // Start-up: rebuilds the list from "/Recording/Pending" (AddLoaded, then
  // FinishLoad). REQUIRES: the list's lock.
  std::function<void(Top100& list)> loadPending;
  // Re-rates one program for the changed profile (under its lock); a
  // failure leaves the candidate as it is.
  std::function<ZelStatus(Prioritizer* prioritizer, DbObjId program, DbThumbsRating* out)> rate;
  std::function<void(DbObjId series, DbThumbsRating rating)> storeSeries;
  // Object ids of the programs explicitly recorded under "/Recording/Pending".
  std::function<std::vector<uint32_t>()> explicitPrograms;
  // The removal walks: candidate i's objects, and each walk's drop test.
  std::function<WalkCandidate(Top100& list, int i)> walkFetch;
  std::function<bool(const WalkCandidate& candidate)> fDropExplicit;
  // False when the channel list cannot be read: the walk is skipped.
  std::function<bool()> fChannelListReadable;
  std::function<bool(const WalkCandidate& candidate)> fDropUnrecordable;
  // What a rated program teaches, and the showing to evaluate again (kind 0).
  std::function<ZelStatus(const TeachEvent& teach, ProgramFacts* facts, GuideShowing* showing)> teachFacts;
};

class Prioritizer : public McpClient {
 public:
  static constexpr int32_t kShowingLead = 2700;       // 45 minutes
  static constexpr int32_t kCommitDelaySeconds = 5;
  static constexpr int32_t kQuickRuns = 10;

  // Subscribes 23, 29 and 35, makes the list, connects to the master
  // element and keeps the thumbs-log interval and key for PreplogAction.
  // REQUIRES: made with operator new (size, pool).
  Prioritizer(EvtPipeControl* control, int32_t interval, int32_t key, PrioritizerServices services);
  ~Prioritizer() override;

  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Registers the twelve actions in their fixed order.
  void Start(uint8_t clientId) override;

  // One pass of the thread: one event poll (0.5 s at most), then, once
  // ready, the trigger check. False once the thread is to stop.
  bool RunPass();
  // Starts the thread "Prioritizer", which runs passes until stopped; a
  // failure is logged and answered. REQUIRES: the prioritizer in a shared
  // pool (the thread is a process of its own and sees the stop flag there).
  ZelStatus StartThread();
  // Sets the stop flag and waits for the thread to end.
  void StopSecondaryThread() override;
  ref<ZelThread> GetThread() { return SecondaryThread(); }

  // The engine's unit of work: rates the search's current showing or
  // passes over it, and advances. *more is 0 once the search has no more.
  // A failure is logged and answered; the search stays on that showing.
  ZelStatus ProcessOneFromIterator(ShowingIterator* search, int32_t* more);
  // The program is a candidate of the list or explicitly recorded.
  bool IsKnownProgram(DbObjId program);

  // The action's work, on the prioritizer's thread.
  void RunAction(PrioritizerAction action);
  void Initialize();

  // The working objects of this process's engine (see Engine).
  Top100* GetTop100() { return pEngineM->top100.get(); }
  Profile* GetProfile() { return pEngineM->profile.get(); }
  FullSearch* GetFullSearch() { return pEngineM->fullSearch.get(); }
  PrioritizerTriggers& Triggers() { return triggersM; }
  bool FReady() { return heldM.FReady(); }
  McpAction* ActionOf(PrioritizerAction action);
  McpAction* InitializeActionOf() { return pInitializeActionM.get(); }
  int32_t Interval() const { return nIntervalM; }
  int32_t Key() const { return nKeyM; }
  // The suggestions screen is showing: the flush and clean-up passes wait.
  void SetSuspended(int32_t on) { fSuspendedM = on; }
  int32_t FSuspended() const { return fSuspendedM; }

 private:
  static ZelStatus ThreadMain(int32_t argument);
  void Post(const EvtEvent& event);
  void CheckTriggers();
  ZelStatus ProcessOneNoRetry(ShowingIterator* search, int32_t* more);
  void ViewerPrefChanged();
  void DoQuick();
  void FlushPrefs();
  void FlushTop100();
  void PrefsCommit();
  void RemoveOld();
  void RemoveByWalk(const std::function<bool(const WalkCandidate&)>& fDrop);
  void TeachKelu();
  void PrepareLog();

  // The engine's working objects. The prioritizer lives in a shared pool
  // and its thread is a process of its own: what the heap holds is reached
  // only through this, made before the fork and then used by one process.
  struct Engine {
    PrioritizerServices services;
    std::unique_ptr<Top100> top100;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<FullSearch> fullSearch;
    std::map<int32_t, std::unique_ptr<QuickSearch>> quickSearches;
    std::vector<uint32_t> explicitProgramIds;
  };
  static constexpr int kActions = static_cast<int>(PrioritizerAction::kTeachKelu) + 1;

  Engine* pEngineM;
  int32_t nIntervalM;
  int32_t nKeyM;
  HeldEvents heldM;
  PrioritizerTriggers triggersM;
  volatile int32_t fStopM = 0;
  int32_t fSuspendedM = 0;
  ref<McpAction> pInitializeActionM;
  ref<McpAction> aActionsM[kActions];
  // What each action's last enabling event carried.
  PrioritizerDispatch aParamsM[kActions];
};
