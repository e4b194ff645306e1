/*
 * Turns satellite guide data into what the screens show: converted texts, guide coverage, genre
 * lists, the audio-only flag and the dealer demonstration mode. The NoRetry functions return a
 * status and are meant to run inside a database job; their wrappers run them through DbRetryJob,
 * which may repeat the body, so an attempt has to start from fresh outputs. The calculations
 * (coverage against a given now, schedule status, record unpacking) take plain values and touch no
 * database. Demonstration mode goes from the stored record through the access card to the setting.
 */
#include "ui/satellite/tvapgutil.h"


#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbnamepath.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsinit.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/showingtext.h"
#include "ui/satellite/apggenremapper.h"

namespace {

// The first three are bases to which a weekday or month number is added, so weekday 3 reads
// 0x80014. The names must therefore stand at consecutive ids.
constexpr RmId kRmDateDayName = 0x80011;
constexpr RmId kRmDayName = 0x50011;
constexpr RmId kRmMonthName = 0x90011;
constexpr RmId kRmMorning = 0x20054;
constexpr RmId kRmAfternoon = 0x20055;
// Words a 127-byte record needs after its length word.
constexpr int32_t kDealerPipWords = (kDealerPipBytes + 3) / 4;

int32_t UsesApg() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->UsesApg();
}

}  // namespace

// ---- text conversion

const char* TvApgUtilHtmlResources::Keep(uint32_t id) {
  // The returned pointer borrows from the reference kept in the ring, so it holds until the eighth
  // later text takes that slot or this object goes. A missing resource gives "" and uses no slot.
  ref<ZelString> text = RmGetString(id);
  if (!text) return "";
  // Eight texts are the most one time tag asks for; past that the oldest goes.
  keptM[nKeptM++ % 8] = text;
  return text->Utf8();
}

const char* TvApgUtilHtmlResources::DateWeekdayName(int32_t weekday) {
  return Keep(kRmDateDayName + static_cast<uint32_t>(weekday));
}
const char* TvApgUtilHtmlResources::WeekdayName(int32_t weekday) {
  return Keep(kRmDayName + static_cast<uint32_t>(weekday));
}
const char* TvApgUtilHtmlResources::MonthName(int32_t month) {
  return Keep(kRmMonthName + static_cast<uint32_t>(month));
}
const char* TvApgUtilHtmlResources::AmPm(int32_t beforeNoon) { return Keep(beforeNoon ? kRmMorning : kRmAfternoon); }

// Sets out on each path, so callers get a string even for null. Markup is expanded only on a box
// that uses the satellite guide; if the expansion yields nothing, the text is copied with its
// markup.
void TvApgUtil::ApgTextToString(ref<ZelString>* out, ZelMempool* pool, const ZelString* text) {
  if (!text) {
    *out = new (pool) ZelString("");
    return;
  }
  if (UsesApg() == 1) {
    TvApgUtilHtmlResources resources;
    int32_t truncated = 0;
    ref<ZelString> expanded;
    ApgExpandMarkup(pool, text->Utf8(), &resources, GetTimeZoneOffset(1), FDaylightSavings(1), -1, &truncated,
                    &expanded);
    if (expanded) {
      *out = expanded;
      return;
    }
  }
  *out = new (pool) ZelString(text->Utf8());
}

// ---- guide coverage

void ComputeGuideCoverage(const EvtEvent& report, const ZelTime& now, int32_t* overHalf, uint32_t* percent,
                          ZelTime* dataEnd) {
  *overHalf = 0;
  *percent = 0;
  // Reads four bytes as a day number and a minute of that day, both high byte first. The reference
  // end starts at byte 10 and the data end at byte 14.
  auto pair = [&](int32_t offset) {
    const int32_t day = report.Byte(offset) << 8 | report.Byte(offset + 1);
    const int32_t minute = report.Byte(offset + 2) << 8 | report.Byte(offset + 3);
    ZelTime t;
    t.FromDaySeconds(day, minute * 60);
    return t;
  };
  ZelTime referenceEnd = pair(10);
  ZelTime end = pair(14);
  *dataEnd = end;
  // Both ends are raised to now because the differences below are unsigned: an end in the past
  // would become a huge number. The caller's data end was stored before this and keeps its real
  // value.
  if (referenceEnd < now) referenceEnd = now;
  if (end < now) end = now;
  const int64_t nowSeconds = now.Value() / ZelTime::kNsPerSec;
  const int64_t referenceSeconds = referenceEnd.Value() / ZelTime::kNsPerSec;
  if (referenceSeconds != nowSeconds) {
    // Whole seconds and integer division cut the percentage down: 43260 of 86400 seconds gives 50,
    // and the flag needs at least 51. The product fits 32 bits up to 42949672 seconds, about 497
    // days.
    const uint32_t covered = static_cast<uint32_t>(end.Value() / ZelTime::kNsPerSec - nowSeconds);
    const uint32_t span = static_cast<uint32_t>(referenceSeconds - nowSeconds);
    *percent = span ? covered * 100u / span : 0;
  }
  *overHalf = *percent > 50 ? 1 : 0;
}

