#pragma once
// How a program's rating is chosen: the viewer's own series rating, then
// the prediction from correlated series, then the naive-Bayes model. The
// database side fetches the program and series and answers the two
// predictions; this decides and writes the trace.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelstatus.h"

struct RateProgramInputs {
  DbObjId program = DbNullObjId;
  bool fProfile = true;
  bool fRubbish = false;   // Bits bit 0 or 1
  bool fNew = false;       // not yet stored
  bool fHasSeries = true;
  std::string seriesTitle;
  DbThumbsRating seriesRating;  // first ThumbData value, or none
};

// out starts as no rating. A failing prediction's status is returned with
// out unchanged from the steps before; trace may be null.
ZelStatus RateProgramDecide(const RateProgramInputs& in,
                            const std::function<ZelStatus(DbThumbsRating*)>& predictFromCorrelations,
                            const std::function<ZelStatus(DbThumbsRating*)>& naiveBayes, DbThumbsRating* out,
                            FILE* trace);

// A showing's channel carries no picture: on units with digital tuners,
// its definition's video service id is 0xFFFF and unlike the audio one.
// Such channels are not rated.
bool FAudioOnlyServiceIds(bool fDigitalTuner, uint16_t videoServiceId, uint16_t audioServiceId);
