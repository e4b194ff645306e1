#pragma once
// Ratings of series as the screens and the engine read and set them: the
// series' own ThumbData list (one entry, viewer index 0) backed by the
// viewer's series element. The NoRetry forms run in the caller's job and
// transaction; the others in a retried transaction of their own.
#include <string>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelstatus.h"

ZelStatus GetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating* out);
ZelStatus GetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating* out);
ZelStatus SetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating rating);
ZelStatus SetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating rating);
