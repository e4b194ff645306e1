// Program, showing, station and channel texts.
#include "ui/framework/showingtext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/resourcemanager.h"
#include "pvr/scheduler/seriespass.h"
#include "runtime/hwcap.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/satellite/tvapgutil.h"

namespace {

// Raw pointer that is never deleted here, so the registered mapper must outlive its use. While it
// is null, GetGenreListText finds no names and gives an empty text.
UiGenreMapper* gGenreMapper = nullptr;

// Allocates from the calling thread's current pool on each call, so the thread must have one.
bool UsesApg() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->UsesApg() != 0;
}

// Text through the display conversion (raw: as stored).
std::string Guide(ZelMempool* pool, const ZelString* stored, bool raw) {
  ref<ZelString> s;
  GetGuideText(&s, pool, stored, raw);
  return UiText(s.get());
}

std::string Title(const DbProgram* program) {
  ref<ZelString> t;
  program->GetTitle(&t);
  return UiText(t.get());
}

// A showing that has bits replaces the program's bits completely; the two sets are never merged,
// even when the showing's bits are 0.
int32_t ContentBits(const DbProgram* program, const DbShowing* showing) {
  if (showing && showing->HasBits()) return showing->GetBits();
  return program && program->HasBits() ? program->GetBits() : 0;
}

// Bits count from 1, so n must be 1 to 32: bit 17 is mask 0x10000. The unsigned cast keeps the
// sign bit from being smeared in by the shift when n is 32.
bool BitSet(int32_t bits, int32_t n) { return (static_cast<uint32_t>(bits) >> (n - 1)) & 1u; }

// Kinds: 0 program, 1 no program, 2/3 paid (3 for an hour or more), 4 unusable.
int32_t Classify(const DbProgram* program, int32_t kindFlags, int32_t duration) {
  // The order matters: a null program or the no-program flag wins over the paid flags, and the
  // paid flags win over unusable. Kinds 2 and 3 can therefore come with an unusable program, which
  // callers must test again. A duration of exactly 3600 gives 3; a caller passing 0 gets 2.
  if (!program || (kindFlags & kUiKindNoProgram)) return 1;
  if (kindFlags & (kUiKindPaid | kUiKindPaidToo)) return duration >= 3600 ? 3 : 2;
  return FUsableProgram(program) ? 0 : 4;
}

// Year of a day since 1970; days before 1970 count too.
int32_t YearOfDay(int32_t day) {
  // UiTime takes unsigned days, so a negative day goes through the chrono calendar instead: day -1
  // is 31 December 1969 and gives 1969.
  if (day >= 0) {
    UiTime t;
    t.SetDaysSeconds(static_cast<uint32_t>(day), 0);
    int32_t month, weekday, mday, year;
    UiTime::Breakdown(t, &month, &weekday, &mday, &year);
    return year;
  }
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
  return static_cast<int32_t>(ymd.year());
}

// The stars of a rating: full count, half flag; false for a bogus value.
bool Stars(int32_t rating, int32_t* full, bool* half) {
  // Ratings count in half stars from one star up: 1 gives one full star, 2 gives one and a half, 6
  // three and a half, 7 four. A value outside 1 to 7 leaves both outputs as the caller set them.
  if (rating < 1 || rating > 7) return false;
  *full = (rating + 1) / 2;
  *half = rating % 2 == 0;
  return true;
}

// The satellite guide's parts of a program's description: the first part
// holds its main genres (category bit 17 clear), the second its further
// genres (bit 17 set) and its advisories, the program's content-warning
// texts. The number of names appended, at most limit.
int32_t AppendApgParts(ZelMempool* pool, std::string* text, DbApgProgram* apg, bool first, bool withGenres,
                       bool withAdvisories, int32_t limit) {
  ref<ZelString> parts = new (pool) ZelString("");
  int32_t n = 0;
  if (withGenres) n = AppendProgramGenreNames(pool, parts.get(), apg, first ? 1 : 0, 0, 0, limit);
  if (!first && withAdvisories) {
    // n carries on from the genre count, so limit covers genres and advisories together, and the
    // first advisory gets a comma when genres stand before it.
    for (int32_t i = 0; i < apg->GetCwpDescriptionCount() && n < limit; i++) {
      ref<ZelString> stored, shown;
      apg->GetCwpDescription(i, &stored);
      TvApgUtil::ApgTextToString(&shown, pool, stored.get());
      // Skipped before n goes up, so an empty text neither leaves a stray comma nor uses up the
      // limit.
      if (UiText(shown.get()).empty()) continue;
      if (n++) parts->Append(", ");
      parts->Append(shown.get());
    }
  }
  *text += UiText(parts.get());
  return n;
}

}  // namespace

void SetUiGenreMapper(UiGenreMapper* mapper) { gGenreMapper = mapper; }
UiGenreMapper* GetUiGenreMapper() { return gGenreMapper; }

