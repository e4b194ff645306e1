#pragma once
// The schema conversion convert-db runs at boot: reads the stored version,
// rewrites every object of the types whose stored form changed since, one
// transaction per object, runs the whole-database steps and stores 5.72.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbschema.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

class DbIdList;
class DbObject;
class ZelMempool;

constexpr int32_t kDbTargetMajor = 5;
constexpr int32_t kDbTargetMinor = 72;
constexpr DbAttrId kDbAttrVersionMajor = 0x4a0010;
constexpr DbAttrId kDbAttrVersionMinor = 0x4a0011;
// The body result of an object of a foreign type: aborts, reported once.
constexpr ZelStatus kDbUpgradeWrongType = 0xffff;

// What a whole-database step receives.
struct DbUpgradeContext {
  ZelMempool* pool;
  ZelLogger* logger;
  int32_t storedMajor;
  int32_t storedMinor;
  int32_t major;  // normalised, lowered by one for "do last major again"
  int32_t minor;
  int32_t targetMajor;
};

using DbUpgradeMethod = ZelStatus (*)(ZelMempool* pool, DbObject* object);
using DbMiscUpgradeMethod = ZelStatus (*)(DbUpgradeContext* context);
using DbIdCollector = ZelStatus (*)(ZelMempool* pool, ZelLogger* logger, uint16_t type, DbIdList* out);

// Runs "KELU_ROOT/tvbin/osdwriter" with the picture's host path as its one
// argument (an argument vector, no shell between) and waits; the outcome
// does not matter.
void DbShowProgressPicture(const char* picture);

// True when the run passes through major version v.
bool FCrossesMajor(const DbUpgradeContext* context, int32_t v);

// The 1.x pairs of old software as their real versions (1.31 is 2.31, 1.32
// to 1.37 are 3.37, 1.38 is 3.38). Answers false for a 1.x minor that no
// release wrote; the pair then stays as it is.
bool DbNormaliseVersion(int32_t* major, int32_t* minor);

class DbUpgrader : public ZelCore {
 public:
  // REQUIRES: made with operator new (size, pool); pool serves every
  // database call. Makes the thread's database.
  explicit DbUpgrader(ZelMempool* pool);
  ~DbUpgrader() override;

  // The whole conversion; always 0 (failures are logged). A failed schema
  // check stops the box through the file-system assertion after the
  // version is stored.
  ZelStatus Run();
  // The stored pair and the working (normalised) pair; 0.0 when unreadable.
  void GetOldVersion(int32_t* storedMajor, int32_t* storedMinor, int32_t* major, int32_t* minor);
  // Stores the pair in "/State/Database", made when missing; failure logged.
  void SetNewVersionNum(int32_t major, int32_t minor);
  // Shows the picture (a box path) through the osdwriter; outcome ignored.
  void ShowProgress(const char* picture);
  // The collector's ids of the type into list (emptied first); 0 when the
  // type has no collector.
  ZelStatus GetObjIdsOfType(uint16_t type, DbIdList* list);
  // Walks the type's name-space paths; accepted: 0-ended codes, null for any.
  void UpgradeObjectsInNameSpace(uint16_t type, int32_t fromMajor, int32_t toMajor, const uint16_t* accepted);
  // Depth-first over path outside transactions; a missing folder is 0.
  ZelStatus UpgradeDirectory(const char* path, uint16_t type, int32_t fromMajor, int32_t toMajor,
                             const uint16_t* accepted);
  // Brings one object from fromMajor to toMajor in a transaction of its own.
  void UpgradeObject(uint16_t type, DbObjId id, int32_t fromMajor, int32_t toMajor, const uint16_t* accepted);
  // The methods of (object's type, v) in order; the first non-zero result.
  ZelStatus RunUpgradeMethods(DbObject* object, int32_t v);
  // Each method of the 0-ended list with a fresh context; failures logged.
  void RunMiscUpgradeMethods(int32_t storedMajor, int32_t storedMinor, int32_t major, int32_t minor,
                             int32_t targetMajor, const DbMiscUpgradeMethod* list);
  // Trims the loop sets of the active software system (a step after the
  // passes); 0 also when they cannot be listed.
  static ZelStatus ReclaimLoopSetClips(DbUpgradeContext* context);
  int32_t FSchemaCheckFailed() const { return fSchemaCheckFailed; }
  ZelLogger* Logger() { return pLoggerM.get(); }

 private:
  void RunPass(int32_t row, int32_t fromMajor);

  ZelMempool* pPoolM;
  ref<ZelLogger> pLoggerM;
  int32_t fSchemaCheckFailed;
};

// The upgrade methods of (type, version), or null.
const DbUpgradeMethod* DbFindUpgradeMethods(uint16_t type, int32_t version);
// The rows of the method table (27).
int32_t DbUpgradeMethodRowCount();
// The whole-database steps after the passes (0-ended).
extern const DbMiscUpgradeMethod kDbMiscUpgradeMethodsAfter[];
// The collector of the type, or null.
DbIdCollector DbFindIdCollector(uint16_t type);
