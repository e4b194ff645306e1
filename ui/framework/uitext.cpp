// Short shared display texts, the viewing log's texts and debug lines.
#include "ui/framework/uitext.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxchannelutil.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/resourcemanager.h"
#include "runtime/hwcap.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/satellite/tvapgutil.h"

namespace {

// Builds the display strings, viewing-log texts and debug lines from database objects and string
// resources. Reads run inside DbRetryJob lambdas that may run again, so the lambdas begin by
// resetting what they fill; helpers named NoRetry open no job of their own and hand transient
// statuses up or put placeholder text in their place. Text is gathered in std::string and handed
// out through UiOut as a new string in the caller's pool. State kept between calls is gLogCache,
// which remembers the last showing logged, and the static buffers of the debug formatters and the
// channel separator.
bool UsesApg() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->UsesApg() != 0;
}

// Runs a stored title through GetGuideText and copies the result into a std::string, so the text
// outlives the temporary ref. A null result becomes empty text.
std::string Converted(ZelMempool* pool, const ZelString* stored) {
  ref<ZelString> s;
  GetGuideText(&s, pool, stored, false);
  return UiText(s.get());
}

// Either flag is enough. ProgramToStringNoRetry prints flag 1 as INCOMPLETE and flag 0 as RUBBISH,
// and the title functions here hide the title of such a program.
bool Marked(const DbProgram* program) { return program->FBitsFlag0() || program->FBitsFlag1(); }

// The last showing's log texts, kept as plain copies: the strings handed
// out live in the caller's pool, which may be gone at program exit.
struct LogCache {
  // The key of the cached texts. GetShowingLogTexts refuses a hit for file id 0, so an entry that
  // was never filled cannot answer such a request.
  DbObjId showing = DbNullObjId;
  int32_t channelNumber = 0;
  std::string title, programId, callSign, stationId, inputName;
  // Counts cache misses, raised before the fetch, so failed reads are included.
  int32_t reads = 0;
};
LogCache gLogCache;

// Serves both a cache hit and a fresh fill, so the two paths hand out the same shortened texts.
void FromCache(ZelMempool* pool, ShowingLogTexts* out) {
  out->channelNumber = gLogCache.channelNumber;
  UiOut(&out->title, pool, gLogCache.title);
  UiOut(&out->programId, pool, gLogCache.programId);
  UiOut(&out->callSign, pool, gLogCache.callSign);
  UiOut(&out->stationId, pool, gLogCache.stationId);
  UiOut(&out->inputName, pool, gLogCache.inputName);
}

const char* InputName(int32_t connector) {
  switch (connector) {
    case 1: return "RF";
    case 3: return "COM";
    case 5: return "SVID";
    case 7: return "SCART";
    case 9: return "COMP2";
    default: return "?";
  }
}

// n counts bytes, and text of n bytes or fewer comes back whole: Cut("ABCDE", 3) gives "ABC".
std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

// Tries four sources and takes the first that isn't empty: the guide's long name, the station
// name, the call sign, then the channel number as text.
void ChannelDisplayName(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry) {
  if (!entry) {
    UiOut(out, pool, "");
    return;
  }
  ref<ZelString> name;
  // The job's status is not looked at: after a failure an empty name simply leads on to the call
  // sign and number below.
  DbRetryJob(pool, [&]() -> ZelStatus {
    // Reset on every run, or a name from an abandoned try could survive into the next one.
    name = nullptr;
    // The satellite guide's long channel name comes first.
    ref<DbChannel> channel;
    if (ZelStatus s = UiGuideChannelNoRetry(entry, nullptr, &channel)) return s;
    if (channel && channel->HasApgChannel()) {
      ZelStatus s = GetApgChannelLongName(pool, channel.get(), &name);
      // A transient status must leave the lambda so that DbRetryJob sees it. Other failures, like
      // an empty long name, go on to the station name.
      if (UiFTransientStatus(s)) return s;
      if (!UiText(name.get()).empty()) return kZelOk;
    }
    ref<DbStation> station;
    ZelStatus s = entry->FetchStation(&station);
    if (s == kZelOk) station->GetName(&name);
    return s;
  });
  std::string text = UiText(name.get());
  // A null call sign is turned into "" first, because a std::string must not be built from a null
  // pointer.
  if (text.empty()) text = entry->GetCallsign() ? entry->GetCallsign() : "";
  if (text.empty()) text = ChannelNumberToString(static_cast<int32_t>(entry->GetNumber()));
  UiOut(out, pool, text);
}

