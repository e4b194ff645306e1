#pragma once
// After a call that brought new postal-code data: the setup's channels
// brought in line with the headend lineups of each signal source (channels
// gone deleted, renumbered ones moved, new ones added) and the viewer told
// on the message board; a lineup that is gone asks for guided setup instead.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class CommLogger;
class ZelMempool;

// One channel of the comparison.
class ChanDataEntry : public ZelCore {
 public:
  ChanDataEntry(int32_t number, int32_t sourceIndex, int32_t surf, int32_t record, int32_t favorite,
                const DbObjId& station);

  int32_t nNumberM;
  int32_t nSourceIndexM;
  int32_t nSurfM, nRecordM, nFavoriteM;
  int32_t fMatchedM = 0;  // also in a headend lineup, or to be left alone
  DbObjId idStationM;
};

class LineupUpdate : public ZelCore {
 public:
  explicit LineupUpdate(ZelMempool* pool);
  ~LineupUpdate() override;

  // 0, or the first database status; changes saved before a failure stay.
  ZelStatus DoUpdates();

  ZelStatus GatherCurrent();
  ZelStatus CheckHeadendLineups();
  ZelStatus CheckSourceLineup(int32_t index);
  ZelStatus GatherHeadendChannels(int32_t index);
  ZelStatus SortAndReport();
  ZelStatus SendLineupMissing();
  // A message-board item from "The Kelu Service", then data-changed 12.
  ZelStatus SendMessage(const char* subject, const char* body, int32_t destination);

  ZelCoreArray currentM;  // the setup's channels
  ZelCoreArray headendM;  // lineup channels the setup lacks

 private:
  ChanDataEntry* Current(int32_t i) const { return static_cast<ChanDataEntry*>(currentM.Get(i).get()); }
  ChanDataEntry* Headend(int32_t i) const { return static_cast<ChanDataEntry*>(headendM.Get(i).get()); }

  ZelMempool* pPoolM;
  ref<CommLogger> pLogM;
};
