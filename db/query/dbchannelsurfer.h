#pragma once
// Channel surfers: which channel comes next when the viewer steps through
// the lineup, over all, favourite or surf channels, or only over channels
// showing programs of given genres in a time window. They read the lineup
// and the guide and never change the database; call them inside a job.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbChannelListItem;

// Surfer flags.
enum : uint32_t { kDbSurfFavorite = 1, kDbSurfSurf = 2, kDbSurfAll = 4, kDbSurfWrap = 0x10 };

class DbChannelSurfer : public ZelCore {
 public:
  explicit DbChannelSurfer(uint32_t flags);
  // The channel to start on, from the viewer's current one.
  virtual ZelStatus SurfStart(DbChannelListItem* current, ref<DbChannelListItem>* out) = 0;
  // The next qualifying channel in direction (+1 down, -1 up), or
  // errDbNotFound when none qualifies.
  virtual ZelStatus SurfNext(DbChannelListItem* item, int32_t direction, ref<DbChannelListItem>* out) = 0;
  // *accept by the flags alone: 4 any, else 2 surf and in guide, else 1
  // favourite and in guide.
  virtual ZelStatus FAcceptChannel(DbChannelListItem* item, int32_t* accept);

  uint32_t flagsM;
};

class DbAllChannelSurfer : public DbChannelSurfer {
 public:
  // Make with operator new (size, pool).
  explicit DbAllChannelSurfer(uint32_t flags) : DbChannelSurfer(flags) {}
  // current itself when accepted, else the next one down.
  ZelStatus SurfStart(DbChannelListItem* current, ref<DbChannelListItem>* out) override;
  // Steps the lineup until FAcceptChannel accepts; a full cycle answers
  // errDbNotFound.
  ZelStatus SurfNext(DbChannelListItem* item, int32_t direction, ref<DbChannelListItem>* out) override;
};

// Accepts a channel only when its schedule in "/Schedule" shows a program
// with every wanted genre in the window: reads each channel's days.
class DbSlowGenreChannelSurfer : public DbAllChannelSurfer {
 public:
  // Make with operator new (size, pool); genres are copied.
  DbSlowGenreChannelSurfer(uint32_t flags, const ZelArray& genres, const ZelTime& start, const ZelTime& end);
  ZelStatus FAcceptChannel(DbChannelListItem* item, int32_t* accept) override;

  ZelArray genresM;
  ZelTime startM;
  ZelTime endM;

 private:
  ZelStatus DayMatches(uint32_t dayFsid, int32_t* match);
};

// Builds its channels once per start from the guide's genre index, then
// steps through them in memory.
class DbGenreChannelSurfer : public DbChannelSurfer {
 public:
  // Make with operator new (size, pool); genres are copied.
  DbGenreChannelSurfer(uint32_t flags, const ZelArray& genres, const ZelTime& start, const ZelTime& end);
  // current when it is one of the channels, else the next one down, else
  // the next one up; errDbNotFound when there are none.
  ZelStatus SurfStart(DbChannelListItem* current, ref<DbChannelListItem>* out) override;
  ZelStatus SurfNext(DbChannelListItem* item, int32_t direction, ref<DbChannelListItem>* out) override;

  ZelArray genresM;
  int32_t listFlagM;
  ZelTime startM;
  ZelTime endM;
  ZelCoreArray channelsM;  // of DbChannelListItem, in station-table order

 private:
  ZelStatus BuildChannels(const ZelArray& positions);
  ZelStatus FindStations(const ZelArray& positions, ZelArray* stations);
};