// Callers in the NoRetry functions hand these statuses up so that the surrounding job sees them.
// Most other failures are treated there as missing data and answered with a fallback text, so
// adding or removing a status here changes which failures reach the user as a fallback.
bool UiFTransientStatus(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

// Null counts as unusable, so callers can pass a program that was not found without a test of
// their own.
bool FUsableProgram(const DbProgram* program) {
  return program && !program->FBitsFlag0() && !program->FBitsFlag1();
}

void GetGuideText(ref<ZelString>* out, ZelMempool* pool, const ZelString* stored, bool raw) {
  if (raw) {
    UiOut(out, pool, UiText(stored));
    return;
  }
  // The satellite guide's markup becomes plain text; other units keep it.
  TvApgUtil::ApgTextToString(out, pool, stored);
}

// An entry given by the caller wins; the showing's station is looked up only without one. Only
// transient failures are returned. With any other failure, or no channel, the answer is kZelOk and
// a null *out, so callers must test both the status and the channel.
ZelStatus UiGuideChannelNoRetry(const DbChannelListItem* entry, const DbShowing* showing, ref<DbChannel>* out) {
  *out = nullptr;
  // Declared outside the block because entry becomes a plain pointer into it; this reference has
  // to last until FetchChannel below is done.
  ref<DbChannelListItem> found;
  if (!entry && showing) {
    ref<DbChannelList> list;
    ZelStatus s = DbGetChannelList(&list);
    if (s == kZelOk && list) s = list->GetChannelForStation(showing->GetStation(), false, 0, nullptr, &found);
    if (s != kZelOk) return UiFTransientStatus(s) ? s : kZelOk;
    entry = found.get();
  }
  // An entry whose channel reference has file id 0 has no channel object to fetch.
  if (!entry || !entry->GetChannelRef().idFile) return kZelOk;
  ZelStatus s = entry->FetchChannel(out);
  if (s != kZelOk) *out = nullptr;
  return UiFTransientStatus(s) ? s : kZelOk;
}

// Turns a stored "Last|First" into "First Last": "Doe|Jane" gives "Jane Doe". The result lives in
// a static buffer that the next call overwrites, so copy it at once and do not share it between
// threads.
const char* GetCreditName(const char* stored) {
  static char result[72];
  char name[64];
  // Cuts the stored name to 63 bytes. The joined form only swaps the bar for a space, so it always
  // fits into the 72 bytes of result.
  snprintf(name, sizeof name, "%s", stored ? stored : "");
  char* bar = strchr(name, '|');
  const char* last = name;
  const char* first = "";
  if (bar) {
    *bar = '\0';
    first = bar + 1;
  }
  // The space is added only when both parts are there; a name without a bar, or with one side
  // empty, comes out alone.
  if (*first && *last)
    snprintf(result, sizeof result, "%s %s", first, last);
  else
    snprintf(result, sizeof result, "%s", *first ? first : last);
  return result;
}

// With the satellite guide, codes 1 and 2 lose the last byte of their name. The empty test comes
// first because pop_back on an empty string is undefined.
void GetGenreText(ref<ZelString>* out, ZelMempool* pool, int32_t code, const ZelString* name) {
  std::string text = UiText(name);
  if (!text.empty() && (code == 1 || code == 2) && UsesApg()) text.pop_back();
  UiOut(out, pool, text);
}

// Joins at most maximum genre names with ", "; a maximum of 0 means no limit. Codes that are
// unknown, filtered out or without a name do not count towards it, so the loop goes on to later
// genres to fill the list.
ZelStatus GetGenreListText(ZelMempool* pool, const DbProgram* program, bool compact, int32_t maximum,
                           ref<ZelString>* out) {
  std::string text;
  // Set before any early return, so the caller gets an empty text rather than an old one, also
  // when the mapper fails.
  UiOut(out, pool, text);
  if (compact && program->HasServerId()) {
    ref<ZelString> id;
    program->GetServerId(&id);
    std::string sid = UiText(id.get());
    // In compact form, a server id whose first byte sorts before 'A', such as a digit, gets no
    // genres. The unsigned cast keeps bytes from 0x80 up from comparing as negative and being
    // caught too.
    if (!sid.empty() && static_cast<unsigned char>(sid[0]) < 0x41) return kZelOk;
  }
  bool apg = UsesApg();
  int32_t counted = 0;
  for (int32_t i = 0; i < program->GetGenreCount(); i++) {
    if (maximum != 0 && counted >= maximum) break;
    int32_t code = program->GetGenre(i);
    ref<ZelString> name;
    int32_t shown = 0;
    ZelStatus s = gGenreMapper ? gGenreMapper->Lookup(code, &name, &shown) : errDbNotFound;
    // An unknown code is passed over, while any other mapper failure ends the whole list.
    if (s == errDbNotFound) continue;
    if (s) return s;
    // The satellite guide goes by the mapper's shown flag; otherwise codes below 0x201 are taken
    // and the flag is ignored.
    if (apg ? !shown : code >= 0x201) continue;
    if (UiText(name.get()).empty()) continue;
    ref<ZelString> shownName;
    GetGenreText(&shownName, pool, code, name.get());
    if (counted++) text += ", ";
    text += UiText(shownName.get());
  }
  UiOut(out, pool, text);
  return kZelOk;
}

// Appends to text and returns how many names were added; with none, text stays as it was. Word
// form gives " (A, B)" from the program's advisory list. Letter form gives "-AB" from content bits
// 17 to 21, meant to stand directly behind a rating.
int32_t AppendAdvisoriesOntoString(ZelMempool* pool, ZelString* text, const DbProgram* program,
                                   const DbShowing* showing, bool letters, bool secondSet) {
  (void)pool;
  ZelRtAssert(text != nullptr, "AppendAdvisoriesOntoString");
  std::vector<std::string> names;
  if (!letters) {
    for (int32_t i = 0; program && i < program->GetAdvisoryCount(); i++)
      names.push_back(UiRes((secondSet ? kRmAdvisorySecond : kRmAdvisory) + static_cast<RmId>(program->GetAdvisory(i))));
  } else {
    int32_t bits = ContentBits(program, showing);
    for (int32_t bit = 17; bit <= 21; bit++)
      if (BitSet(bits, bit)) names.push_back(UiRes((secondSet ? kRmContentBitSecond : kRmContentBit) + static_cast<RmId>(bit)));
  }
  // Sorted by the bytes of the displayed names, so the order does not depend on how advisories or
  // bits are stored.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcmp(a.c_str(), b.c_str()) < 0;
  });
  std::string added;
  int32_t n = 0;
  for (const std::string& name : names) {
    // Tested before n goes up, so the opening mark still goes in front of the first name that has
    // text.
    if (name.empty()) continue;
    if (letters)
      added += n == 0 ? "-" : "";
    else
      added += n == 0 ? " (" : ", ";
    added += name;
    n++;
  }
  if (n > 0 && !letters) added += ")";
  if (n > 0) text->Append(added.c_str());
  return n;
}