void ChannelGuideText(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry, int32_t argument) {
  ref<DbChannel> channel;
  // Without an entry the job is skipped and channel stays null. A failed job also drops whatever
  // channel it had set, so both cases end in the "no guide text" answer.
  if (entry && DbRetryJob(pool, [&]() { return UiGuideChannelNoRetry(entry, nullptr, &channel); }) != kZelOk)
    channel = nullptr;
  if (!channel || !channel->HasApgChannel()) {
    UiOut(out, pool, UiRes(kRmNoGuideText));
    return;
  }
  // Replaces the caller's old string first, so stale text cannot remain if the call below leaves
  // out alone; its status is not used.
  UiOut(out, pool, "");
  GetApgChannelAboutText(pool, channel.get(), argument, out);
}

namespace {

// The title of the current program of the satellite channel of entry (else
// of the showing's station); *found 0 when there is none.
ZelStatus CurrentSatelliteTitle(ZelMempool* pool, const DbChannelListItem* entry, const DbShowing* showing,
                                ref<ZelString>* out, int32_t* found) {
  *found = 0;
  ref<DbChannel> channel;
  // No retry job here: the status goes back to the caller, which must pass it on to whoever can
  // retry.
  if (ZelStatus s = UiGuideChannelNoRetry(entry, showing, &channel)) return s;
  if (!channel || !channel->HasApgChannel()) return kZelOk;
  ref<ZelString> title;
  ZelStatus s = GetDefaultProgramTitle(pool, channel.get(), &title);
  // Only a transient failure is reported. Other failures count as having no title, with *found
  // still 0, and the caller shows its own substitute text.
  if (s != kZelOk) return UiFTransientStatus(s) ? s : kZelOk;
  if (!title) return kZelOk;
  *out = title;
  *found = 1;
  return kZelOk;
}

}  // namespace

// On units without the satellite guide out is left untouched, so the caller's earlier text stays.
ZelStatus SatelliteProgramTitle(ZelMempool* pool, const DbChannelListItem* entry, const DbShowing* showing,
                                ref<ZelString>* out) {
  if (!UsesApg()) return kZelOk;
  // Written before the lookup, which replaces it only when a title is found. The placeholder
  // therefore also stands after a transient status is returned.
  UiOut(out, pool, UiRes(kRmNoDescription));
  int32_t found = 0;
  return CurrentSatelliteTitle(pool, entry, showing, out, &found);
}

// Tests run in order of precedence: a missing program or bit 4 gives 1, then either of the low two
// bits gives 2 or 3 by length, then a marked program gives 4, and the rest 0. Flags 2 with a span
// of 1800 gives 2, with 3600 it gives 3; flags 6 gives 1 because bit 4 is tested first. The null
// test must stay first, since Marked dereferences the program.
int32_t SlotProgramMode(const DbProgram* program, int32_t flags, int32_t span) {
  if (!program || (flags & 4)) return 1;
  if (flags & 3) return span >= 3600 ? 3 : 2;
  return Marked(program) ? 4 : 0;
}

ZelStatus SlotProgramText(ZelMempool* pool, const DbProgram* program, const DbShowing* showing, int32_t flags,
                          int32_t span, const DbChannelListItem* entry, ref<ZelString>* out) {
  ref<ZelString> title;
  // A null program yields mode 1, so cases 0 and 3 can use program without a test of their own.
  // Modes 2 and 4 take the default and show empty text.
  switch (SlotProgramMode(program, flags, span)) {
    case 0:
      program->GetTitle(&title);
      UiOut(out, pool, Converted(pool, title.get()));
      return kZelOk;
    case 1: {
      if (!UsesApg()) {
        UiOut(out, pool, UiRes(kRmNoProgram));
        return kZelOk;
      }
      int32_t found = 0;
      // A transient status returns before out is written; the caller is expected to retry or keep
      // what it had.
      if (ZelStatus s = CurrentSatelliteTitle(pool, entry, showing, out, &found)) return s;
      if (!found) UiOut(out, pool, UiRes(kRmSatelliteProgram));
      return kZelOk;
    }
    case 3: {
      program->GetTitle(&title);
      std::string t = Converted(pool, title.get());
      // The paid-program format needs a title to fill in, so an empty title or a marked program
      // gets the untitled text instead.
      UiOut(out, pool, t.empty() || Marked(program) ? UiRes(kRmUntitled) : UiFormatRes(kRmPaidProgram, {t}));
      return kZelOk;
    }
    default:
      UiOut(out, pool, "");
      return kZelOk;
  }
}

