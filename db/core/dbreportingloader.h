#pragma once
// ReportingDbLoader: the slice loader a downloading client runs, which tells
// the client's progress reporter how many more bytes of the stream were read
// after each group item. The reporter is held only while a run lasts.
#include <cstdint>

#include "db/core/dbsliceloader.h"
#include "runtime/zelcore.h"

class Unpacker;

// The client's progress reporter: how it shows progress is the client's own.
class DbLoadReporter : public ZelCore {
 public:
  explicit DbLoadReporter(int32_t owner) : ZelCore(owner) {}
  // bytes more of the stream were read since the last call.
  virtual void Advance(uint32_t bytes) = 0;
};

class ReportingDbLoader : public DbSliceLoader {
 public:
  // As DbSliceLoader's.
  ReportingDbLoader(int32_t mode, ZelStatus* status);
  ~ReportingDbLoader() override;

  // Runs over the unpacker as DbLoader::ProcessUnpacker, reporting to
  // reporter (may be null), which is released when the run ends.
  ZelStatus ProcessUnpacker(Unpacker* u, const char* name, DbLoadReporter* reporter);
  using DbLoader::ProcessUnpacker;
  // Advances the reporter by the bytes read since the last position;
  // 0xffff when the position went back.
  ZelStatus ReportPos(uint32_t position) override;

 private:
  ref<DbLoadReporter> pReporterM;
  uint32_t nLastPosM;
};
