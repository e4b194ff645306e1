#pragma once
// DbLoader: the slice loader's driver. A run reads packets from an
// unpacker, loads groups item by item (small items ten to a transaction),
// and loads every other object packet in its own transaction, cutting a
// packet that fails as a whole into ranges of actions that each commit on
// their own. It withdraws the collector's permission while it runs, sends
// progress events and logs its counters.
//
// Building the objects (the operations the generic reader calls, and the
// per-transaction lists) is the subclass's part.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbloaderbase.h"
#include "db/core/dbstatus.h"
#include "runtime/zelarray.h"
#include "runtime/zellogfmt.h"
#include "runtime/zeltime.h"

class KeluClipInfo;
class TmTransaction;
class Unpacker;

class DbLoader : public DbLoaderBase {
 public:
  static constexpr int32_t kAllActions = 1000000000;
  static constexpr int32_t kSmallItemsPerTransaction = 10;
  static constexpr int32_t kSplitChunk = 32;

  // status is set to 0. REQUIRES: made by operator new (size, pool) with the
  // database's pool.
  DbLoader(int32_t mode, ZelStatus* status);
  ~DbLoader() override;

  // Fixes the progress range; the environment's range is then not read.
  void SetPercentRange(int32_t startPercent, int32_t endPercent);
  // Runs over a media-file-system file, a Unix file (box path) or any
  // unpacker (no progress events). A stream that failed or could not be
  // opened answers a status even when its packets loaded.
  ZelStatus ProcessMFS(uint32_t fsid);
  ZelStatus ProcessFile(const char* path);
  ZelStatus ProcessUnpacker(Unpacker* u, const char* name);
  // One packet from the unpacker's position.
  ZelStatus Process(Unpacker* u);
  // After each group item with the stream's position; 0 or a status that is
  // logged and ignored.
  virtual ZelStatus ReportPos(uint32_t position);

  // The base's action accounting.
  int32_t FMoreActions() override;
  int32_t FNextAction() override;
  ZelStatus EndMainObj(const ZelString* serverId, int32_t version, int32_t type,
                       ZelStatus status) override;

  // Progress: the percent of a position in a total, within [start, end],
  // and the minutes left after elapsedMs at percent p (p >= 20).
  static int32_t ComputePercent(int32_t position, int32_t total, int32_t start, int32_t end);
  static int32_t MinutesLeft(int32_t percent, int64_t elapsedMs);

  // Counters, for the status line and tests.
  int32_t nActionTotalM, nActionInRangeM, nBatchM, nBatchTransM, nBadBatchM;

  // Clip space. Gathers the expirable clips of partition 12 and its free
  // estimate; 0 at once after one success. REQUIRES: no current transaction.
  ZelStatus GatherKeluClipsInfo();
  // Makes need kilobytes fit, expiring clips whose players expired, earliest
  // first, in the current transaction: 0, errDbNoClipSpace, or
  // errDbClipLoadsDisallowed when the gathering failed.
  ZelStatus EnsureClipSpace(int32_t need);
  // Let the clip's stream go in the current transaction.
  ZelStatus ExpireVideoClip(const KeluClipInfo* info);
  ZelStatus ExpireRecording(const KeluClipInfo* info);
  // Kilobytes the loader believes partition 12 still has.
  int32_t FreeEstimateKb() const { return sFreeEstimateM; }
  // The clips still expirable, earliest expiration first; the loader owns them.
  const ZelCoreArray& ClipInfos() const { return clipInfosM; }

