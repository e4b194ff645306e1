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
  ZelStatus PreZap(int32_t zapType);
  // Collections until one deletes nothing or stops early; always 0.
  ZelStatus Zap(int32_t zapType);
  ZelStatus PostZap(int32_t zapType);
  ZelStatus RemoveSignalSources();
  ZelStatus RemoveNonDbVersionAttrsFromDatabaseState();
  ZelStatus CleanupNowShowing();
  // The first ZapRequest value, 0 when none or no DatabaseState.
  ZelStatus GetZapRequest(int32_t* request);
  ZelStatus ClearZapRequests();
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
