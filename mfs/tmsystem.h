#pragma once
// TmSystem: one per volume in the shared heap (key 0x10006). It counts the
// thread transactions in progress, closes a gate around volume syncs and
// decides from the log's fill when a sync runs: at the end of a
// transaction, or in its daemon (run by mfsd).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsLock;
class ZelSema;

class TmSystem : public ZelSeed {
 public:
  TmSystem();
  ~TmSystem() override;

  // Makes (created) or finds the process's TmSystem.
  static ZelStatus Start(bool created);
  // The process's TmSystem, or null before the start.
  static TmSystem* Get();
  static void Forget();

  // From Begin / the destructor of a thread transaction.
  static void Enter();
  static void Leave();
  // Stop and readmit transactions; CloseGate waits for running ones to end.
  static void CloseGate();
  static void OpenGate();
  // End-of-transaction sync decision.
  static void Sync();
  // Set by a thread transaction's commit.
  static void SetSyncRequired();
  // The sync thread's body: loops for ever; errTmDaemonRunning when a daemon
  // exists already.
  static ZelStatus Daemon();
  // The daemon's wait between passes, in seconds (60; tests shorten it).
  static void SetDaemonPeriod(int32_t seconds);

  // Fields in order.
  ZelSema* pGateM;  // 1 when open
  ZelSema* pIdleM;  // 1 when no transaction is in progress
  ZelSema* pWakeM;  // 0: wakes the daemon early
  FsLock* pLockM;   // 502
  int32_t cTransactionInProgressM;
  int32_t fSyncRequiredM;
  int32_t fSyncInProgressM;
  int32_t fPokedM;
  int32_t nDaemonPidM;
  uint32_t nSyncCountM;  // volume syncs run (statistics)

 private:
  // CloseGate, FsVolume::Sync, clear the flags, OpenGate.
  ZelStatus RunSync();
  // Under pLockM: true when this caller is to run the sync now (required,
  // none running, the log's pressure at 2 and no daemon to wake).
  bool ClaimSyncLocked();
  // RunSync for the claimant, its failure traced.
  void FinishSync();
};
