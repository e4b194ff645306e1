#pragma once
// DbMasterIndexer owns the guide index build of a collector pass: it feeds
// every live object to the member indexers, writes the channel and genre
// tables, builds the showing pairs, checks the required files and swaps the
// new directory in as "/GuideIndexV2".
#include <cstdint>

#include "db/maintenance/dbchannelmapper.h"
#include "db/maintenance/dbgcplugins.h"
#include "db/maintenance/dbgenremapper.h"
#include "db/maintenance/dbguideindexers.h"
#include "db/maintenance/dbshowingindexer.h"
#include "runtime/zellogger.h"

class ZelMempool;

constexpr const char* kDbGuideIndex = "/GuideIndexV2";

class DbMasterIndexer : public DbGcIndexer {
 public:
  // REQUIRES: made by operator new (size, pool).
  DbMasterIndexer();
  // Empties the build folder, loads the tables and starts the members anew.
  // REQUIRES: no current transaction (as for Visit and After).
  void Start() override;
  void Visit(DbObject* object) override;
  // With success builds, checks and installs; without, the old index stays.
  void After(int32_t fSuccess) override;

  int32_t BaseDay() const { return baseDayM; }

 private:
  ZelStatus WriteTable(const char* name, uint8_t* chunk, uint32_t bytes);
  ZelStatus WriteChannelTable();
  ZelStatus WriteGenreTable();
  bool FRequiredFilesPresent();
  void Nuke(const char* path);
  template <class F>
  void EachMember(F f);

  int32_t baseDayM;
  ref<ZelLogger> pLoggerM;
  ref<DbChannelMapper> channelsM;
  ref<DbGenreMapper> genresM;
  ref<DbKeywordIndexer> keywordM;
  ref<DbPtsIndexer> ptsM;
  ref<DbSeriesIndexer> seriesM;
  ref<DbShowingIndexer> showingM;
  ref<DbTmsIndexer> tmsM;
  ref<DbCorrelationIndexer> correlationM;
};

// Yesterday's day number by the wall clock.
int32_t DbIndexBaseDay();

// Builds "/GuideIndexV2" from the previous generation "/GuideIndex",
// widening the channel index of the Showing and Program words from 10 to 11
// bits. 0, or the first error. REQUIRES: no current transaction.
ZelStatus ConvertGuideIndex(ZelMempool* pool);

// 1 when the ArmConfig object's ForceBackhaul is non-zero, else 0.
int32_t GetForceBackhaul();
