#pragma once
// The words screens show for programs, showings, stations and channels:
// full descriptions, titles and their sort forms, ratings and advisories,
// genre and cast lists, channel numbers and station names. X runs XNoRetry
// in a retried job; XNoRetry runs in the caller's job. Every text is a new
// string in the caller's pool, owned by the caller.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelstring.h"

class DbChannel;
class DbChannelListItem;
class DbProgram;
class DbShowing;
class DbStation;
class ZelMempool;

// Kind flags of a title or description.
constexpr int32_t kUiKindPaid = 0x1;
constexpr int32_t kUiKindPaidToo = 0x2;
constexpr int32_t kUiKindNoProgram = 0x4;

// The genre mapper the recorder will hold; until then none is set and
// every code is "not found".
class UiGenreMapper {
 public:
  virtual ~UiGenreMapper() = default;
  // The code's name and whether the satellite guide shows it; errDbNotFound
  // for an unknown code, any other status ends the list.
  virtual ZelStatus Lookup(int32_t code, ref<ZelString>* name, int32_t* shown) = 0;
};
void SetUiGenreMapper(UiGenreMapper* mapper);
UiGenreMapper* GetUiGenreMapper();

// True when the handle is present and marked neither rubbish nor incomplete.
bool FUsableProgram(const DbProgram* program);

ZelStatus GetFullProgramDescriptionNoRetry(ref<ZelString>* out, ZelMempool* pool, DbProgram* program,
                                           DbShowing* showing, bool withAdvisories, bool withContentBits,
                                           bool withGenres, bool compact, int32_t kindFlags,
                                           DbChannelListItem* channel);
// The empty text when the job failed.
void GetFullProgramDescription(ref<ZelString>* out, ZelMempool* pool, DbProgram* program, DbShowing* showing,
                               bool withAdvisories, bool withContentBits, bool withGenres, bool compact,
                               int32_t kindFlags, DbChannelListItem* channel);
// maximum 0: all genres.
ZelStatus GetGenreListText(ZelMempool* pool, const DbProgram* program, bool compact, int32_t maximum,
                           ref<ZelString>* out);
void GetGenreText(ref<ZelString>* out, ZelMempool* pool, int32_t code, const ZelString* name);
// "last|first" as "first last"; a static buffer the next call overwrites.
const char* GetCreditName(const char* stored);
void GetGuideText(ref<ZelString>* out, ZelMempool* pool, const ZelString* stored, bool raw);
// The Channel object of entry, else of the in-guide entry of the showing's
// station; null when there is none or it cannot be read. Only a transient
// status is answered.
ZelStatus UiGuideChannelNoRetry(const DbChannelListItem* entry, const DbShowing* showing, ref<DbChannel>* out);
// REQUIRES: text not null (assertion AppendAdvisoriesOntoString). Answers
// the number of names appended.
int32_t AppendAdvisoriesOntoString(ZelMempool* pool, ZelString* text, const DbProgram* program,
                                   const DbShowing* showing, bool letters, bool secondSet);
void GetRatingText(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program, const DbShowing* showing,
                   bool longForm, bool withAdvisories, bool advisorySecondSet);
void GetMpaaRatingText(ref<ZelString>* out, ZelMempool* pool, bool longForm, const DbProgram* program);
void ShowingTitleToString(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program, bool withEpisode,
                          bool sortForm, bool raw);
void MakeSortTitle(ref<ZelString>* out, ZelMempool* pool, const ZelString* title);
ZelStatus GetProgramTitleTextNoRetry(ref<ZelString>* out, ZelMempool* pool, DbProgram* program,
                                     DbShowing* showing, int32_t kindFlags, DbChannelListItem* channel);
void GetProgramTitleText(ref<ZelString>* out, ZelMempool* pool, DbProgram* program, DbShowing* showing,
                         int32_t kindFlags, DbChannelListItem* channel);
ZelStatus GetNoProgramTitleText(ref<ZelString>* out, ZelMempool* pool, DbChannelListItem* channel,
                                DbShowing* showing);

// "???" for -1; a static buffer the next call overwrites.
const char* ChannelNumberToString(int32_t number);
void FormatChannelNumber(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* channel);
void GetChannelNumberAndCallSign(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* channel);
ZelStatus GetStationName(ZelMempool* pool, const DbObjId& station, ref<ZelString>* out);
void GetStationNameOrEmpty(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station);
ZelStatus GetStationCallSignNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station);
void GetStationCallSign(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station);
ZelStatus GetStationChannelNumberTextNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station);
void GetStationChannelNumberText(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station);

// A status the retried job repeats on (passed back at once by the bodies).
bool UiFTransientStatus(ZelStatus status);

class DbRecording;
class DbSeries;

// The interface-wide clock form: false (twelve hours) until the
// interface's settings hold one.
bool UiTwentyFourHourClock();
void SetUiTwentyFourHourClock(bool on);

// 0x30020 without a recording.
ZelStatus RecordingTitleToStringNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbRecording* recording,
                                        bool withEpisode, bool stationAndTime);
// The empty text when the job failed.
void RecordingTitleToString(ref<ZelString>* out, ZelMempool* pool, const DbRecording* recording, bool withEpisode,
                            bool stationAndTime);
void GetSeriesTitleText(ref<ZelString>* out, ZelMempool* pool, const DbSeries* series, bool sortForm, bool raw);
ZelStatus GetSeriesAndStationText(ZelMempool* pool, const DbSeries* series, const DbObjId& station, bool sortForm,
                                  ref<ZelString>* out, bool withStation);

// Its name, or the 0x2003D text for an absent object.
template <class Named>
void GetNameOrDefault(ref<ZelString>* out, ZelMempool* pool, const Named* object) {
  if (object) {
    object->GetName(out);
    if (*out) return;
  }
  *out = RmGetString(0x2003D);
  (void)pool;
}

// Showcase and package items (the same attribute names on both).
template <class Item>
ZelStatus GetShowcaseItemTitleNoRetry(ZelMempool* pool, const Item* item, ref<ZelString>* out, bool withClip);
template <class Item>
ZelStatus GetShowcaseItemDescriptionNoRetry(ZelMempool* pool, const Item* item, ref<ZelString>* out);
// The title in a retried job of its own.
template <class Item>
ZelStatus GetShowcaseItemTitle(ZelMempool* pool, const Item* item, ref<ZelString>* out, bool withClip);
// The item's availability (not expired and backed), for a package item the
// number of the package's available items (0 otherwise), and its title.
ZelStatus GetShowcaseItemSummary(ZelMempool* pool, const DbObjId& item, bool withClip, int32_t* available,
                                 int32_t* availableItems, ref<ZelString>* title);

class TvProgramSource;
// The title of the series a series pass records, with its station when the
// pass names one; the empty text (and the fetch's status) for a source
// without series.
ZelStatus GetProgramSourceTitle(ZelMempool* pool, const TvProgramSource* source, bool sortForm, ref<ZelString>* out);
