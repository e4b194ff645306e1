#pragma once
// What stands between the satellite's texts and the screens: guide texts
// with markup turned into display text, card and service texts cleaned into
// a fixed buffer, the guide coverage the guide manager reports, a station's
// schedule status, and the dealer demonstration mode the card decides.
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgtext.h"
#include "ui/framework/uitime.h"
#include "ui/satellite/formatservicetext.h"

class DbApgProgram;
class DbChannel;
class DbProgram;
class ZelArray;
class ZelCoreArray;
struct DbObjId;
class ZelMempool;

// A usable dealer record is exactly this long.
constexpr int32_t kDealerPipBytes = 127;
// The dealer record's database path.
constexpr char kDealerPipPath[] = "/State/DealerPip";

// The television process's phrases and number formats for the guide's time
// markup; slots 1 to 4 from the string resources, the others literal.
class TvApgUtilHtmlResources : public ApgHtmlResources {
 public:
  const char* DateWeekdayName(int32_t weekday) override;
  const char* WeekdayName(int32_t weekday) override;
  const char* MonthName(int32_t month) override;
  const char* AmPm(int32_t beforeNoon) override;
  const char* Noon() override { return "Noon"; }
  const char* DateAtFormat() override { return "%s at %s"; }
  const char* WeekdayAtFormat() override { return "%s at %s"; }
  const char* TodayAtFormat() override { return "Today at %s"; }
  const char* TonightAtFormat() override { return "Tonight at %s"; }
  const char* TomorrowAtFormat() override { return "Tomorrow at %s"; }
  const char* ShortDateFormat() override { return "%s %d/%d"; }
  const char* TimeDateFormat() override { return "%s %d/%d"; }
  const char* LongDateFormat() override { return "%s %s %d, %d"; }
  const char* LongTimeFormat() override { return "%d:%02d:%02d%s"; }
  const char* TimeFormat() override { return "%d:%02d%s"; }
  const char* HourFormat() override { return "%d%s"; }

 private:
  // The texts handed out live as long as this provider (one conversion).
  const char* Keep(uint32_t id);
  ref<ZelString> keptM[8];
  int32_t nKeptM = 0;
};

struct TvApgUtil {
  // Display text of a guide text: a null text gives "", a box without the
  // satellite guide gets the text back as it is, markup and all.
  static void ApgTextToString(ref<ZelString>* out, ZelMempool* pool, const ZelString* text);
};

// The guide coverage of a report (EVT_APG_STATUS sub-code 4) at now: the
// share of the reference span the data covers, in unsigned 32-bit
// arithmetic (0 when the reference end is now; above 100 past it), the
// over-half flag (above 50) and the data end.
void ComputeGuideCoverage(const EvtEvent& report, const ZelTime& now, int32_t* overHalf, uint32_t* percent,
                          ZelTime* dataEnd);
void ComputeGuideCoverage(const EvtEvent& report, int32_t* overHalf, uint32_t* percent, ZelTime* dataEnd);

// Channel and program texts of a Channel object (in/out strings change only
// with a new text). The statuses are the fetches': a transient one asks the
// caller's retry; other failures leave the string and answer 0 where noted.
ZelStatus GetApgChannelLongName(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text);
// Its own retried job; with withStatus the schedule status is added.
void GetApgChannelAboutText(ZelMempool* pool, DbChannel* channel, int32_t withStatus, ref<ZelString>* text);
// The same inside the caller's job; the fetch's status.
ZelStatus GetApgChannelAboutTextNoRetry(ZelMempool* pool, DbChannel* channel, int32_t withStatus,
                                        ref<ZelString>* text);
ZelStatus GetDefaultProgramTitle(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text);
ZelStatus GetDefaultProgramDescription(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text);

// The genre names of a guide program's categories appended to text in one
// line: selection 0 takes bit 17 set, 1 bit 17 clear, 2 bit 16 set (each
// name then after separator 0x25002A; the others between names, 0x25002B).
// Codes 32..41 and omitted genres only when asked; at most maxCount names.
int32_t AppendProgramGenreNames(ZelMempool* pool, ZelString* text, DbApgProgram* program, int32_t selection,
                                int32_t includeOmitted, int32_t includeCodes32To41, int32_t maxCount);
// The codes and display names ("" for none) of a Program's categories with
// bit 16 set, parallel. REQUIRES: a job.
ZelStatus GetProgramGenres(ZelMempool* pool, DbProgram* program, ZelArray* codes, ZelCoreArray* names);

// A channel whose SCIDs for the viewer's language and AC-3 choice carry no
// video but an audio stream, on a box with a digital satellite tuner.
// *flag 0 otherwise; no tuner or no channel is 0 with status 0. The
// settings' and guide's failures are returned (REQUIRES: a job).
ZelStatus FAudioOnlyChannelNoRetry(const DbObjId* channel, int32_t* flag);
// The same in a retried job of its own; 0 when it fails, and 0 without a
// job on a satellite unit whose database volume is not there.
int32_t FAudioOnlyChannel(ZelMempool* pool, const DbObjId* channel);
// False on a satellite unit without a mounted database volume; the first
// such answer of the process logs the status under who.
bool TvDatabaseReachable(const char* who);
// The SCID rule: no video (0xFFFF) and an audio stream.
inline int32_t FAudioOnlyScids(uint16_t video, uint16_t audio) { return video == 0xFFFF && audio != 0xFFFF ? 1 : 0; }

// The system-information screen's guide texts from a coverage report: the
// time the data still covers, its end, the date two days on, and the two
// coverage values. 0 for a null report (the flags then 0, nothing written).
int32_t GetGuideCoverageTexts(ZelMempool* pool, const EvtEvent* report, ref<ZelString>* remaining, UiTime* dataEnd,
                              ref<ZelString>* dateText, int32_t* overHalf, uint32_t* percent);

// One "/Schedule" entry name as the schedule status reads it.
struct ApgScheduleEntry {
  ZelTime start;
  ZelTime end;
  int32_t complete = 0;
};
// The status of a station's schedule entries (names of one station, in name
// order) at now: the last end kept, whether a hole or an overlap lies
// between entries and whether any is partial; entries that ended are left out.
void ApgScheduleStatus(const ApgScheduleEntry* entries, int32_t count, const ZelTime& now, ZelTime* lastEnd,
                       int32_t* holes, int32_t* partial);
// Replaces *text with "%s (data until %s, %s, %s)" for the channel's
// station, read from "/Schedule" outside transactions.
void GetScheduleStatusText(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text);

// The dealer record from its Pip list (the low byte of word 0 is the
// length, then four bytes to a word, first byte highest): 0 with the 127
// bytes, else 0xFFFF (another length, or fewer words than the length
// needs). The record goes whole, NUL bytes included.
ZelStatus ApgUnpackDealerPip(const int32_t* words, int32_t count, uint8_t out[kDealerPipBytes]);
// "/State/DealerPip": its message tag and record (a pool block the caller
// frees; null with 0xFFFF when unusable). REQUIRES: a job.
ZelStatus ReadDealerPipNoRetry(ZelMempool* pool, int32_t* tag, uint8_t** record);
// 1 when the access card accepts the dealer record, else 0 (no record, no
// card, a failed exchange). Blocks on the card's answer.
int32_t FDealerDemo(ZelMempool* pool);
// Card messages 0x0801 and 0x080E: demo mode follows the card's answer
// whenever the process has a card.
void UpdateDealerDemoMode(ZelMempool* pool);
// Start of the interface and the main menu: the same, once set-up is done.
void InitDealerDemoMode(ZelMempool* pool);
