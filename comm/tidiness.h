#pragma once
// Leftovers a call clears (diagnostic recordings, script event files of
// processes that are gone, downloaded packages) and the count of data
// slices that wait in the database for loading.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

class Tidiness {
 public:
  explicit Tidiness(ZelMempool* pool);

  // A collection or an index build by the maintenance process, waited for
  // on the reporter's pipe graph; results are logged only.
  void GarbageCollect();
  void Index();
  // CleanupDiagFiles, then CleanVarTmp; failures are logged only.
  void TidyUp();
  // The three diagnostic recordings' names, each in its own transaction.
  void CleanupDiagFiles();
  // "TclEvent<pid>" files in "/var/tmp" whose process is gone.
  void CleanVarTmp();
  // Every file in "/var/packages".
  void RemovePackages();

 private:
  ZelMempool* pPoolM;
};

class WaitingCount {
 public:
  // Counts the "/Database" names that begin with "Waiting".
  // REQUIRES: a database, no transaction.
  explicit WaitingCount(ZelMempool* pool);
  // The count as "%d".
  void Format(ref<ZelString>* out);
  int32_t Count() const { return nCountM; }

 private:
  ZelMempool* pPoolM;
  int32_t nCountM = 0;
};
