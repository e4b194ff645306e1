#pragma once
// The collector's two plug-in interfaces: a root detector decides per object
// type whether an object is a root; an indexer sees every visited object.
#include <cstdint>

#include "runtime/zelcore.h"

class DbObject;

class DbGcRootDetector : public ZelCore {
 public:
  DbGcRootDetector() : ZelCore(kOwnerDbgc) {}
  // Once per table entry at the run's start, and at its end.
  virtual void Prepare() {}
  // Non-zero for a root. modDate: the object file's modification date in
  // seconds; the object is open in the caller's transaction.
  virtual int32_t FIsRoot(uint32_t modDate, DbObject* object) = 0;
  virtual void Finish() {}
};

class DbGcIndexer : public ZelCore {
 public:
  DbGcIndexer() : ZelCore(kOwnerDbgc) {}
  // Before the pass, for each visited object, and once after marking; all
  // only in a run that indexes. Results are not looked at.
  virtual void Start() {}
  virtual int32_t FWantsRevisits() { return 0; }
  virtual void Visit(DbObject* object) = 0;
  virtual void After(int32_t fSuccess) { (void)fSuccess; }
};
