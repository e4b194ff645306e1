#pragma once
// Carries out the first pending zap request of "/State/Database": a
// preparation, collections in which the zap policy decides what stays, and
// a clean-up. The request stays pending until every step succeeded.
#include <cstdint>

#include "db/core/dbschema.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelMempool;

constexpr DbAttrId kDbAttrZapRequest = 0x4a0016;

class DbZapper : public ZelCore {
 public:
  // REQUIRES: made with operator new (size, pool); pool serves every
  // database call. Makes the thread's database.
  explicit DbZapper(ZelMempool* pool);
  ~DbZapper() override;

  // The first request carried out and all of them cleared; 0 on success.
  // A failing step leaves every request pending for the next start.
  ZelStatus ProcessZapRequests();
  // Types 1 and 2: the signal sources go on satellite-guide units; type 2
  // also cleans the active recordings. The first error.
  ZelStatus PreZap(int32_t zapType);
  // Collections under the zap policy until one deletes nothing or stops
  // early; always 0 (an early stop is only logged).
  ZelStatus Zap(int32_t zapType);
  // Types 1 and 2: the collection times and the guide index go. The first error.
  ZelStatus PostZap(int32_t zapType);
  // "/Setup" loses its Source values; a missing setup is 0.
  ZelStatus RemoveSignalSources();
  // "/State/Database" keeps only its version and requests; missing is 0.
  ZelStatus RemoveNonDbVersionAttrsFromDatabaseState();
  // The recordings of "/Recording/Active" lose their preference, source and
  // conflict links; the programs they show and their series lose ServerId.
  ZelStatus CleanupNowShowing();
  // The first ZapRequest value, 0 when none or no DatabaseState.
  ZelStatus GetZapRequest(int32_t* request);
  // Removes every ZapRequest value; a missing state object is 0.
  ZelStatus ClearZapRequests();
  // The picture (a box path) through the osdwriter; outcome ignored.
  void ShowProgress(const char* picture);
  ZelLogger* Logger() { return pLoggerM.get(); }

 private:
  ZelStatus CleanupActiveRecordings(ZelArray* programs);
  ZelStatus CleanupRecording(uint32_t fsid, const char* name, ZelArray* programs);
  ZelStatus CollectShowingPrograms(DbObject* recording, DbAttrId attr, ZelArray* programs);
  ZelStatus RemoveProgramServerIds(const ZelArray& programs, ZelArray* series);
  ZelStatus RemoveSeriesServerIds(const ZelArray& series);
  // Opens "/State/Database" in a retried transaction and runs change on it;
  // errDbNotFound counts as 0.
  template <class Change>
  ZelStatus ChangeDatabaseState(Change change);
  void LogErr(ZelStatus err, int32_t line);

  ZelMempool* pPoolM;
  ref<ZelLogger> pLoggerM;
};