void ComputeGuideCoverage(const EvtEvent& report, int32_t* overHalf, uint32_t* percent, ZelTime* dataEnd) {
  ZelTime now;
  now.SetNow();
  ComputeGuideCoverage(report, now, overHalf, percent, dataEnd);
}

// ---- channel and program texts

namespace {

constexpr RmId kRmUntitled = 0x20014;
constexpr RmId kRmGenreLead = 0x25002A;
constexpr RmId kRmGenreSeparator = 0x25002B;

// The channel's ApgChannel's default program, unless its Bits flags hide it.
ZelStatus DefaultProgram(DbChannel* channel, ref<DbProgram>* out) {
  *out = nullptr;
  ref<DbApgChannel> guide;
  ZelStatus s = channel->GetApgChannelObject(&guide);
  // Each step runs only if the one before succeeded. A channel without a guide object or a default
  // program ends with an ok status and a null program, which callers must check for.
  if (s == kZelOk && guide && guide->HasDefaultProgram()) s = guide->GetDefaultProgramObject(out);
  if (s == kZelOk && *out && ((*out)->FBitsFlag0() || (*out)->FBitsFlag1())) *out = nullptr;
  return s;
}

}  // namespace

// With a null channel, no guide object or no long name, the text stays as it was, so the caller
// can fill in a fallback beforehand.
ZelStatus GetApgChannelLongName(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text) {
  if (!channel) return kZelOk;
  ref<DbApgChannel> guide;
  ZelStatus s = channel->GetApgChannelObject(&guide);
  if (s != kZelOk || !guide || !guide->HasLongName()) return s;
  ref<ZelString> name;
  guide->GetLongName(&name);
  TvApgUtil::ApgTextToString(text, pool, name.get());
  return kZelOk;
}

ZelStatus GetApgChannelAboutTextNoRetry(ZelMempool* pool, DbChannel* channel, int32_t withStatus,
                                        ref<ZelString>* text) {
  if (!channel) return kZelOk;
  ref<DbApgChannel> guide;
  ZelStatus s = channel->GetApgChannelObject(&guide);
  if (s != kZelOk || !guide) return s;
  // This reference keeps the old string alive while the conversion below replaces *text. The old
  // string is also the starting point when the channel has no about text.
  ref<ZelString> about = *text;
  if (guide->HasAboutText()) guide->GetAboutText(&about);
  if (withStatus) GetScheduleStatusText(pool, channel, &about);
  TvApgUtil::ApgTextToString(text, pool, about.get());
  return kZelOk;
}

void GetApgChannelAboutText(ZelMempool* pool, DbChannel* channel, int32_t withStatus, ref<ZelString>* text) {
  if (!channel) return;
  // A failed read leaves the text as it was.
  ref<ZelString> made = *text;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // A repeated attempt has to begin with the caller's text again. Otherwise a channel without an
    // about text would have the schedule status appended to the previous attempt's result.
    made = *text;
    return GetApgChannelAboutTextNoRetry(pool, channel, withStatus, &made);
  });
  if (s == kZelOk) *text = made;
}

ZelStatus GetDefaultProgramTitle(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text) {
  if (!channel) return kZelOk;
  ref<DbProgram> program;
  ZelStatus s = DefaultProgram(channel, &program);
  // Only errors worth a retry are passed up. With any other failure the channel counts as having
  // no default program, and the text stays.
  if (s != kZelOk) return DbJobFRetryable(s) ? s : kZelOk;
  if (!program) return kZelOk;
  ref<ZelString> title;
  program->GetTitle(&title);
  if (title && title->Utf8()[0])
    TvApgUtil::ApgTextToString(text, pool, title.get());
  else
    *text = RmGetString(kRmUntitled);
  return kZelOk;
}

ZelStatus GetDefaultProgramDescription(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text) {
  if (!channel) return kZelOk;
  ref<DbProgram> program;
  ZelStatus s = DefaultProgram(channel, &program);
  if (s != kZelOk) return DbJobFRetryable(s) ? s : kZelOk;
  if (!program) return kZelOk;
  ref<ZelString> description;
  program->GetDescription(&description);
  if (description && description->Utf8()[0]) TvApgUtil::ApgTextToString(text, pool, description.get());
  return kZelOk;
}

