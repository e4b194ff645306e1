#pragma once
// Ratings as the screens and the engine read and set them: a series' own
// ThumbData list (one entry, viewer index 0) backed by the viewer's series
// element, and a showing's rating in the program element of its program. The NoRetry forms run in the caller's job and
// transaction; the others in a retried transaction of their own.
#include <string>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelstatus.h"

ZelStatus GetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating* out);
ZelStatus GetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating* out);
ZelStatus SetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating rating);
ZelStatus SetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating rating);

// The rating of the program's series; errDbNotFound for a program marked
// removed (Bits bit 0 or 1) or without a Series.
ZelStatus GetThumbsForProgramNoRetry(DbObjId program, const std::string& viewer, DbThumbsRating* out);
ZelStatus GetThumbsForProgram(DbObjId program, const std::string& viewer, DbThumbsRating* out);
// The rating held by the program element of the showing's program.
ZelStatus GetThumbsForShowingNoRetry(DbObjId showing, const std::string& viewer, DbThumbsRating* out);
ZelStatus GetThumbsForShowing(DbObjId showing, const std::string& viewer, DbThumbsRating* out);
// Stores the rating in that element; the stored rating is announced as
// event 35/0 with the showing.
ZelStatus SetThumbsForShowingNoRetry(DbObjId showing, const std::string& viewer, DbThumbsRating rating);
ZelStatus SetThumbsForShowing(DbObjId showing, const std::string& viewer, DbThumbsRating rating);
// A recording was asked for: the series and the showing's program get an
// implicit +1 (or the showing's own verdict) unless the series is rated.
// showing {0, 0}: the series alone. *series becomes the program's series;
// the retried form works on a copy. A showing whose program is missing,
// marked removed or without a series changes nothing and answers 0.
ZelStatus SetImplicitThumbsNoRetry(const std::string& viewer, DbObjId showing, DbObjId* series);
ZelStatus SetImplicitThumbs(const std::string& viewer, DbObjId showing, DbObjId series);
// A series reference answers the series' rating, any other the rating of
// the program's series (GetThumbsForProgramNoRetry). In the caller's
// transaction when there is one, else in a retried one of its own.
ZelStatus GetThumbsForSeriesOrProgram(DbObjId item, const std::string& viewer, DbThumbsRating* out);
