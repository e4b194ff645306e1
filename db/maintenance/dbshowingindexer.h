#pragma once
// DbShowingIndexer builds the time-ordered guide indexes after the pass:
// channel by channel it walks the schedule and writes the Showing, Program
// and Genre pairs, and marks the genre table's hour bits.
#include <cstdint>

#include "db/core/dbindexreader.h"
#include "db/core/dbindexwriter.h"
#include "db/maintenance/dbchannelmapper.h"
#include "db/maintenance/dbgenremapper.h"
#include "runtime/zellogger.h"

class DbShowingIndexer : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool); the base day is yesterday's day number.
  DbShowingIndexer(int32_t baseDay, DbChannelMapper* channels, DbGenreMapper* genres);
  // Reads the finished ProgramToSeries pair of the build folder and writes
  // the three pairs there; the first set-up or finish error. REQUIRES: no
  // current transaction.
  ZelStatus Build();

 private:
  struct Showing {
    int32_t date, time, duration;
    uint32_t program;
  };
  void VisitStationDay(uint32_t fsid, int32_t channel, uint8_t* channelGenres);
  void IndexShowing(const Showing& s, int32_t channel, uint8_t* channelGenres);
  void LookUpProgram(uint32_t program, uint32_t* series, int32_t* genres, int32_t* count);

  int32_t baseDayM;
  int64_t horizonM;  // seconds since 1970
  ref<ZelLogger> pLoggerM;
  ref<DbChannelMapper> channelsM;
  ref<DbGenreMapper> genresM;
  ref<DbIndexReader> ptsM;
  ref<DbIndexWriter> showingM;
  ref<DbIndexWriter> programM;
  ref<DbIndexWriter> genreM;
};