// ---- genre lists

namespace {

// Selection 0 wants bit 17 set, 1 wants it clear, and 2 looks at bit 16 alone. The bits are
// independent, so 0x30032, code 50 with both, passes under 0 and under 2. Other selections match
// nothing.
bool FSelected(uint32_t category, int32_t selection) {
  switch (selection) {
    case 0: return (category & 0x20000) != 0;
    case 1: return (category & 0x20000) == 0;
    case 2: return (category & 0x10000) != 0;
    default: return false;
  }
}

// The satellite mapper's genres know whether a program's list leaves them out.
int32_t FOmitted(UniversalGenre* genre) {
  auto* apg = dynamic_cast<ApgGenre*>(genre);
  return apg ? apg->FOmitFromList() : 0;
}

}  // namespace

int32_t AppendProgramGenreNames(ZelMempool* pool, ZelString* text, DbApgProgram* program, int32_t selection,
                                int32_t includeOmitted, int32_t includeCodes32To41, int32_t maxCount) {
  if (!text || !program) return 0;
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  if (!mapper) return 0;
  int32_t appended = 0;
  for (int32_t i = 0; i < program->GetCategoryCount() && appended < maxCount; i++) {
    const uint32_t category = static_cast<uint32_t>(program->GetCategory(i));
    const int32_t code = static_cast<int32_t>(category & 0xFFFF);
    if (!FSelected(category, selection)) continue;
    if (!includeCodes32To41 && code >= 32 && code <= 41) continue;
    ref<UniversalGenre> genre;
    mapper->GetGenre(&genre, code);
    if (!genre) continue;
    if (!includeOmitted && FOmitted(genre.get())) continue;
    ref<ZelString> name;
    genre->GetName(&name);
    // Nameless genres are dropped before the separator is added; otherwise the list would show two
    // separators in a row.
    if (!name || !name->Utf8()[0]) continue;
    ref<ZelString> shown;
    GetGenreText(&shown, pool, code, name.get());
    // Selection 2 puts its lead before the first name as well. The others separate only names
    // added by this call, so text already in the string gets no separator after it.
    if (selection == 2 || appended > 0) {
      ref<ZelString> separator = RmGetString(selection == 2 ? kRmGenreLead : kRmGenreSeparator);
      if (separator) text->Append(separator.get());
    }
    if (shown) text->Append(shown.get());
    appended++;
  }
  return appended;
}

// Appends to two arrays that run in step: a genre without a name still adds an empty string beside
// its code. The arrays are not cleared here, so a caller that retries must empty them first. After
// an error status they may differ in length and should not be used.
ZelStatus GetProgramGenres(ZelMempool* pool, DbProgram* program, ZelArray* codes, ZelCoreArray* names) {
  if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasApgProgram()) return kZelOk;
  ref<DbApgProgram> guide;
  ZelStatus s = program->GetApgProgramObject(&guide);
  if (s != kZelOk) return DbJobFRetryable(s) ? s : kZelOk;
  if (!guide) return kZelOk;
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  for (int32_t i = 0; i < guide->GetCategoryCount(); i++) {
    const uint32_t category = static_cast<uint32_t>(guide->GetCategory(i));
    if (!(category & 0x10000)) continue;
    const int32_t code = static_cast<int32_t>(category & 0xFFFF);
    codes->Append(static_cast<uint32_t>(code));
    ref<ZelString> name;
    ref<UniversalGenre> genre;
    if (mapper) mapper->GetGenre(&genre, code);
    if (genre) {
      auto* apg = dynamic_cast<ApgGenre*>(genre.get());
      if (ZelStatus e = apg ? apg->CopyName(&name) : genre->GetNameNoRetry(&name)) return e;
    }
    ref<ZelString> shown;
    if (name && name->Utf8()[0]) GetGenreText(&shown, pool, code, name.get());
    if (!shown) shown = new (pool) ZelString("");
    names->Append(shown.get());
  }
  return kZelOk;
}

// ---- audio-only channels

bool TvDatabaseReachable(const char* who) {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  // A box without a digital tuner returns true without a look at the volume.
  if (hw->GetDigitalTunerCount() <= 0) return true;
  ZelStatus s = FsVolumeStatus();
  if (s == kZelOk) return true;
  // Said once: the screens ask on every channel change.
  static std::atomic<int32_t> told{0};
  // The exchange lets just one caller see 0, even with several threads, so the line carries the
  // name of whichever function asked first.
  if (!told.exchange(1)) ZelLog(0, priwarn, "TvApgUtil", "%s: database %s", who, ZelErrorName(s));
  return false;
}