// The rating is added to a base resource id, so the texts must lie in a row by rating value. A
// null program takes the entry for 0.
void GetMpaaRatingText(ref<ZelString>* out, ZelMempool* pool, bool longForm, const DbProgram* program) {
  int32_t rating = program ? program->GetMpaaRating() : 0;
  UiOut(out, pool, UiRes((longForm ? kRmMpaaRatingLong : kRmMpaaRatingShort) + static_cast<RmId>(rating)));
}

// A program's MPAA rating wins, and the TV rating is tried only without one and only when there is
// a showing. With neither, the text is empty apart from the advisories asked for.
void GetRatingText(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program, const DbShowing* showing,
                   bool longForm, bool withAdvisories, bool advisorySecondSet) {
  UiOut(out, pool, "");
  if (program && program->HasMpaaRating()) {
    ref<ZelString> mpaa;
    GetMpaaRatingText(&mpaa, pool, longForm, program);
    UiOut(out, pool, UiText(mpaa.get()) + " ");
  } else if (showing) {
    // The showing's own TV rating goes before the program's; with neither it is 0.
    int32_t rating = showing->HasTvRating() ? showing->GetTvRating()
                     : program && program->HasTvRating() ? program->GetTvRating() : 0;
    // Values of 7 and above take the entry for 0 as well, which keeps the resource id inside the
    // range used here.
    if (rating >= 7) rating = 0;
    (*out)->Append(UiRes((longForm ? kRmTvRatingLong : kRmTvRatingShort) + static_cast<RmId>(rating)).c_str());
    // The letters belong to a real rating, so the entry for 0 gets none.
    if (rating != 0) AppendAdvisoriesOntoString(pool, out->get(), program, showing, true, true);
    if (!longForm) (*out)->Append(".");
  }
  if (withAdvisories) AppendAdvisoriesOntoString(pool, out->get(), program, showing, false, advisorySecondSet);
}

// Moves a leading article to the end: "The Office" becomes "Office, The". "The" matches in any
// case and keeps its spelling; "A" must be a capital, so "A Day" becomes "Day, A" while "a day"
// stays. Each match includes the space, so "Theory" is left alone.
void MakeSortTitle(ref<ZelString>* out, ZelMempool* pool, const ZelString* title) {
  std::string t = UiText(title);
  if (t.size() >= 4 && strncasecmp(t.c_str(), "THE ", 4) == 0)
    t = t.substr(4) + ", " + t.substr(0, 3);
  else if (t.compare(0, 2, "A ") == 0)
    t = t.substr(2) + ", A";
  UiOut(out, pool, t);
}

void ShowingTitleToString(ref<ZelString>* out, ZelMempool* pool, const DbProgram* program, bool withEpisode,
                          bool sortForm, bool raw) {
  // After this test program is not null, which the calls below rely on.
  if (!FUsableProgram(program)) {
    UiOut(out, pool, UiRes(kRmNoProgram));
    return;
  }
  ref<ZelString> title;
  program->GetTitle(&title);
  std::string text = UiText(title.get()).empty() ? UiRes(kRmUntitled) : Guide(pool, title.get(), raw);
  // Done before the episode is added, so the article follows the title and not the episode:
  // Office, The: "Pilot".
  if (sortForm) {
    ref<ZelString> plain, sorted;
    UiOut(&plain, pool, text);
    MakeSortTitle(&sorted, pool, plain.get());
    text = UiText(sorted.get());
  }
  if (withEpisode && program->HasEpisodeTitle()) {
    ref<ZelString> episode;
    program->GetEpisodeTitle(&episode);
    text += ": \"" + Guide(pool, episode.get(), raw) + "\"";
  }
  UiOut(out, pool, text);
}

