#pragma once
// The iterators that hand the prioritizer one upcoming showing at a time:
// `QuickSearch` over one genre's showings, `FullSearch` over all of them
// for the night walk. Both fetch four at a time through the guide query.
// Times are whole seconds.
#include <cstdint>
#include <functional>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

struct GuideShowing {
  DbObjId showing = DbNullObjId;
  uint32_t station = 0;
  int64_t start = 0;
  int64_t end = 0;
};

// At most `max` showings from `from` on, in start-time order; with fAfter,
// continuing after that showing (its channel and time).
struct ShowingQuery {
  int32_t genre = 0;  // 0: every genre
  int64_t from = 0;
  bool fAfter = false;
  GuideShowing after;
  int32_t max = 4;
};
using ShowingSource = std::function<ZelStatus(const ShowingQuery& query, std::vector<GuideShowing>* out)>;
using ShowingClock = std::function<int64_t()>;

class ShowingIterator {
 public:
  virtual ~ShowingIterator() = default;
  virtual bool FValid() = 0;
  virtual ZelStatus Next() = 0;
  // REQUIRES: FValid().
  virtual GuideShowing Current() const = 0;
  virtual void Reset() = 0;
};

class QuickSearch : public ShowingIterator {
 public:
  QuickSearch(int32_t genre, ShowingSource source, ShowingClock clock);
  bool FValid() override;
  ZelStatus Next() override;
  GuideShowing Current() const override { return batchM[cursorM]; }
  // Showings from now + 1 h; a failing query leaves the batch empty.
  void Reset() override;
  int32_t GetGenre() const { return genreM; }
  // The batch is empty or its last showing has started.
  bool FIsDone() const;

 private:
  std::vector<GuideShowing> batchM;
  int32_t genreM;
  size_t cursorM = 0;
  int64_t resumeM;
  ShowingSource sourceM;
  ShowingClock clockM;
};

class FullSearch : public ShowingIterator {
 public:
  FullSearch(ShowingSource source, ShowingClock clock);
  bool FValid() override { return !batchM.empty(); }
  // Transient failures keep the batch; others empty it; both are returned.
  ZelStatus Next() override;
  GuideShowing Current() const override { return batchM[nIndexM]; }
  void Reset() override;
  // The night's first step: the horizon starts again at five hours ahead.
  void RestartClock() { tStartM = clockM(); }

 private:
  std::vector<GuideShowing> batchM;
  size_t nIndexM = 0;
  int64_t tStartM = 0;
  ShowingSource sourceM;
  ShowingClock clockM;
};
