#pragma once
// What the schedule simulator works on: a recording as the simulation sees
// it, its events in time, and the outcome of one run. The one-line
// description of a simulated recording names recordings in the scheduler's
// logs and in the texts it stores.
#include <cstdint>

#include "db/cache/dbcached.h"
#include "db/core/dbobjid.h"
#include "pvr/recorder/recordingpolicy.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecordingListItem;
struct DbProgramIdCode;
class ZelMempool;
class ZelString;

class SimRecordingInfo : public ZelCore {
 public:
  // Make with operator new (size, pool). Keeps item; ranks it by the
  // registered recording policy (all zero when none is registered).
  explicit SimRecordingInfo(DbRecordingListItem* item);
  ~SimRecordingInfo() override;

  // Setting the expired or recording flag re-ranks the disk priority.
  void SetExpired(int32_t flag);
  void SetRecording(int32_t flag);
  void SetOnDisk(int32_t flag) { fOnDiskM = flag; }
  int32_t IsExpired() const { return fExpiredM; }
  int32_t IsRecording() const { return fRecordingM; }
  int32_t IsOnDisk() const { return fOnDiskM; }

  // The simulated paddings; Commit writes them into the item.
  void SetStartPadding(int32_t seconds) { nStartPaddingM = seconds; }
  void SetEndPadding(int32_t seconds) { nEndPaddingM = seconds; }
  int32_t GetStartPadding() const { return nStartPaddingM; }
  int32_t GetEndPadding() const { return nEndPaddingM; }
  void CommitStartPadding();
  void CommitEndPadding();

  void SetTunerPriority(const TvPriority& priority) { tunerPriorityM = priority; }
  TvPriority GetTunerPriority() const { return tunerPriorityM; }
  TvPriority GetDiskPriority() const { return diskPriorityM; }

  void SetGotInstead(SimRecordingInfo* other);
  ref<SimRecordingInfo> GetGotInstead() const { return pGotInsteadM; }
  // Keeps the reference's id word only.
  void SetStoredRecordingId(const DbObjId& ref) { idStoredRecordingM = ref.idFile; }
  // {id, -1}, or the null reference when none.
  DbObjId GetStoredRecordingRef() const;
  // No recording reference in the item: not stored yet.
  int32_t IsCandidate() const;

  // The item's fields.
  DbRecordingListItem* GetItem() const { return pItemM.get(); }
  int32_t GetState() const;
  int32_t GetSizeKb() const;
  DbObjId GetRecordingRef() const;
  ZelTime GetPaddedStartTime() const;
  ZelTime GetShowingStartTime() const;
  ZelTime GetShowingEndTime() const;
  ZelTime GetDuration() const;
  ZelTime GetPaddedEndTime() const;
  int32_t GetSubPriority() const;
  ZelTime GetExpirationTime() const;
  // Whole seconds after the showing start (0 when not after it); re-ranks
  // the disk priority.
  void SetExpirationTime(const ZelTime& time);
  int32_t GetItemStartPadding() const;
  int32_t GetItemEndPadding() const;
  ZelTime GetDeletionTime() const;
  void SetDeletionTime(const ZelTime& time);
  DbObjId GetProgramRef() const;
  DbProgramIdCode GetProgramKey() const;
  DbObjId GetProgramSourceRef() const;
  int32_t GetRecordQuality() const;
  DbObjId GetStationRef() const;
  int32_t GetTunerBehavior() const;
  int32_t GetDiskBehavior() const;
  int32_t GetProgramGuideBehavior() const;
  int32_t GetPresentationBehavior() const;
  int32_t GetUsedBy() const;
  int32_t GetDiskPartitionId() const;

  // Replaces *out with the one-line description ("NULL" for no entry);
  // always answers 0.
  static ZelStatus Describe(const SimRecordingInfo* info, ZelMempool* pool, ref<ZelString>* out);

  // The simulator's list orders: negative, zero or positive. Equal
  // priorities put the greater station object id first.
  static int32_t CompareDiskPriority(const SimRecordingInfo* a, const SimRecordingInfo* b);
  static int32_t CompareTunerPriority(const SimRecordingInfo* a, const SimRecordingInfo* b);
  // The same with the policy at hand (null: priorities compare equal), for
  // the simulator's lists, which compare at every event.
  static int32_t CompareDiskPriority(const SimRecordingInfo* a, const SimRecordingInfo* b, TvRecordingPolicy* policy);
  static int32_t CompareTunerPriority(const SimRecordingInfo* a, const SimRecordingInfo* b, TvRecordingPolicy* policy);
  // Kind byte, then id, both ascending.
  static int32_t CompareProgramKey(const SimRecordingInfo* a, const SimRecordingInfo* b);

 private:
  void ComputeDiskPriority();
  void ComputeTunerPriority();

  // Fields in order.
  ref<DbRecordingListItem> pItemM;
  TvPriority tunerPriorityM;
  TvPriority diskPriorityM;
  uint32_t idStoredRecordingM = 0;
  int32_t fExpiredM = 0;
  int32_t fRecordingM = 0;
  int32_t fOnDiskM = 0;
  int32_t nStartPaddingM;
  int32_t nEndPaddingM;
  ref<SimRecordingInfo> pGotInsteadM;
};

class SimulatorEvent : public ZelCore {
 public:
  // Make with operator new (size, pool); the creator sets the rest.
  SimulatorEvent() : ZelCore(kOwnerScheduler) {}
  ~SimulatorEvent() override;
  // The victim events this one caused; none for a plain event.
  virtual ZelList* GetVictims() { return nullptr; }

  // "%s: %s %s got instead %s" ("NULL" for no event); answers 0.
  static ZelStatus Describe(const SimulatorEvent* event, ZelMempool* pool, ref<ZelString>* out);

  // Fields in order.
  ref<SimRecordingInfo> pRecInfoM;
  ZelTime tWhenM;
  int32_t nKindM = 0;
  int32_t fCancelledM = 0;
};

class SimulatorEventWithVictims : public SimulatorEvent {
 public:
  SimulatorEventWithVictims() : victimsM(kOwnerZel) {}
  ~SimulatorEventWithVictims() override;
  ZelList* GetVictims() override { return &victimsM; }

  ZelList victimsM;  // in the order filed
};

class SimConflictInfo : public ZelCore {
 public:
  // Make with operator new (size, pool): three empty lists, flag 0.
  SimConflictInfo();
  ~SimConflictInfo() override;
  void Clear();
  // "Sched:…Unsched:…Conflicts:…": each list counted by kind.
  void Summary(ref<ZelString>* out) const;

  // Fields in order.
  ZelCoreArray conflictsM;
  ZelCoreArray scheduledM;
  ZelCoreArray unscheduledM;
  int32_t fKeptSpaceLowM = 0;
};
