#pragma once
// The showcase index: which menu containers offer clips, which offer
// programs and until when, and which object an identifier names. Rebuilt
// at the start of every collector run into "/ShowcaseIndex".
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbobjid.h"
#include "db/maintenance/dbgcplugins.h"
#include "runtime/zellogger.h"

class DbShowcaseIndexer : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit DbShowcaseIndexer(int32_t baseDay);
  // Writes the three pairs into "/ShowcaseIndex.temp"; the first set-up or
  // finish error. REQUIRES: no current transaction.
  ZelStatus Build();

 private:
  void WalkRoots();
  void VisitContainer(DbObjId id);

  DbIdList pathM;
  ref<DbIndexWriter> clipM;
  ref<DbIndexWriter> programM;
  ref<DbIndexWriter> identM;
  ref<ZelLogger> pLoggerM;
  int32_t baseDayM;
};

class DbGcShowcaseIndexer : public DbGcIndexer {
 public:
  DbGcShowcaseIndexer() = default;
  // The whole rebuild and install, before the pass visits anything.
  void Start() override;
  void Visit(DbObject*) override {}

 private:
  ref<ZelLogger> pLoggerM;
  ref<DbShowcaseIndexer> indexerM;
};