void SourceLabel(ref<ZelString>* out, ZelMempool* pool, const int32_t* kinds, int32_t count,
                 const DbChannelListItem* entry) {
  int32_t index = entry ? entry->GetSource() : -1;
  int32_t kind = kinds && index >= 0 && index < count ? kinds[index] : 1;
  switch (kind) {
    case 1:
    case 4: UiOut(out, pool, UiRes(kRmSourceAntenna)); break;
    case 2:
    case 5: UiOut(out, pool, UiRes(kRmSourceCableBox)); break;
    case 3: UiOut(out, pool, UiRes(kRmSourceSatellite)); break;
    default: UiOut(out, pool, "???"); break;
  }
}

void ChannelNumberLabel(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* entry) {
  // -1 stands for "no number", the same value GetShowingLogTexts tests for.
  std::string number = ChannelNumberToString(entry ? static_cast<int32_t>(entry->GetNumber()) : -1);
  UiOut(out, pool, UiFormatRes(kRmChannelNumberLabel, {number}));
}

const char* ChannelNumberSeparator() {
  static char text[8];
  // Copied into the static buffer because the std::string from UiCharUtf8 is gone at the end of
  // this statement. A UTF-8 character takes at most 4 bytes, so 8 hold it with its terminator.
  snprintf(text, sizeof text, "%s", UiCharUtf8(static_cast<uint32_t>(RmGetInteger(kRmChannelSeparator))).c_str());
  return text;
}

ref<ZelString> ChooseResourceText(int32_t selector, RmId id0, RmId id1) {
  if (selector == 0) return RmGetString(id0);
  if (selector == 1) return RmGetString(id1);
  return nullptr;
}

void FormatLongDate(ref<ZelString>* out, const UiTime& time, ZelMempool* pool) {
  int32_t month, weekday, day, year;
  UiTime::Breakdown(time, &month, &weekday, &day, &year);
  // weekday and month are zero-based and added to the first id of a run, so the resource ids must
  // stay consecutive and in calendar order.
  std::string text = UiRes(kRmWeekdayShort + static_cast<RmId>(weekday));
  std::string monthName = UiRes(kRmMonthShort + static_cast<RmId>(month));
  // Day first gives "<weekday> 5 <month> 2024", otherwise "<weekday>, <month> 5, 2024".
  if (UiDayFirst()) {
    UiAppendF(&text, " %d ", static_cast<int>(day));
    text += monthName;
    UiAppendF(&text, " %d", static_cast<int>(year));
  } else {
    text += ", " + monthName;
    UiAppendF(&text, " %d, %d", static_cast<int>(day), static_cast<int>(year));
  }
  UiOut(out, pool, text);
}

void GetRecordingInProgressTitle(ZelMempool* pool, uint32_t recordingId, ref<ZelString>* title) {
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  ref<DbProgram> program;
  // Three jobs in a chain: each later one dereferences the object fetched by the one before, so it
  // runs only while s is still kZelOk.
  ZelStatus s = DbRetryJob(pool, [&]() { return DbRecording::Fetch(DbObjId{recordingId, -1}, &recording); });
  if (s == kZelOk) s = DbRetryJob(pool, [&]() { return recording->GetShowingObject(&showing); });
  if (s == kZelOk) s = DbRetryJob(pool, [&]() { return showing->GetProgramObject(&program); });
  if (s) {
    ZelLog(0, prierr, "UIUtils", "GetRecordingInProgressTitle failed (%s)", ZelErrorName(s));
    if (!UiText(title->get()).empty()) return;
  }
  std::string text;
  // s is tested again because a failed read with an empty old title also gets here, and then
  // program may be null.
  if (s == kZelOk && FUsableProgram(program.get())) {
    ref<ZelString> t;
    ShowingTitleToString(&t, pool, program.get(), false, false, false);
    ref<ZelString> stored;
    program->GetTitle(&stored);
    // Whether there is a title is judged by the stored one, not by the built text; without it the
    // in-progress text is used, followed by a space.
    if (!UiText(stored.get()).empty()) text = UiText(t.get());
  }
  UiOut(title, pool, text.empty() ? UiRes(kRmRecordingInProgress) + " " : text);
}