ZelStatus FAudioOnlyChannelNoRetry(const DbObjId* channel, int32_t* flag) {
  *flag = 0;
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  if (hw->GetDigitalTunerCount() <= 0 || !channel) return kZelOk;
  int32_t ac3 = 0;
  int32_t language = 0;
  if (ZelStatus s = FDolbyDigitalNoRetry(&ac3)) return s;
  if (ZelStatus s = GetAudioLanguageNoRetry(&language)) return s;
  ref<DbApgChannel> guideChannel;
  ref<DbApgChannelDefinition> definition;
  if (ZelStatus s = GetApgChannelDefinition(channel, &guideChannel, &definition)) return s;
  // 0xFFFF means no stream. If the lookup below fails, the flag stays 0 and the status is still
  // ok, so the channel counts as not audio-only.
  uint16_t video = 0xFFFF;
  uint16_t audio = 0xFFFF;
  uint16_t c7 = 0xFFFF;
  if (GetChannelScids(definition.get(), language, &video, &audio, &c7, &ac3) == kZelOk)
    *flag = FAudioOnlyScids(video, audio);
  return kZelOk;
}

int32_t FAudioOnlyChannel(ZelMempool* pool, const DbObjId* channel) {
  int32_t flag = 0;
  // Asking for the volume first avoids starting a database job that cannot succeed. That case and
  // a failed job both answer 0.
  if (!TvDatabaseReachable("FAudioOnlyChannel")) return 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus { return FAudioOnlyChannelNoRetry(channel, &flag); });
  return s == kZelOk ? flag : 0;
}

int32_t GetGuideCoverageTexts(ZelMempool* pool, const EvtEvent* report, ref<ZelString>* remaining, UiTime* dataEnd,
                              ref<ZelString>* dateText, int32_t* overHalf, uint32_t* percent) {
  *overHalf = 0;
  *percent = 0;
  if (!report) return 0;
  ZelTime now;
  now.SetNow();
  ZelTime end;
  ComputeGuideCoverage(*report, now, overHalf, percent, &end);
  UiTime left;
  // Data that has already ended gives a duration of zero instead of a negative one.
  left.FromZelTime(ZelTime(end.Value() > now.Value() ? end.Value() - now.Value() : 0));
  FormatDuration(remaining, left, pool, true, false, true);
  dataEnd->FromZelTime(end);
  // The date text is two days from now and does not depend on the report.
  UiTime inTwoDays;
  inTwoDays.FromZelTime(now);
  inTwoDays.AddFields(2, 0, 0, 0, 0);
  FormatDateLong(dateText, inTwoDays, pool, false, false);
  return 1;
}

// ---- schedule status

void ApgScheduleStatus(const ApgScheduleEntry* entries, int32_t count, const ZelTime& now, ZelTime* lastEnd,
                       int32_t* holes, int32_t* partial) {
  *lastEnd = ZelTime();
  *holes = 0;
  *partial = 0;
  // Without this flag the first current entry would be compared with the zero time and reported as
  // a hole.
  bool kept = false;
  for (int32_t i = 0; i < count; i++) {
    const ApgScheduleEntry& e = entries[i];
    if (e.end < now) continue;
    // Entries must come in time order, since only neighbours are compared. After an end of 2000, a
    // start of 2001 or 1999 both set the flag. An entry ending exactly now still takes part.
    if (kept && !(lastEnd->Value() == e.start.Value())) *holes = 1;
    if (!e.complete) *partial = 1;
    *lastEnd = e.end;
    kept = true;
  }
}

void GetScheduleStatusText(ZelMempool* pool, DbChannel* channel, ref<ZelString>* text) {
  if (!channel) return;
  char prefix[16];
  // The colon ends the number, so station 12 does not also match the names of station 123. A
  // 32-bit id needs at most 12 of the 16 bytes.
  snprintf(prefix, sizeof prefix, "%lu:", static_cast<unsigned long>(channel->GetStation().idFile));
  std::vector<ApgScheduleEntry> entries;
  ref<ZelString> dir;
  DbSchedulePath(&dir, pool);
  // Start, end and completeness are all parsed from the names, so no schedule object is opened.
  // Names that do not parse are skipped.
  for (NmScanNoTrans scan(pool, dir->Utf8(), prefix, prefix); scan.FValid(); scan.Next()) {
    ApgScheduleEntry e;
    uint32_t station = 0;
    bool complete = false;
    if (DbParseScheduleName(scan.GetName(), &station, &e.start, &e.end, &complete)) continue;
    e.complete = complete ? 1 : 0;
    entries.push_back(e);
  }
  ZelTime now;
  now.SetNow();
  ZelTime lastEnd;
  int32_t holes = 0;
  int32_t partial = 0;
  ApgScheduleStatus(entries.data(), static_cast<int32_t>(entries.size()), now, &lastEnd, &holes, &partial);
  ref<ZelString> until;
  lastEnd.Format(&until, pool);
  std::string line = std::string(*text ? (*text)->Utf8() : "") + " (data until " + until->Utf8() + ", " +
                     (holes ? "Has Hole(s)" : "No Holes") + ", " + (partial ? "Partial" : "Complete") + ")";
  *text = new (pool) ZelString(line.c_str());
}