// Builds the text in a fixed order: episode, genres, year, stars, cast, description, advisories
// and content bits. Each part brings its own trailing space or stop, so a missing part leaves no
// gap for the next to fill. The text is written to out only at the end, and a transient failure on
// the way leaves out untouched.
ZelStatus GetFullProgramDescriptionNoRetry(ref<ZelString>* out, ZelMempool* pool, DbProgram* program,
                                           DbShowing* showing, bool withAdvisories, bool withContentBits,
                                           bool withGenres, bool compact, int32_t kindFlags,
                                           DbChannelListItem* channel) {
  // With a duration of 0 this gives 2, never 3, for paid programs; both are handled alike below.
  int32_t kind = Classify(program, kindFlags, 0);
  if (kind == 1 && UsesApg()) {
    // The satellite channel's own description, when it has one.
    ref<DbChannel> guide;
    if (ZelStatus st = UiGuideChannelNoRetry(channel, showing, &guide)) return st;
    ref<ZelString> about;
    // The fallback goes in first, so it stands when there is no channel or the channel has no
    // satellite data.
    UiOut(&about, pool, UiRes(kRmNoDescription));
    if (guide && guide->HasApgChannel()) {
      ZelStatus st = GetApgChannelAboutTextNoRetry(pool, guide.get(), 0, &about);
      if (UiFTransientStatus(st)) return st;
    }
    *out = about;
    return kZelOk;
  }
  // Past this point program is not null and usable, whatever its kind: a null program is kind 1,
  // and paid kinds are tested here separately.
  if (kind == 1 || kind == 4 || ((kind == 2 || kind == 3) && !FUsableProgram(program))) {
    UiOut(out, pool, UiRes(kRmNoDescription));
    return kZelOk;
  }
  std::string text;
  ref<ZelString> s;
  if (program->HasEpisodeTitle()) {
    program->GetEpisodeTitle(&s);
    std::string episode = Guide(pool, s.get(), false);
    if (!episode.empty()) text += "\"" + episode + "\" ";
  }
  // Genres.
  int32_t genreItems = 0;
  ref<DbApgProgram> apg;
  bool hasApg = false;
  if (program->HasApgProgram()) {
    ZelStatus st = program->GetApgProgramObject(&apg);
    // Other failures only mean that there is no satellite data, and the plain genre, advisory and
    // content bit texts are used instead.
    if (UiFTransientStatus(st)) return st;
    hasApg = st == kZelOk && apg;
  }
  if (hasApg) {
    genreItems = AppendApgParts(pool, &text, apg.get(), true, withGenres, withAdvisories, 3);
  } else if (withGenres) {
    ref<ZelString> genres;
    ZelStatus st = GetGenreListText(pool, program, compact, 3, &genres);
    if (st) return st;
    if (!UiText(genres.get()).empty()) {
      text += UiText(genres.get());
      // Only a flag here, not a count: the year and stop below just ask whether any genre text
      // came before them.
      genreItems = 1;
    }
  }
  // Year.
  int32_t year = 0;
  if (program->HasMovieYear()) {
    // A movie year wins over the air date. The air date counts only in compact form or for an
    // episode.
    year = program->GetMovieYear();
  } else if (program->HasOriginalAirDate() && (compact || program->GetIsEpisode())) {
    int32_t day = program->GetOriginalAirDate();
    // The limits cover the years 1901 to 2038; a day outside them leaves the year at 0 and so out
    // of the text.
    if (day >= -24854 && day <= 24854) year = YearOfDay(day);
  }
  // With genres this gives "Drama, Comedy (1999) ", without a year "Drama, Comedy. ".
  if (year >= 1) {
    if (genreItems) text += " ";
    UiAppendF(&text, "(%d) ", static_cast<int>(year));
  } else if (genreItems) {
    text += ". ";
  }
  // Stars.
  if (!compact && program->HasStarRating()) {
    int32_t full = 0;
    bool half = false;
    int32_t rating = program->GetStarRating();
    // A bad rating is only logged; full and half keep their 0 and false, so no star is drawn.
    if (!Stars(rating, &full, &half)) {
      DbObjId id = program->GetObjectRef();
      ZelLog(0, priwarn, "GetFullProgramDescriptionNoRetry", "Bogus StarRating %ld (object %ld/%ld)",
             static_cast<long>(rating), static_cast<long>(static_cast<int32_t>(id.idFile)),
             static_cast<long>(id.idSubobject));
    }
    for (int32_t i = 0; i < full; i++) text += UiCharUtf8(static_cast<uint32_t>(RmGetInteger(kRmFullStar)));
    if (half) text += UiCharUtf8(static_cast<uint32_t>(RmGetInteger(kRmHalfStar)));
    if (full || half) text += " ";
  }
  // Cast.
  int32_t names = std::min(program->GetActorCount(), compact ? 3 : 4);
  for (int32_t i = 0; i < names; i++) {
    program->GetActor(i, &s);
    if (i) text += ", ";
    // The += copies the name out of GetCreditName's static buffer before the next round overwrites
    // it.
    text += GetCreditName(Guide(pool, s.get(), false).c_str());
  }
  if (names > 0) text += ". ";
  // Description.
  if (program->HasDescription()) {
    program->GetDescription(&s);
    std::string description = Guide(pool, s.get(), showing && showing->FIsNew());
    if (!description.empty()) text += description + " ";
  }
  if (hasApg) {
    // Up to ten further genres and advisories together. The content bits asked for with
    // withContentBits are not shown on this path.
    if (AppendApgParts(pool, &text, apg.get(), false, withGenres, withAdvisories, 10)) text += ". ";
  } else {
    if (withAdvisories) {
      ref<ZelString> advisories;
      UiOut(&advisories, pool, "");
      if (AppendAdvisoriesOntoString(pool, advisories.get(), program, showing, false, true))
        text += UiText(advisories.get()) + " ";
    }
    if (withContentBits) {
      int32_t bits = ContentBits(program, showing);
      int32_t n = 0;
      for (int32_t bit = 1; bit <= 32; bit++) {
        // Bits 17 to 21 are left out because they are the ones AppendAdvisoriesOntoString shows as
        // rating letters.
        if (!BitSet(bits, bit) || (bit >= 17 && bit <= 21)) continue;
        std::string name = UiRes(kRmContentBitSecond + static_cast<RmId>(bit));
        if (name.empty()) continue;
        // The bracket opens with the first name that has text, so the closing one below is added
        // only when n is not 0.
        text += n++ ? ", " : "(";
        text += name;
      }
      if (n) text += ")";
    }
  }
  UiOut(out, pool, text.empty() ? UiRes(kRmNoDescription) : text);
  return kZelOk;
}