// The program's rating comes before the series'. A program rating of kind 2 shows an icon only at
// level 1, drawn with the kind 3 picture; at other levels it returns 0 without looking at the
// series.
RmId GetIcon(const DbThumbsRating& programRating, const DbThumbsRating& seriesRating, bool flag) {
  if (programRating.FKind3()) return GetThumbsIconId(programRating.GetLevel(), 3, flag);
  if (programRating.FKind2()) return programRating.GetLevel() == 1 ? GetThumbsIconId(1, 3, flag) : 0;
  if (seriesRating.FKind0()) {
    ZelLog(0, prierr, "GetIcon", "Void thumbs on series getting icon; not preserving predictions?");
    return 0;
  }
  return GetThumbsIconId(seriesRating.GetLevel(), 2, flag);
}

ZelStatus GetShowingLogTexts(const DbObjId& showingRef, ZelMempool* pool, ShowingLogTexts* out) {
  // Both halves of the id must match. File id 0 is read anew every time.
  if (showingRef.idFile != 0 && showingRef.idFile == gLogCache.showing.idFile &&
      showingRef.idSubobject == gLogCache.showing.idSubobject) {
    FromCache(pool, out);
    return kZelOk;
  }
  gLogCache.reads++;
  std::string title, programId, callSign, stationId, numberText;
  int32_t source = -1;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // All results are reset on each run, so texts from a try that ended in a transient status
    // don't mix with the next.
    title = programId = callSign = stationId = numberText = "";
    source = -1;
    ref<DbShowing> showing;
    if (ZelStatus st = DbShowing::Fetch(showingRef, &showing)) return st;
    ref<DbProgram> program;
    ref<ZelString> t;
    if (showing->GetProgramObject(&program) == kZelOk && program) {
      program->GetTitle(&t);
      title = UiText(t.get());
      // Cleared so that a program without an id isn't given its own title as the id; it gets "0"
      // below.
      t = nullptr;
      if (program->HasTmsId()) program->GetTmsId(&t);
      programId = t && UiText(t.get()).size() ? UiText(t.get()) : "0";
    }
    ref<DbStation> station;
    if (showing->GetStationObject(&station) == kZelOk && station) {
      station->GetCallSign(&t);
      callSign = UiText(t.get());
      // Cleared for the same reason: without an id of its own the station gets an empty stationId,
      // not its call sign.
      t = nullptr;
      if (station->HasTmsId()) station->GetTmsId(&t);
      stationId = UiText(t.get());
    }
    ref<DbChannelListItem> channel;
    ZelStatus st = GetChannelForStationNoRetry(pool, showing->GetStation(), &channel);
    if (st == kZelOk) {
      source = channel->GetSource();
      // -1 means the channel has no number; numberText then stays empty and the logged number
      // becomes 0.
      if (static_cast<int32_t>(channel->GetNumber()) != -1)
        numberText = ChannelNumberToString(static_cast<int32_t>(channel->GetNumber()));
    } else if (UiFTransientStatus(st)) {
      // Only a transient failure ends the run. If the channel just isn't found, the log goes on
      // with source -1 and no number.
      return st;
    }
    return kZelOk;
  });
  if (s == kZelOk) {
    ref<ZelHwCap> hw(new (pool) ZelHwCap());
    int number = 0;
    // sscanf reads the leading integer alone, so a text "12-3" would give 12; empty text matches
    // nothing and gives 0.
    gLogCache.channelNumber = sscanf(numberText.c_str(), "%d", &number) == 1 ? number : 0;
    // A digital tuner decides the name whatever the source is. Otherwise the source's connector is
    // looked up, and source -1 becomes "?" without a lookup.
    gLogCache.inputName = hw->GetDigitalTunerCount() > 0 ? "SAT"
                          : source >= 0 ? InputName(GetSignalSourceConnector(pool, source)) : "?";
    gLogCache.title = Cut(title, 40);
    gLogCache.programId = programId;
    gLogCache.callSign = Cut(callSign, 15);
    gLogCache.stationId = stationId;
    // The key is stored only on success, together with its texts. A failed read leaves the earlier
    // entry whole, still matching its own showing.
    gLogCache.showing = showingRef;
    FromCache(pool, out);
  } else {
    // After a failure the caller still gets real, empty strings rather than null refs or old
    // values.
    out->channelNumber = 0;
    for (ref<ZelString>* r : {&out->title, &out->programId, &out->callSign, &out->stationId, &out->inputName})
      UiOut(r, pool, "");
  }
  return s;
}

