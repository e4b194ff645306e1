#pragma once
// PVRGlobals: the one registry, per process, of the recorder-side singletons
// of the user-interface process. It hangs off the thread context (which keeps
// one reference), so every thread of the process sees the same registry.
//
// Getters answer a new reference (null, 0 or the null object reference when
// no registry exists, without taking the lock). Setters require a registry
// (PVRGlobals::Create first); they swap under the lock and release the old
// value after it, so a destructor that clears its own entry may run then.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class EventLog;
class GenreMapper;
class MessageManager;
class Prioritizer;
class Profile;
class PvrMain;
class SchedulerController;
class Top100;
class TvRecorder;
class TvRecordingPolicy;
class TvScheduler;
class UserBroker;
class VxApgStateMachine;
class ZelMempool;
class ZelString;

// The station name resource whose "%s:" prefix names the daily-data station
// in "/StationTms".
constexpr uint32_t kRmDailyDataStationName = 0x180030;

class PVRGlobals : public ZelCore {
 public:
  // A registry from the thread context's pool, stored in the context; does
  // nothing when one exists. REQUIRES: a thread context.
  static void Create();
  // REQUIRES: a registry. Stores the profile name "a". Answers 0.
  static int32_t Initialize();
  // The registry, or null.
  static void Instance(ref<PVRGlobals>* out);
  // Clears the context's reference; the registry goes with its last one.
  static void Destroy();

  // REQUIRES: made by operator new (size, pool).
  PVRGlobals();
  ~PVRGlobals() override;

  static void SetGenreMapper(GenreMapper* value);
  static void GetGenreMapper(ref<GenreMapper>* out);
  static void SetUseAlternateBitrates(int32_t value);
  static int32_t FUseAlternateBitrates();
  // The suggestions engine's and the guide machine's entries are defined by
  // their own libraries, through SetEntry and GetEntry, once they register:
  // no class of theirs is known here.
  static void SetPrioritizer(Prioritizer* value);
  static void GetPrioritizer(ref<Prioritizer>* out);
  static void SetTop100(Top100* value);
  static void GetTop100(ref<Top100>* out);
  static void SetProfile(Profile* value);
  static void GetProfile(ref<Profile>* out);
  static void GetProfileName(ref<ZelString>* out);
  static void SetRecorder(TvRecorder* value);
  static void GetRecorder(ref<TvRecorder>* out);
  static void SetScheduler(TvScheduler* value);
  static void GetScheduler(ref<TvScheduler>* out);
  static void SetSchedulerController(SchedulerController* value);
  static void GetSchedulerController(ref<SchedulerController>* out);
  // The scheduler's library, above this one, defines its two entries
  // through these (field: &PVRGlobals::pSchedulerM and the like).
  static void SetEntry(ZelCore* PVRGlobals::*field, ZelCore* value);
  static void GetEntry(ZelCore* PVRGlobals::*field, ref<ZelCore>* out);
  static void SetPvrMain(PvrMain* value);
  static void GetPvrMain(ref<PvrMain>* out);
  // A second non-null broker, log or manager stops the process, as does a
  // get of a missing broker or log.
  static void SetUserBroker(UserBroker* value);
  static void GetUserBroker(ref<UserBroker>* out);
  static void SetEventLog(EventLog* value);
  static void GetEventLog(ref<EventLog>* out);
  static void SetMessageManager(MessageManager* value);
  static void GetMessageManager(ref<MessageManager>* out);
  static void SetApgStateMachine(VxApgStateMachine* value);
  static void GetApgStateMachine(ref<VxApgStateMachine>* out);
  static void SetRecordingPolicy(TvRecordingPolicy* value);
  static void GetRecordingPolicy(ref<TvRecordingPolicy>* out);

  // The station of the daily data, looked up afresh: {fsid, -1}, or {0, 0}.
  // REQUIRES: no current transaction.
  static void GetDailyDataStation(DbObjId* out);
  // Records the video manager's live channel (PvrVideoSeam) as the last
  // channel when it is valid, new and not the daily-data channel.
  // REQUIRES: no transaction.
  static void UpdateLastChannel();
  // The last channel recorded by UpdateLastChannel (null: none).
  static void GetLastChannel(ref<DbChannelListItem>* out);

  // Fields in order.
  volatile int32_t nLockM;
  ZelCore* pGenreMapperM;
  int32_t nUseAlternateBitratesM;
  ZelCore* pPrioritizerM;
  ZelCore* pTop100M;
  ZelCore* pProfileM;
  ZelCore* pProfileNameM;
  ZelCore* pRecorderM;
  ZelCore* pSchedulerM;
  ZelCore* pSchedulerControllerM;
  ZelCore* pLastChannelM;
  DbObjId dailyDataStationM;
  ZelCore* pPvrMainM;
  ZelCore* pUserBrokerM;
  ZelCore* pEventLogM;
  ZelCore* pMessageManagerM;
  ZelCore* pApgStateMachineM;
  ZelCore* pRecordingPolicyM;

 private:
  // Asks the file system outside any lock.
  static DbObjId LookUpDailyDataStation();
  ZelCore* Get(ZelCore* const* slot);
  // unique: a non-null value while one is stored stops the process (name).
  void Set(ZelCore** slot, ZelCore* value, const char* unique);
};

// The profile name of the registry (null without one).
void GetPvrProfileName(ref<ZelString>* out);
