#pragma once
// The record a screen hands the scheduler for one request, and in which the
// proposal writes what the request would do: the stored recordings it
// would displace, the recordings it would make and those it could not.
// Held by value in its user; its lists take storage from the given pool.
#include <cstdint>

#include "db/cache/dbcached.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecordingListItem;
class DbShowing;
class DbStation;
class SimConflictInfo;
class TvProgramSource;
class ZelMempool;
class ZelString;

class TvSchedulerConflictInfo {
 public:
  // Not refused, three empty lists, no simulation.
  explicit TvSchedulerConflictInfo(ZelMempool* pool);
  virtual ~TvSchedulerConflictInfo();
  TvSchedulerConflictInfo(const TvSchedulerConflictInfo&) = delete;
  TvSchedulerConflictInfo& operator=(const TvSchedulerConflictInfo&) = delete;

  // Forgets the outcome only: refusal and lists. The request, the
  // simulation reference and fKeptSpaceLowM stay, so the record can be
  // proposed again.
  virtual void Clear();
  // Displaced or unscheduled recordings; scheduled ones alone are none.
  bool FHasConflicts() const { return victimsM.Count() > 0 || unscheduledM.Count() > 0; }

  // Fields in order.
  int32_t fRefusedM = 0;
  int32_t fKeptSpaceLowM;  // set when the outcome is filled in
  ZelCoreArray victimsM;
  ZelCoreArray scheduledM;
  ZelCoreArray unscheduledM;
  ref<SimConflictInfo> pSimConflictM;
};

class TvProgramSourceInfo : public TvSchedulerConflictInfo {
 public:
  explicit TvProgramSourceInfo(ZelMempool* pool);
  ~TvProgramSourceInfo() override;
  // Drops the source and clears fMax.
  void Reset();
  // "PSInfo: [%s] fMax%c" into a new string that replaces *out; answers 0.
  ZelStatus Describe(ZelMempool* pool, ref<ZelString>* out) const;

  ref<TvProgramSource> pSourceM;
  // The source takes the highest priority (0) when it is new; else the
  // lowest (4999).
  int32_t fMax = 0;
};

class TvExplicitSelectionInfo : public TvSchedulerConflictInfo {
 public:
  explicit TvExplicitSelectionInfo(ZelMempool* pool);
  ~TvExplicitSelectionInfo() override;
  // Paddings and the seven flags to 0; showing, quality, expiration and
  // the result stay.
  void ResetOptions();
  // "ExpSelInfo: [...] Q:%d Pad:%d:%d Expire:%d:%d MAN:%c ..." into a new
  // string that replaces *out; answers 0.
  ZelStatus Describe(ZelMempool* pool, ref<ZelString>* out) const;

  ref<DbShowing> pShowingM;
  int32_t nQualityM;  // the creator sets it
  int32_t nStartPadM = 0;
  int32_t nEndPadM = 0;
  ZelTime tExpireM;
  int32_t nResultM = 0;
  int32_t fManM = 0, fPpvM = 0, fWtoM = 0, fKfM = 0, fKlM = 0, fBlzM = 0, fAstM = 0;
};

class TvChangeRecordingInfo : public TvSchedulerConflictInfo {
 public:
  explicit TvChangeRecordingInfo(ZelMempool* pool);
  ~TvChangeRecordingInfo() override;
  // Paddings, new time, KF and KL to 0, drops the entry and the station;
  // quality and expiration stay.
  void Reset();
  // "ChangeRecInfo: [...] Q:%d Pad:%d:%d Expire:%d:%d KF:%c KL:%c" then,
  // for a new time, "Time:%d:%d Dur:%d <?>"; replaces *out; answers 0.
  ZelStatus Describe(ZelMempool* pool, ref<ZelString>* out) const;

  ref<DbRecordingListItem> pRecordingItemM;
  int32_t nStartPadM = 0;
  int32_t nEndPadM = 0;
  ZelTime tExpireM;
  int32_t nQualityM;  // not reset
  int32_t fNewTimeM = 0;
  ZelTime tNewStartM;
  int32_t nNewDurationM = 0;
  ref<DbStation> pStationM;
  int32_t fKfM = 0, fKlM = 0;
};