void GetFullProgramDescription(ref<ZelString>* out, ZelMempool* pool, DbProgram* program, DbShowing* showing,
                               bool withAdvisories, bool withContentBits, bool withGenres, bool compact,
                               int32_t kindFlags, DbChannelListItem* channel) {
  // Any status left after the job becomes an empty text, so callers of this form have no error to
  // handle.
  ZelStatus s = DbRetryJob(pool, [&]() {
    return GetFullProgramDescriptionNoRetry(out, pool, program, showing, withAdvisories, withContentBits,
                                            withGenres, compact, kindFlags, channel);
  });
  if (s) UiOut(out, pool, "");
}

ZelStatus GetNoProgramTitleText(ref<ZelString>* out, ZelMempool* pool, DbChannelListItem* channel,
                                DbShowing* showing) {
  if (!UsesApg()) {
    UiOut(out, pool, UiRes(kRmNoProgram));
    return kZelOk;
  }
  // Set before the lookup, so each kZelOk return below leaves a usable text; only a non-empty
  // channel name replaces it.
  UiOut(out, pool, UiRes(kRmSatelliteProgram));
  ref<DbChannel> guide;
  if (ZelStatus s = UiGuideChannelNoRetry(channel, showing, &guide)) return s;
  if (!guide || !guide->HasApgChannel()) return kZelOk;
  ref<ZelString> name;
  ZelStatus s = GetApgChannelLongName(pool, guide.get(), &name);
  if (UiFTransientStatus(s)) return s;
  if (s == kZelOk && !UiText(name.get()).empty()) *out = name;
  return kZelOk;
}

ZelStatus GetProgramTitleTextNoRetry(ref<ZelString>* out, ZelMempool* pool, DbProgram* program,
                                     DbShowing* showing, int32_t kindFlags, DbChannelListItem* channel) {
  switch (Classify(program, kindFlags, 0)) {
    case 0: {
      ref<ZelString> title;
      program->GetTitle(&title);
      UiOut(out, pool, Guide(pool, title.get(), false));
      return kZelOk;
    }
    case 1:
      return GetNoProgramTitleText(out, pool, channel, showing);
    case 2:
    case 3: {
      // A paid program may be null or unusable, because Classify tests the paid flags before
      // usability; Title would dereference a null one.
      std::string title = FUsableProgram(program) ? Title(program) : std::string();
      if (title.empty()) {
        title = UiRes(kRmUntitled);
      } else {
        ref<ZelString> stored;
        UiOut(&stored, pool, title);
        title = Guide(pool, stored.get(), false);
      }
      UiOut(out, pool, UiFormatRes(kRmPaidProgram, {title}));
      return kZelOk;
    }
    default:
      UiOut(out, pool, UiRes(kRmUntitled));
      return kZelOk;
  }
}

void GetProgramTitleText(ref<ZelString>* out, ZelMempool* pool, DbProgram* program, DbShowing* showing,
                         int32_t kindFlags, DbChannelListItem* channel) {
  ZelStatus s = DbRetryJob(pool, [&]() {
    return GetProgramTitleTextNoRetry(out, pool, program, showing, kindFlags, channel);
  });
  if (s) UiOut(out, pool, "");
}

