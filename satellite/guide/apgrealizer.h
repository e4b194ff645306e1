#pragma once
// Stores one clump: makes sure every guide object it refers to has a
// database object (a stub when it has not arrived), finds or creates each of
// its objects and copies the new data in, and turns every placeholder into a
// real reference. Built per clump, inside the writer's retried job.
#include <cstdint>
#include <map>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "satellite/guide/apgwriter.h"

class ApgClump;
class DbApgChannel;
class DbApgUpdateList;
class DbCached;
class ZelMempool;

// An ApgChannel's conditional descriptor expression as bytes (empty when it
// has none); the stored count is capped by the words that follow it.
void ApgConditionalExprBytes(const DbApgChannel* channel, std::vector<uint8_t>* bytes);

class ApgRealizer {
 public:
  // Outgoing references one transaction creates at most.
  static constexpr int32_t kRefChunk = 64;

  ApgRealizer(ZelMempool* pool, ApgClump* clump, ApgWriter::Observer* observer, ApgWriter* writer);
  ~ApgRealizer();
  ApgRealizer(const ApgRealizer&) = delete;
  ApgRealizer& operator=(const ApgRealizer&) = delete;

  ZelStatus Realize();
  ZelStatus CreateOutgoingReferences();
  // The chunk sizes CreateOutgoingReferences tried, in order.
  const std::vector<int32_t>& ChunkTries() const { return chunkTriesM; }
  int32_t Complete() const { return completeM; }

 private:
  struct Resolved {
    uint32_t objectId = 0;
    int32_t incomplete = 0;
  };
  ZelStatus CreateOutgoingReferencesChunk(size_t first, size_t count);
  ZelStatus ShouldSave(DbCached* object, bool* save);
  ZelStatus EvaluateChannelConditions(DbCached* apgChannel);
  ZelStatus RealizeObject(DbCached* object, int32_t special, DbCached** stored);
  ZelStatus RealizePrimary(DbCached* object, ref<DbCached>* stored);
  ZelStatus FindExisting(DbCached* object, uint32_t* objectId);
  ZelStatus FindUpdateList(DbApgUpdateList* list, uint32_t* objectId);
  ZelStatus PatchObjectReferences(DbCached* stored);
  ZelStatus PatchReference(DbCached* stored, DbObjId* ref);
  ZelStatus MergeChannel(DbCached* channel, ref<DbCached>* stored, bool* isNew, bool* changed);
  ZelStatus AddChannelToSource(DbCached* channel);
  void RecordObject(DbCached* object, DbCached* stored);
  uint32_t GuideIdOf(DbCached* object) const;

  ZelMempool* pPoolM;
  ref<ApgClump> clumpM;
  std::map<DbCached*, ref<DbCached>> realizedM;
  std::vector<DbCached*> savedOrderM;
  int32_t completeM = 1;
  // The object ShouldSave just found without a "/Server" name, so that its
  // realization does not search the same name again in the same
  // transaction; null otherwise.
  DbCached* pAbsentOnDiskM = nullptr;
  ref<ApgWriter> writerM;
  ApgWriter::Observer* pObserverM;
  struct Wanted {
    uint32_t id;
    uint16_t type;
    int32_t space;
  };
  std::vector<Wanted> wantedM;
  std::vector<Resolved> resolvedM[2];
  std::vector<int32_t> chunkTriesM;
  // Test seam: answers 0x30019 for chunks above this size (0: never).
  int32_t failAboveM = 0;

 public:
  void FailChunksAbove(int32_t n) { failAboveM = n; }
};
