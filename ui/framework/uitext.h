#pragma once
// Short texts the screens share: channel names and labels, a slot's
// program text, long dates and day labels, the title of the recording in
// progress, the thumbs icon of a program, the viewing log's texts, and the
// debug formatters (one line in a static buffer the next call overwrites;
// a line longer than its buffer is cut).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class DbChannelListItem;
class DbProgram;
class DbShowing;
class UiTime;
class ZelMempool;

constexpr int32_t kShowingToStringBytes = 256;
constexpr int32_t kProgramToStringBytes = 512;
constexpr int32_t kChannelToStringBytes = 64;

// Empty without an entry.
void ChannelDisplayName(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry);
void ChannelGuideText(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry, int32_t argument);
// Only on units that use the satellite guide; quiet statuses are answered.
ZelStatus SatelliteProgramTitle(ZelMempool* pool, const DbChannelListItem* entry, const DbShowing* showing,
                                ref<ZelString>* out);
// The slot's mode (0..4) from the program, flags and span in seconds.
int32_t SlotProgramMode(const DbProgram* program, int32_t flags, int32_t span);
ZelStatus SlotProgramText(ZelMempool* pool, const DbProgram* program, const DbShowing* showing, int32_t flags,
                          int32_t span, const DbChannelListItem* entry, ref<ZelString>* out);
// kinds[i] is the source kind of source index i (count of them).
void SourceLabel(ref<ZelString>* out, ZelMempool* pool, const int32_t* kinds, int32_t count,
                 const DbChannelListItem* entry);
void ChannelNumberLabel(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry);
// The separator character of two-part numbers, in a static buffer.
const char* ChannelNumberSeparator();
// The text of id0 for selector 0, of id1 for 1, else null.
ref<ZelString> ChooseResourceText(int32_t selector, RmId id0, RmId id1);
void FormatLongDate(ref<ZelString>* out, const UiTime& time, ZelMempool* pool);
// A failed read keeps the caller's title unless it was empty.
void GetRecordingInProgressTitle(ZelMempool* pool, uint32_t recordingId, ref<ZelString>* title);
// The thumbs icon of the ratings; 0 for none.
RmId GetIcon(const DbThumbsRating& programRating, const DbThumbsRating& seriesRating, bool flag);

// The viewing log's texts of a showing; the last showing's are cached.
struct ShowingLogTexts {
  int32_t channelNumber = 0;
  ref<ZelString> title, programId, callSign, stationId, inputName;
};
ZelStatus GetShowingLogTexts(const DbObjId& showing, ZelMempool* pool, ShowingLogTexts* out);
// The cache's showing reads so far (for tests).
int32_t ShowingLogTextsReads();

void ProgramTitleOrUnknown(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program);
void DayLabel(ref<ZelString>* out, ZelMempool* pool, const UiTime& local);
// In place, word by word (see the list of short words kept in capitals).
void CapitalizeWords(char* text);

const char* ShowingToStringNoRetry(const DbShowing* showing);
const char* ShowingToString(ZelMempool* pool, const DbShowing* showing);
const char* ProgramToStringNoRetry(const DbProgram* program);
const char* ProgramToString(ZelMempool* pool, const DbProgram* program);
const char* ChannelToString(const DbChannelListItem* entry);
void ProgramSourceToString(char* buffer, int32_t size, const void* source);