const char* ChannelNumberToString(int32_t number) {
  static char text[32];
  // Must come before the negative case, which would otherwise show -1 as parts 65535 and 32767.
  if (number == -1) {
    snprintf(text, sizeof text, "???");
  } else if (number < 0) {
    std::string sep = UiCharUtf8(static_cast<uint32_t>(RmGetInteger(kRmChannelSeparator)));
    // The cast makes the shift unsigned, and the mask drops the top bit, which only marks the
    // two-part form.
    snprintf(text, sizeof text, "%d%s%d", static_cast<int>(number & 0xFFFF), sep.c_str(),
             static_cast<int>((static_cast<uint32_t>(number) >> 16) & 0x7FFF));
  } else {
    snprintf(text, sizeof text, "%d", static_cast<int>(number & 0xFFFF));
  }
  return text;
}

void FormatChannelNumber(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* channel) {
  UiOut(out, pool, ChannelNumberToString(channel ? static_cast<int32_t>(channel->GetNumber()) : -1));
}

void GetChannelNumberAndCallSign(ref<ZelString>* out, ZelMempool* pool, const DbChannelListItem* channel) {
  if (!channel) {
    UiOut(out, pool, UiRes(kRmUnknownStation));
    return;
  }
  std::string text = ChannelNumberToString(static_cast<int32_t>(channel->GetNumber()));
  text += " ";
  text += channel->GetCallsign();
  UiOut(out, pool, text);
}

// Prefers channel number and call sign. Only errDbNotFound leads on to the station's own name;
// each other failure is returned, transient or not, and then out is not written.
ZelStatus GetStationName(ZelMempool* pool, const DbObjId& station, ref<ZelString>* out) {
  ref<DbChannelListItem> channel;
  ZelStatus s = GetChannelForStationNoRetry(pool, station, &channel);
  if (s == kZelOk) {
    GetChannelNumberAndCallSign(out, pool, channel.get());
    return kZelOk;
  }
  if (s != errDbNotFound) return s;
  ref<DbStation> st;
  s = DbStation::Fetch(station, &st);
  if (s == kZelOk) st->GetName(out);
  return s;
}

void GetStationNameOrEmpty(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station) {
  // A local text keeps a failed lookup from leaving anything in out, which is then set to empty.
  ref<ZelString> name;
  ZelStatus s = DbRetryJob(pool, [&]() { return GetStationName(pool, station, &name); });
  UiOut(out, pool, s ? std::string() : UiText(name.get()));
}

// More forgiving than GetStationName: every non-transient channel failure goes on to the station,
// and a station that cannot be fetched gives the unknown-station text with kZelOk.
ZelStatus GetStationCallSignNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station) {
  ref<DbChannelListItem> channel;
  ZelStatus s = GetChannelForStationNoRetry(pool, station, &channel);
  if (s == kZelOk) {
    UiOut(out, pool, channel->GetCallsign());
    return kZelOk;
  }
  if (UiFTransientStatus(s)) return s;
  ref<DbStation> st;
  s = DbStation::Fetch(station, &st);
  if (UiFTransientStatus(s)) return s;
  if (s == kZelOk)
    st->GetName(out);
  else
    UiOut(out, pool, UiRes(kRmUnknownStation));
  return kZelOk;
}

void GetStationCallSign(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station) {
  ZelStatus s = DbRetryJob(pool, [&]() { return GetStationCallSignNoRetry(out, pool, station); });
  if (s) UiOut(out, pool, UiRes(kRmUnknownStation));
}

ZelStatus GetStationChannelNumberTextNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station) {
  ref<DbChannelListItem> channel;
  ZelStatus s = GetChannelForStationNoRetry(pool, station, &channel);
  if (UiFTransientStatus(s)) return s;
  int32_t number = s == kZelOk ? static_cast<int32_t>(channel->GetNumber()) : -1;
  UiOut(out, pool, number == -1 ? "" : ChannelNumberToString(number));
  return kZelOk;
}

void GetStationChannelNumberText(ref<ZelString>* out, ZelMempool* pool, const DbObjId& station) {
  ZelStatus s = DbRetryJob(pool, [&]() { return GetStationChannelNumberTextNoRetry(out, pool, station); });
  if (s) UiOut(out, pool, "");
}

namespace {
// Plain process-wide setting without a lock. RecordingTitleToStringNoRetry reads it when it
// formats the start time, so a change shows only in texts built afterwards.
bool gTwentyFourHour = false;
}  // namespace

bool UiTwentyFourHourClock() { return gTwentyFourHour; }
void SetUiTwentyFourHourClock(bool on) { gTwentyFourHour = on; }