int32_t ShowingLogTextsReads() { return gLogCache.reads; }

void ProgramTitleOrUnknown(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program) {
  ref<ZelString> title;
  if (program && !Marked(program)) program->GetTitle(&title);
  // The test is for a null title, reached with no program, a marked one or no stored title. A
  // title that exists but is empty is shown empty.
  UiOut(out, pool, title ? Converted(pool, title.get()) : UiRes(kRmNoDescription));
}

void DayLabel(ref<ZelString>* out, ZelMempool* pool, const UiTime& local) {
  UiTime today;
  today.NowLocal();
  // local must already be in local time, as today is. The 64-bit difference lets a past day come
  // out negative: yesterday is -1. From -1 to 6 the weekday name is used; at 7 it would repeat
  // today's name, so the date is shown.
  int64_t delta = static_cast<int64_t>(local.GetDay()) - today.GetDay();
  if (delta == 0)
    UiOut(out, pool, UiRes(kRmToday));
  else if (delta >= -1 && delta <= 6)
    GetWeekdayName(out, local, pool, false);
  else
    FormatDate(out, local, pool, false, false);
}

// Words of up to three letters become capitals unless listed in kShort; all others get one capital
// and lower case: "THE nbc NEWS" becomes "The NBC News". Null or empty text is left alone.
void CapitalizeWords(char* text) {
  static const char* const kShort[] = {"a", "an", "the", "on", "of", "at", "inc", "san", "los", "del"};
  for (char* p = text; p && *p;) {
    // The cast matters: isalpha is undefined for a negative char, which bytes above 0x7F can be.
    // Digits and punctuation end a word and stay as they are.
    if (!isalpha(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    char* word = p;
    while (*p && isalpha(static_cast<unsigned char>(*p))) p++;
    size_t n = static_cast<size_t>(p - word);
    bool capitals = false;
    if (n <= 3) {
      capitals = true;
      // Compares just the word's n letters, so the beginning of an entry matches too: "in" matches
      // "inc" and becomes "In".
      for (const char* entry : kShort)
        if (strncasecmp(word, entry, n) == 0) capitals = false;
    }
    for (size_t i = 0; i < n; i++) {
      int c = static_cast<unsigned char>(word[i]);
      word[i] = static_cast<char>(capitals || i == 0 ? toupper(c) : tolower(c));
    }
  }
}

const char* ShowingToStringNoRetry(const DbShowing* showing) {
  static char line[kShowingToStringBytes];
  if (!showing) {
    snprintf(line, sizeof line, "Showing: NULL Showing!");
    return line;
  }
  ZelMempool* pool = ZelThread::CurrentPool();
  DbObjId id = showing->GetObjectRef();
  // File id 0 marks a showing with no stored object behind it. The program and station reads are
  // skipped and the placeholders stay in the line.
  bool fake = id.idFile == 0;
  std::string title = "<NULL Program>", station = "<No Station>";
  ref<DbProgram> program;
  if (!fake && showing->GetProgramObject(&program) == kZelOk && program) {
    ref<ZelString> t;
    program->GetTitle(&t);
    title = UiText(t.get());
  }
  if (!fake) {
    ref<ZelString> name;
    if (GetStationName(pool, showing->GetStation(), &name) == kZelOk) station = UiText(name.get());
  }
  UiTime start, end, duration;
  start.SetDaysSeconds(static_cast<uint32_t>(showing->GetDate()), static_cast<uint32_t>(showing->GetTime()));
  start.ToLocal();
  // The duration is wrapped as a time on day 0 so that Add can carry past midnight: 23:30 plus
  // 3600 seconds ends at 0:30. The line prints the start's date only.
  duration.SetDaysSeconds(0, static_cast<uint32_t>(showing->GetDuration()));
  end = UiTime::Add(start, duration);
  ref<ZelString> date, from, to;
  FormatDateNumeric(&date, start, pool, false, false, false);
  FormatTimeOfDay(&from, start, pool, false, false, 0, false, false);
  FormatTimeOfDay(&to, end, pool, false, false, 0, false, false);
  // A long guide title is cut with the rest of the line: a debug line must
  // never stop the box.
  snprintf(line, sizeof line, "Showing %p %s(%ld/%ld): '%s' (local time %s %s->%s on %s)",
           static_cast<const void*>(showing), fake ? "*** FAKE! *** " : "",
           static_cast<long>(static_cast<int32_t>(id.idFile)), static_cast<long>(id.idSubobject), title.c_str(),
           UiText(date.get()).c_str(), UiText(from.get()).c_str(), UiText(to.get()).c_str(), station.c_str());
  return line;
}

const char* ShowingToString(ZelMempool* pool, const DbShowing* showing) {
  const char* line = nullptr;
  DbRetryJob(pool, [&]() -> ZelStatus {
    // The lambda answers kZelOk whatever was found, since failed reads already show as
    // placeholders in the line.
    line = ShowingToStringNoRetry(showing);
    return kZelOk;
  });
  return line;
}

const char* ProgramToStringNoRetry(const DbProgram* program) {
  static char line[kProgramToStringBytes];
  if (!program) {
    snprintf(line, sizeof line, "Program: NULL Program!");
    return line;
  }
  DbObjId id = program->GetObjectRef();
  ref<ZelString> t;
  program->GetTitle(&t);
  // Null and empty differ here: a null title prints <NULL Title>, an empty one prints ''. The
  // episode title below uses <NULL Ep Title> for both and <no ep title> when the program has none.
  std::string title = t ? UiText(t.get()) : "<NULL Title>";
  std::string episode = "<no ep title>";
  if (program->HasEpisodeTitle()) {
    ref<ZelString> e;
    program->GetEpisodeTitle(&e);
    episode = UiText(e.get()).empty() ? "<NULL Ep Title>" : UiText(e.get());
  }
  DbObjId apg = program->GetApgProgram();
  // The file ids go through int32_t so they print signed: 0xFFFFFFFF shows as -1.
  snprintf(line, sizeof line, "Program %p (%ld/%ld):%s%s '%s' / '%s' (ApgProg %ld/%ld)",
           static_cast<const void*>(program), static_cast<long>(static_cast<int32_t>(id.idFile)),
           static_cast<long>(id.idSubobject), program->FBitsFlag1() ? " INCOMPLETE" : "",
           program->FBitsFlag0() ? " RUBBISH" : "", title.c_str(), episode.c_str(),
           static_cast<long>(static_cast<int32_t>(apg.idFile)), static_cast<long>(apg.idSubobject));
  return line;
}

const char* ProgramToString(ZelMempool* pool, const DbProgram* program) {
  const char* line = nullptr;
  DbRetryJob(pool, [&]() -> ZelStatus {
    line = ProgramToStringNoRetry(program);
    return kZelOk;
  });
  return line;
}

const char* ChannelToString(const DbChannelListItem* entry) {
  static char line[kChannelToStringBytes];
  if (!entry)
    snprintf(line, sizeof line, "<NULL channel>");
  else
    snprintf(line, sizeof line, "<channel %s (source #%d)>",
             ZelDumperChannelNumber(static_cast<int32_t>(entry->GetNumber())), static_cast<int>(entry->GetSource()));
  return line;
}

// Prints the address alone; source is not dereferenced, so null is allowed. Without a buffer or
// with a size of 0 or less nothing is written.
void ProgramSourceToString(char* buffer, int32_t size, const void* source) {
  if (buffer && size > 0) snprintf(buffer, static_cast<size_t>(size), "ProgramSource %p", source);
}
