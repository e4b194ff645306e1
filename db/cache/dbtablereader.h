#pragma once
// The guide indexes' two small tables of fixed-width records (channel and
// genre), each read once per process and read again only after the index
// directory was replaced; and the set of watches that tells a copy is stale.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbCached;
class ZelLockUnshared;
class ZelMempool;
class ZelString;

class DbFsidWatchList {
 public:
  // A new owner number; no watch yet.
  explicit DbFsidWatchList(ZelMempool* pool);
  // Watches under the caller's owner number, which the caller frees.
  DbFsidWatchList(ZelMempool* pool, uint32_t owner);
  ~DbFsidWatchList();
  DbFsidWatchList(const DbFsidWatchList&) = delete;
  DbFsidWatchList& operator=(const DbFsidWatchList&) = delete;

  void Add(uint32_t fsid);
  void AddObject(const DbCached* handle);
  // The first broken watch's status in order (0x10014), 0 when none broke.
  ZelStatus FirstChanged();
  void Clear();

  uint32_t ownerM;
  ZelArray fsidsM;
  int32_t ownOwnerM;
};

class DbTableReader : public ZelCore {
 public:
  // Make with operator new (size, pool): reads directory/fileName on first use.
  DbTableReader(const char* directory, const char* fileName);
  ~DbTableReader() override;

  // The table, read again when the directory watch broke. REQUIRES: the
  // lock held. errDbNotFound for a missing file or directory, 0x30001 for
  // a file shorter than its count says.
  ZelStatus Read();
  uint32_t GetReadCount() const { return readCountM; }

 protected:
  // Big-endian word at byte offset of the table. REQUIRES: inside it.
  uint32_t Word(uint32_t offset) const;
  // Whether a table of size bytes holds every record its count names.
  virtual bool FSized(uint32_t size) const = 0;

 public:
  // Fields in order.
  ZelLockUnshared* pLockM;
  uint8_t* pTableM;
  uint32_t tableSizeM;
  ref<ZelString> directoryM;
  ref<ZelString> tablePathM;
  DbFsidWatchList watchesM;
  uint32_t readCountM;

 private:
  ZelStatus ReadFile();
};

// "/GuideIndexV2/ChannelTable": N, then N records {station id, number}.
class DbChannelTableReader : public DbTableReader {
 public:
  DbChannelTableReader();
  ZelStatus GetStation(int32_t index, DbObjId* station);
  ZelStatus GetStationAndNumber(int32_t index, DbObjId* station, int32_t* number);
  ZelStatus FindStationAndNumber(const DbObjId& station, int32_t number, int32_t* index);
  ZelStatus FindStation(uint32_t stationId, int32_t* index);

 protected:
  bool FSized(uint32_t size) const override;

 private:
  int32_t Count() const;
};

// "/GuideIndexV2/GenreTable": a word, N, then N records of 48 bytes that
// begin with the genre value.
class DbGenreTableReader : public DbTableReader {
 public:
  DbGenreTableReader();
  ZelStatus GetValue(int32_t index, int32_t* value);
  ZelStatus FindValue(int32_t value, int32_t* index);

 protected:
  bool FSized(uint32_t size) const override;

 private:
  int32_t Count() const;
};