 protected:
  // The subclass's part of every transaction attempt's end: empty the
  // placeholder and loaded lists and drop the current objects.
  virtual void ResetTransactionState() = 0;
  // Empties the subobject map when a packet's processing starts.
  virtual void ResetPacketState() = 0;
  // Deletes the secondary copy of an object file (an interrupted load's, or
  // the one a completed load superseded) in transactions of its own.
  virtual ZelStatus DeleteSecondary(uint32_t fsid) = 0;
  // After each loading transaction's commit or abort, with its status.
  virtual void TransactionEnded(ZelStatus) {}
  // When a run ends, whatever it answers.
  virtual void RunEnded() {}
  // An owner whose watches the loader's own commits leave standing (0:
  // none): what the loader itself changes it already knows.
  virtual uint32_t OwnWatchOwner() const { return 0; }
  // CommitOrAbort with the own watch owner exempt.
  ZelStatus CommitLoading(TmTransaction* trans, ZelStatus status);
  // Adds to the error detail ("%s:%s", new text first); a detail past 400
  // characters is dropped.
  void AddDetail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Counts an error and logs it with the detail (the transient ones at the
  // milestones only); answers status.
  ZelStatus RptErr(ZelStatus status, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Around a stream value: the space check before it is written, and the
  // accounting with the stream's file after it (status: the load's).
  ZelStatus BeginClipStream(int32_t nRec, int32_t sRec);
  void EndClipStream(uint32_t fsid, ZelStatus status);

  int32_t nActionMinM, nActionMaxM, nActionCurM;
  uint32_t idCurrentM;   // the file of the current main object
  int32_t fDelSecondaryM;
  uint8_t tyPacketM;
  ZelLogFmt infoM;
  ZelLogFmt errM;

 private:
  ZelStatus Run(Unpacker* u, const char* name, bool progress, bool failedIsError);
  void WaitUntilOkToStartLoading();
  void FinishedLoading(const char* name);
  ZelStatus CheckSpace();
  // A group's items; nested groups count their depth, and one nested too
  // deep answers errDbBadSlice. An item that fails with errDbBadSlice or
  // errDbSchemaViolation is reported and passed: the group answers the
  // first such status once its other items are loaded.
  ZelStatus ProcessGroup(Unpacker* u);
  ZelStatus GroupItems(Unpacker* u);
  ZelStatus GroupItem(Unpacker* u);
  ZelStatus ProcessOneGroupItem(Unpacker* u);
  ZelStatus ProcessSmallGroupItems(Unpacker* u);
  ZelStatus SmallItemsInTransaction(Unpacker* u);
  ZelStatus ProcessGeneric(Unpacker* u);
  ZelStatus GenericBatch(Unpacker* u, int32_t min, int32_t max, int32_t* actions, int32_t* done);
  ZelStatus SplitBatch(Unpacker* u, int32_t min, int32_t max, int32_t* actions, int32_t* done);
  bool FSmallItem(Unpacker* u);
  void SendProgress(int32_t percent, int64_t startMs);
  const char* ServerIdText() const;
  ZelStatus GatherActiveResources();
  ZelStatus GatherPlayers(const char* dir, uint16_t type);
  ZelStatus GatherClip(DbObjId ref, ZelTime expire);
  ZelStatus GatherRecordings(DbObjId ref, ZelTime expire);
  void KeepLatestClipInfos();
  // Partition 12's size less the reserve, minus its used space.
  ZelStatus ReadClipSpace(const char** failed);
  ZelStatus RefreshClipSpace();
  // After each loading transaction: an abort brings the expired clips back.
  void EndClipTransaction(ZelStatus status);

  int32_t fNoProgressEventsM;
  int32_t fItemSkippedM;  // the packet was skipped unread: its item's bounds pass it
  int32_t nStartPercentM, nEndPercentM, fPercentRangeSetM;
  ref<ZelString> pErrDetailM;
  int32_t nErrM;

  DbIdList activeResourcesM;
  ZelCoreArray clipInfosM;  // KeluClipInfo, earliest expiration first
  ZelCoreArray expiredM;    // expired in the open transaction
  int32_t sFreeEstimateM;
  int32_t fClipsGatheredM, fRefreshSpaceM;
  ZelStatus errGatherM;
  int32_t sClipKbM, fHandcraftM;
  int32_t nGroupDepthM = 0;  // groups being read, the outermost counting 1
};