// ---- dealer demonstration mode

ZelStatus ApgUnpackDealerPip(const int32_t* words, int32_t count, uint8_t out[kDealerPipBytes]) {
  if (!words || count < 1) return 0xFFFF;
  const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(words[0]) & 0xFF);
  // A list shorter than its length byte claims is not a record.
  if (length != kDealerPipBytes || count < 1 + kDealerPipWords) return 0xFFFF;
  for (int32_t i = 0; i < kDealerPipBytes; i++) {
    const uint32_t word = static_cast<uint32_t>(words[1 + i / 4]);
    // The first byte sits in the top bits of a word. Byte 5 comes from words[2], shifted by 24 - 8
    // = 16: 0x04050607 gives 0x05.
    out[i] = static_cast<uint8_t>(word >> (24 - 8 * (i % 4)));
  }
  return kZelOk;
}

ZelStatus ReadDealerPipNoRetry(ZelMempool* pool, int32_t* tag, uint8_t** record) {
  *record = nullptr;
  ref<DbApgDealerPip> pip;
  if (ZelStatus s = DbApgDealerPip::FetchByPath(kDealerPipPath, &pip)) return s;
  *tag = pip->GetMessageTag();
  const int32_t count = pip->HasPip() ? pip->GetPipCount() : 0;
  int32_t words[1 + kDealerPipWords] = {};
  // At most 33 words are copied, but the real count goes to the unpacker, which refuses a list
  // that is too short. Words beyond the 33rd are ignored.
  const int32_t used = count < 1 + kDealerPipWords ? count : 1 + kDealerPipWords;
  for (int32_t i = 0; i < used; i++) words[i] = pip->GetPip(i);
  uint8_t bytes[kDealerPipBytes];
  // The buffer is allocated only after the unpacking succeeded, so a refused record leaves nothing
  // to free. The tag may already be set by then.
  if (ApgUnpackDealerPip(words, count, bytes) != kZelOk) return 0xFFFF;
  *record = static_cast<uint8_t*>(pool->Alloc(kDealerPipBytes, kOwnerApg));
  memcpy(*record, bytes, kDealerPipBytes);
  return kZelOk;
}

int32_t FDealerDemo(ZelMempool* pool) {
  int32_t tag = 0;
  uint8_t* record = nullptr;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // A repeated attempt would otherwise lose the buffer of the one before, as the reader sets the
    // pointer to null first.
    if (record) pool->Free(record);
    record = nullptr;
    return ReadDealerPipNoRetry(pool, &tag, &record);
  });
  if (s != kZelOk || !record) {
    if (record) pool->Free(record);
    return 0;
  }
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  uint8_t programStatus = 0;
  uint8_t caStatus = 0;
  // Status 3 passes the test at the end, but without a card programStatus stays 0, so the answer
  // is still 0. With a card, both an accepted status and the low bit of programStatus are needed.
  uint8_t cardStatus = 3;
  if (card)
    cardStatus = card->SendPurchaseAction(0, record, static_cast<uint32_t>(tag), &programStatus, &caStatus, nullptr);
  pool->Free(record);
  return (cardStatus == 0 || cardStatus == 3) && (programStatus & 1) ? 1 : 0;
}

void UpdateDealerDemoMode(ZelMempool* pool) {
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  // Without a card FDealerDemo would answer 0 and switch the mode off, so the stored setting is
  // left alone.
  if (!card) return;
  SetFDemoMode(pool, FDealerDemo(pool));
}

void InitDealerDemoMode(ZelMempool* pool) {
  ref<Cam> card;
  GetCamGlobalsCam(&card);
  // Unlike UpdateDealerDemoMode, this also leaves the setting alone while FSetupNotComplete
  // reports true.
  if (!card || FSetupNotComplete(1)) return;
  SetFDemoMode(pool, FDealerDemo(pool) == 1 ? 1 : 0);
}