// Tries three texts in turn: the program's title, then station and start time if asked for, then a
// general text. A null recording answers 0x30020. Any failure to fetch the showing is returned,
// but a program or behaviour that fails for a non-transient reason just counts as missing.
ZelStatus RecordingTitleToStringNoRetry(ref<ZelString>* out, ZelMempool* pool, const DbRecording* recording,
                                        bool withEpisode, bool stationAndTime) {
  if (!recording) return 0x30020;
  ref<DbShowing> showing;
  if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
  ref<DbProgram> program;
  if (showing) {
    ZelStatus s = showing->GetProgramObject(&program);
    if (UiFTransientStatus(s)) return s;
  }
  int32_t guideBehavior = 0;
  if (recording->HasRecordingBehavior()) {
    ref<DbRecordingBehavior> behavior;
    ZelStatus s = recording->GetRecordingBehaviorObject(&behavior);
    if (UiFTransientStatus(s)) return s;
    if (s == kZelOk && behavior) guideBehavior = behavior->GetProgramGuideBehavior();
  }
  // The empty title is tested here because ShowingTitleToString would answer with the untitled
  // text and hide the station and time form. Usability comes first, as Title dereferences the
  // program.
  if (FUsableProgram(program.get()) && !Title(program.get()).empty()) {
    ref<ZelString> title;
    ShowingTitleToString(&title, pool, program.get(), withEpisode, false, false);
    UiOut(out, pool, guideBehavior == 3 ? UiFormatRes(kRmManualRecordingOf, {UiText(title.get())})
                                        : UiText(title.get()));
    return kZelOk;
  }
  if (stationAndTime && showing) {
    UiTime start;
    start.SetDaysSeconds(static_cast<uint32_t>(showing->GetDate()), static_cast<uint32_t>(showing->GetTime()));
    // Converted before rounding and formatting, so the clock text shows local time.
    start.ToLocal();
    start.RoundToMinute();
    ref<ZelString> station, clock;
    if (ZelStatus s = GetStationName(pool, showing->GetStation(), &station)) return s;
    FormatTimeOfDay(&clock, start, pool, UiTwentyFourHourClock(), false, 0, false, false);
    UiOut(out, pool, UiFormatRes(kRmRecordingAtTime, {UiText(station.get()), UiText(clock.get())}));
    return kZelOk;
  }
  UiOut(out, pool, UiRes(guideBehavior == 3 ? kRmManualRecording : kRmNoProgram));
  return kZelOk;
}

void RecordingTitleToString(ref<ZelString>* out, ZelMempool* pool, const DbRecording* recording, bool withEpisode,
                            bool stationAndTime) {
  ZelStatus s = DbRetryJob(pool, [&]() {
    return RecordingTitleToStringNoRetry(out, pool, recording, withEpisode, stationAndTime);
  });
  if (s) UiOut(out, pool, "");
}

void GetSeriesTitleText(ref<ZelString>* out, ZelMempool* pool, const DbSeries* series, bool sortForm, bool raw) {
  ref<ZelString> title;
  if (series) series->GetTitle(&title);
  GetGuideText(out, pool, title.get(), raw);
  if (sortForm) {
    // Holds the unsorted title while MakeSortTitle writes its result into the same out.
    ref<ZelString> plain = *out;
    MakeSortTitle(out, pool, plain.get());
  }
}

// The title is written first, so when the station name fails out already holds the title alone
// along with the error.
ZelStatus GetSeriesAndStationText(ZelMempool* pool, const DbSeries* series, const DbObjId& station, bool sortForm,
                                  ref<ZelString>* out, bool withStation) {
  GetSeriesTitleText(out, pool, series, sortForm, false);
  if (!withStation) return kZelOk;
  ref<ZelString> name;
  if (ZelStatus s = GetStationName(pool, station, &name)) return s;
  UiOut(out, pool, UiText(out->get()) + UiFormatRes(kRmSeriesOnStation, {UiText(name.get())}));
  return kZelOk;
}

// Takes the first of the item's name, package name and program title; the clip's name serves only
// when none of these exists. A package or program that cannot be fetched ends the call, while a
// clip that fails for a non-transient reason is ignored.
template <class Item>
ZelStatus GetShowcaseItemTitleNoRetry(ZelMempool* pool, const Item* item, ref<ZelString>* out, bool withClip) {
  std::string title;
  bool found = false;
  ref<ZelString> s;
  if (item->HasName()) {
    item->GetName(&s);
    title = UiText(s.get());
    found = true;
  } else if (item->HasPackage()) {
    ref<DbPackage> package;
    ZelStatus st = item->GetPackageObject(&package);
    if (st) return st;
    package->GetName(&s);
    title = UiText(s.get());
    found = true;
  } else if (item->HasProgram()) {
    ref<DbProgram> program;
    ZelStatus st = item->GetProgramObject(&program);
    if (st) return st;
    ShowingTitleToString(&s, pool, program.get(), false, false, false);
    title = UiText(s.get());
    found = true;
  }
  ref<DbClipPlayList> clip;
  std::string clipName;
  if (item->HasClipPlayList()) {
    ZelStatus st = item->GetClipPlayListObject(&clip);
    if (UiFTransientStatus(st)) return st;
    if (st == kZelOk && clip && clip->HasName()) {
      clip->GetName(&s);
      clipName = UiText(s.get());
    }
  }
  if (!found) {
    // With no name, package, program or named clip there is nothing to show, and out stays
    // unwritten.
    if (!clip || !clip->HasName()) return 0x30020;
    title = clipName;
  } else if (withClip && clip && clip->HasName()) {
    // Gives "Title:Clip", with no space after the colon.
    title += ":" + clipName;
  }
  UiOut(out, pool, title);
  return kZelOk;
}

template <class Item>
ZelStatus GetShowcaseItemDescriptionNoRetry(ZelMempool* pool, const Item* item, ref<ZelString>* out) {
  ref<ZelString> s;
  if (item->HasDescription()) {
    item->GetDescription(out);
    return kZelOk;
  }
  // A package item without its own description succeeds without writing out, so the caller's
  // earlier value stays.
  if (item->HasPackage()) return kZelOk;
  if (item->HasProgram()) {
    ref<DbProgram> program;
    ZelStatus st = item->GetProgramObject(&program);
    if (UiFTransientStatus(st)) return st;
    // An unusable program or one without a description is no error; the clip playlist below is
    // tried next.
    if (st == kZelOk && FUsableProgram(program.get()) && program->HasDescription()) {
      program->GetDescription(&s);
      GetGuideText(out, pool, s.get(), false);
      return kZelOk;
    }
  }
  if (item->HasClipPlayList()) {
    ref<DbClipPlayList> clip;
    ZelStatus st = item->GetClipPlayListObject(&clip);
    if (UiFTransientStatus(st)) return st;
    if (st == kZelOk && clip && clip->HasDescription()) {
      clip->GetDescription(out);
      return kZelOk;
    }
  }
  return 0x30020;
}

template <class Item>
ZelStatus GetShowcaseItemTitle(ZelMempool* pool, const Item* item, ref<ZelString>* out, bool withClip) {
  return DbRetryJob(pool, [&]() { return GetShowcaseItemTitleNoRetry(pool, item, out, withClip); });
}

// Fills available first, then the count for package items, then the title. Each failure returns at
// once, so title may be unwritten while the numbers are already set. The counts start at 0, and
// availableItems stays 0 for an item that is not a package.
ZelStatus GetShowcaseItemSummary(ZelMempool* pool, const DbObjId& item, bool withClip, int32_t* available,
                                 int32_t* availableItems, ref<ZelString>* title) {
  *available = 0;
  *availableItems = 0;
  ref<DbShowcaseItemHelper> helper;
  if (ZelStatus s = DbRetryJob(pool, [&]() { return DbShowcaseItemHelper::Create(pool, item, &helper); })) return s;
  if (ZelStatus s = helper->FAvailableRetried(pool, available)) return s;
  const DbShowcaseItem* showcaseItem = helper->showcaseItemM.get();
  const DbPackageItem* packageItem = helper->packageItemM.get();
  // The helper holds either a showcase item or a package item. The code takes the package item
  // whenever the showcase item is null, so one of them must be set.
  if (helper->GetItemKind() == kDbItemPackage &&
      (showcaseItem ? showcaseItem->HasPackage() : packageItem->HasPackage())) {
    DbObjId package = showcaseItem ? showcaseItem->GetPackage() : packageItem->GetPackage();
    ref<DbShowcaseHelper> items;
    if (ZelStatus s = DbRetryJob(pool, [&]() { return DbShowcaseHelper::Create(pool, package, &items); })) return s;
    uint16_t count = 0;
    if (ZelStatus s = items->CountAvailableItemsRetried(pool, &count)) return s;
    *availableItems = count;
  }
  return showcaseItem ? GetShowcaseItemTitle(pool, showcaseItem, title, withClip)
                      : GetShowcaseItemTitle(pool, packageItem, title, withClip);
}

ZelStatus GetProgramSourceTitle(ZelMempool* pool, const TvProgramSource* source, bool sortForm, ref<ZelString>* out) {
  // Only series passes refer to a series; other sources end at the fetch.
  DbObjId series = DbNullObjId, station = DbNullObjId;
  if (source && source->GetSourceType() == kSourceSeriesPass) {
    // The cast is valid only because the source type was tested just above.
    const auto* pass = static_cast<const TvEpisodia*>(source);
    series = pass->GetSeries();
    station = pass->GetStation();
  }
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSeries> object;
    if (ZelStatus f = DbSeries::Fetch(series, &object)) return f;
    // A pass without a station gets the series title alone.
    return GetSeriesAndStationText(pool, object.get(), station, sortForm, out, station != DbNullObjId);
  });
  if (s) UiOut(out, pool, "");
  return s;
}

// The templates are defined in this source file, so other files can link only to the forms listed
// here. Another item type needs its own lines.
template ZelStatus GetShowcaseItemTitleNoRetry(ZelMempool*, const DbShowcaseItem*, ref<ZelString>*, bool);
template ZelStatus GetShowcaseItemTitleNoRetry(ZelMempool*, const DbPackageItem*, ref<ZelString>*, bool);
template ZelStatus GetShowcaseItemDescriptionNoRetry(ZelMempool*, const DbShowcaseItem*, ref<ZelString>*);
template ZelStatus GetShowcaseItemDescriptionNoRetry(ZelMempool*, const DbPackageItem*, ref<ZelString>*);
template ZelStatus GetShowcaseItemTitle(ZelMempool*, const DbShowcaseItem*, ref<ZelString>*, bool);
template ZelStatus GetShowcaseItemTitle(ZelMempool*, const DbPackageItem*, ref<ZelString>*, bool);
