// The program information page: the facts of the item's program as lines
// of one text, folded into the value column, shown in a one-button dialog.
#include "ui/guide/programdetails.h"

#include <chrono>

#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/findactionsinfo.h"

namespace {

// These two are resource ids, not values: the dialog code looks the first up with RmGetString and
// the second with RmGetInteger when the page is shown.
constexpr RmId kOkItem = 0x2003B;
constexpr RmId kDialogSeconds = 0x18004F;
// Folding starts at the first blank met once more than 48 characters are counted; a continued line
// starts counting at 15, so it breaks after at least 34 further characters (15 + 34 = 49).
constexpr int32_t kFoldColumn = 48;
constexpr int32_t kValueColumn = 15;
// Shared by Page::Line and FoldProgramDetails, so that continued text lines up under the value it
// belongs to. Changing it in one place only would break that alignment.
constexpr const char* kValueTab = " \t<150>";

// Collects the page as one growing string. Lines appear in the order of the calls, so the order in
// ProgramDetailsText and its helpers is the order on screen.
class Page {
 public:
  explicit Page(ZelMempool* pool) : poolM(pool) {}
  void Line(const char* label, const std::string& value) {
    textM += label;
    textM += ":";
    textM += kValueTab;
    textM += value;
    textM += "\n";
  }
  // The caller passes the result of the matching Has method, and the getter runs only when that is
  // true. A getter that leaves the string null adds no line either, so no label stands without its
  // fact.
  void Text(const char* label, bool has, void (DbProgramBase::*get)(ref<ZelString>*) const, const DbProgram* p) {
    if (!has) return;
    ref<ZelString> value;
    (p->*get)(&value);
    if (value) Line(label, UiText(value.get()));
  }
  void Number(const char* label, int32_t value) {
    std::string text;
    // The cast makes the argument match %ld, as int32_t need not be a long and a mismatch in a
    // variadic call is undefined.
    UiAppendF(&text, "%ld", static_cast<long>(value));
    Line(label, text);
  }
  void Ref(const char* label, const DbObjId& id) {
    std::string text;
    UiAppendF(&text, "%ld/%ld", static_cast<long>(id.idFile), static_cast<long>(id.idSubobject));
    Line(label, text);
  }
  // The names of one credit list joined by ", ", each as first and last name.
  void Names(const char* label, int32_t count, void (DbProgramBase::*get)(int32_t, ref<ZelString>*) const,
             const DbProgram* p) {
    // An empty credit list gives no line at all, not even its label.
    if (count <= 0) return;
    std::string text;
    for (int32_t i = 0; i < count; i++) {
      ref<ZelString> stored;
      (p->*get)(i, &stored);
      // The separator goes before each name but the first, so none trails: two names give "A, B".
      if (i) text += ", ";
      text += GetCreditName(UiText(stored.get()).c_str());
    }
    Line(label, text);
  }
  ZelMempool* Pool() const { return poolM; }
  const std::string& Get() const { return textM; }

 private:
  ZelMempool* poolM;
  // The text starts with a line break, so the first fact stands one line below the top of the
  // body.
  std::string textM = "\n";
};

const char* Pick(int32_t value, std::initializer_list<const char*> names) {
  if (value < 1 || value > static_cast<int32_t>(names.size())) return "???";
  return names.begin()[value - 1];
}

const char* ShowTypeName(int32_t v) {
  return Pick(v, {"Serial", "Short Film", "Special", "Limited Series", "Series", "Miniseries", "Paid Programming"});
}
const char* MpaaName(int32_t v) {
  return Pick(v, {"G", "PG", "PG-13", "R", "X", "NC-17", "AO", "NR", "U", "12", "15", "18"});
}
const char* TvRatingName(int32_t v) { return Pick(v, {"TV-Y7", "TV-Y", "TV-G", "TV-PG", "TV-14", "TV-MA", "TV-NR"}); }
const char* ColorName(int32_t v) { return Pick(v, {"B & W", "Color and B & W", "Colorized", "Color Series"}); }

// The content letters of a rating's bits, "-" before the first.
std::string ContentLetters(int32_t bits) {
  // The table order, not the bit value, sets the order of the letters: 0xD0000 holds 0x80000,
  // 0x40000 and 0x10000 and gives "-DLS". No known bit gives an empty string, so the rating then
  // stands alone.
  static const struct {
    int32_t bit;
    const char* letter;
  } kLetters[] = {{0x80000, "D"}, {0x40000, "L"}, {0x10000, "S"}, {0x20000, "V"}, {0x100000, "FV"}};
  std::string out;
  for (const auto& l : kLetters)
    if (bits & l.bit) out += (out.empty() ? "-" : ""), out += l.letter;
  return out;
}

std::string Stars(ZelMempool* pool, int32_t rating) {
  // Keeps the index into kFull within its seven entries; other ratings give an empty text.
  if (rating < 1 || rating > 7) return "";
  // Ratings climb in half stars from one star: 1 is one star, 2 is one and a half, 7 is four. The
  // table holds the whole stars, and an even rating adds the half.
  static const int32_t kFull[] = {1, 1, 2, 2, 3, 3, 4};
  std::string out;
  ref<ZelString> full, half;
  MakeCharString(&full, pool, static_cast<uint32_t>(RmGetInteger(kRmFullStar)));
  MakeCharString(&half, pool, static_cast<uint32_t>(RmGetInteger(kRmHalfStar)));
  for (int32_t i = 0; i < kFull[rating - 1]; i++) out += UiText(full.get());
  if (rating % 2 == 0) out += UiText(half.get());
  return out;
}

// The numeric date of a day number, also before 1970, in the order of the
// television standard (the year last).
std::string AirDate(int32_t day) {
  using namespace std::chrono;
  // Day 0 is 1 January 1970 and negative days count back from it: -1 gives 12/31/1969, or
  // 31/12/1969 with the day first. Calendar types are used so that no time zone can shift the
  // date.
  const year_month_day date{sys_days{days{day}}};
  const int32_t d = static_cast<int32_t>(static_cast<unsigned>(date.day()));
  const int32_t m = static_cast<int32_t>(static_cast<unsigned>(date.month()));
  std::string text;
  UiAppendF(&text, "%d/%d/%d", UiDayFirst() ? d : m, UiDayFirst() ? m : d, static_cast<int>(date.year()));
  return text;
}

// Outside hidden mode the film and the television rating share the label "Rating", so a program
// with both shows two such lines. Hidden mode names them apart and adds the raw codes.
void AddRatings(Page* page, const DbProgram* p, const DbShowing* showing, bool hidden) {
  if (p->HasMpaaRating()) page->Line(hidden ? "MPAA Rating" : "Rating", MpaaName(p->GetMpaaRating()));
  if (p->GetAdvisoryCount() > 0) {
    // Starts as an empty string because the call below appends to an existing one.
    ref<ZelString> advisories = new (page->Pool()) ZelString("");
    AppendAdvisoriesOntoString(page->Pool(), advisories.get(), p, showing, false, false);
    page->Line("Content Rating", UiText(advisories.get()));
    if (hidden) {
      std::string codes;
      for (int32_t i = 0; i < p->GetAdvisoryCount(); i++) UiAppendF(&codes, "%ld ", static_cast<long>(p->GetAdvisory(i)));
      page->Line("Advisory codes", codes);
    }
  }
  // The program's own television rating wins over the showing's. The content bits come from the
  // same object as the rating, so letters of one are not joined to the rating of the other.
  const bool own = p->HasTvRating();
  if (own || (showing && showing->HasTvRating())) {
    const int32_t rating = own ? p->GetTvRating() : showing->GetTvRating();
    const int32_t bits = own ? p->GetBits() : showing->GetBits();
    page->Line(hidden ? "TV Rating" : "Rating", std::string(TvRatingName(rating)) + ContentLetters(bits));
  }
  if (hidden && p->HasBits()) page->Number("P-Bits", p->GetBits());
  if (hidden && showing && showing->HasBits()) page->Number("S-Bits", showing->GetBits());
  if (p->HasStarRating()) page->Line("Star Rating", Stars(page->Pool(), p->GetStarRating()));
}

// Called in hidden mode only. Both showing and series may be null here.
void AddIdentifiers(Page* page, const DbProgram* p, const DbShowing* showing, const DbSeries* series) {
  page->Ref("Object ID", p->GetObjectRef());
  page->Text("TmsId", p->HasTmsId(), &DbProgramBase::GetTmsId, p);
  page->Text("Prog Server ID", p->HasServerId(), &DbProgramBase::GetServerId, p);
  if (!series) return;
  ref<ZelString> value;
  if (series->HasServerId()) {
    series->GetServerId(&value);
    page->Line("Series Server ID", UiText(value.get()));
  }
  series->GetTitle(&value);
  if (value) page->Line("Series", UiText(value.get()));
  page->Ref("Series ObjID", series->GetObjectRef());
  page->Ref("Showing ObjID", showing ? showing->GetObjectRef() : DbNullObjId);
}

void AddCredits(Page* page, const DbProgram* p) {
  page->Names("Actors", p->GetActorCount(), &DbProgramBase::GetActor, p);
  page->Names("Guest Stars", p->GetGuestStarCount(), &DbProgramBase::GetGuestStar, p);
  page->Names("Directors", p->GetDirectorCount(), &DbProgramBase::GetDirector, p);
  page->Names("ExecProducers", p->GetExecProducerCount(), &DbProgramBase::GetExecProducer, p);
  page->Names("Producers", p->GetProducerCount(), &DbProgramBase::GetProducer, p);
  page->Names("Writers", p->GetWriterCount(), &DbProgramBase::GetWriter, p);
  page->Names("Hosts", p->GetHostCount(), &DbProgramBase::GetHost, p);
  page->Names("Choreographers", p->GetChoreographerCount(), &DbProgramBase::GetChoreographer, p);
}

void AddGenres(Page* page, const DbProgram* p, bool hidden) {
  ref<ZelString> genres;
  GetGenreListText(page->Pool(), p, HasSatelliteTuner() != 0, 0, &genres);
  page->Line("Categories", UiText(genres.get()));
  // The raw codes follow the readable list in the program's own order, each with a blank after it,
  // which also gives the folding places to break.
  if (hidden && p->GetGenreCount() > 0) {
    std::string codes;
    for (int32_t i = 0; i < p->GetGenreCount(); i++) UiAppendF(&codes, "%ld ", static_cast<long>(p->GetGenre(i)));
    page->Line("Genre codes", codes);
  }
}

}  // namespace

std::string ProgramDetailsText(ZelMempool* pool, const DbProgram* p, const DbShowing* showing,
                               const DbSeries* series, bool hidden) {
  Page page(pool);
  // Passing true skips only the Has check; a null title still gives no line.
  page.Text("Title", true, &DbProgramBase::GetTitle, p);
  if (hidden) AddIdentifiers(&page, p, showing, series);
  page.Text("Episode Title", p->HasEpisodeTitle(), &DbProgramBase::GetEpisodeTitle, p);
  page.Text("Description", p->HasDescription(), &DbProgramBase::GetDescription, p);
  if (hidden) {
    page.Text("DescLanguage", p->HasDescLanguage(), &DbProgramBase::GetDescLanguage, p);
    if (p->HasShowType()) page.Line("ShowType", ShowTypeName(p->GetShowType()));
  }
  if (p->HasMovieYear()) page.Number("Movie Year", p->GetMovieYear());
  AddRatings(&page, p, showing, hidden);
  if (hidden && p->HasMovieRunTime()) {
    // Kept as a long to suit %ld. The minutes are repeated as hours and minutes with two digits:
    // 125 gives "125 minutes (2:05)".
    const long minutes = p->GetMovieRunTime();
    std::string text;
    UiAppendF(&text, "%ld minutes (%ld:%02ld)", minutes, minutes / 60, minutes % 60);
    page.Line("Movie Runtime", text);
  }
  page.Text("Country", p->HasCountry(), &DbProgramBase::GetCountry, p);
  page.Text("Network", p->HasNetworkSource(), &DbProgramBase::GetNetworkSource, p);
  AddCredits(&page, p);
  AddGenres(&page, p, hidden);
  if (p->HasColorCode())
    page.Line(GetTvStandard() == 1 ? "Colour Mode" : "Color Mode", ColorName(p->GetColorCode()));
  if (p->HasEpisodeNum()) page.Number("Episode Num", p->GetEpisodeNum());
  if (hidden) page.Line("IsEpisode", p->GetIsEpisode() ? "True" : "False");
  // Outside hidden mode a program with a movie year shows that year instead of an air date. A day
  // further than 24854 from day 0 in either direction keeps the label but gets an empty value.
  if (p->HasOriginalAirDate() && (hidden || !p->HasMovieYear())) {
    const int32_t day = p->GetOriginalAirDate();
    page.Line("Original Air Date", day >= -24854 && day <= 24854 ? AirDate(day) : "");
  }
  return page.Get();
}

// One pass over the bytes; only blanks are replaced, so a word longer than the line is never
// split. The label and the characters of the tab mark count towards the column too: "Title:" with
// its mark already uses 13.
std::string FoldProgramDetails(const std::string& text) {
  std::string out;
  int32_t column = 0;
  for (char c : text) {
    // The line breaks that end each fact restart the count, so one long value does not affect the
    // folding of the next.
    if (c == '\n') {
      out += c;
      column = 0;
    } else if (c == ' ' && column > kFoldColumn) {
      out += "\n";
      out += kValueTab;
      // Set directly, since the mark just added does not pass through the counting below.
      column = kValueColumn;
    } else {
      out += c;
      // A UTF-8 character counts once.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) column++;
    }
  }
  return out;
}

bool DisplayFullProgramInfo(ZelMempool* pool, FindActionsInfo* info, bool hidden) {
  if (!info || !info->pProgramM) return false;
  DialogManager* dialogs = GetDialogManager();
  // Nothing is shown without a dialog manager, yet the answer is true: false is kept for an info
  // that has no program.
  if (!dialogs) return true;
  const std::string page = FoldProgramDetails(
      ProgramDetailsText(pool, info->pProgramM.get(), info->pShowingM.get(), info->pSeriesM.get(), hidden));
  const TextStyle title{Rect(115, 38, 603, 98), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop,
                        nullptr};
  const TextStyle body{Rect(75, 110, 600, 338), kTextFontFranklin, 20, 1, 7, kTextAlignLeft, kTextVAlignTop, nullptr};
  // The dialog has to be set up before GetDialog is asked for it; the texts and the button follow,
  // and RunDialog comes last so that it runs with all of them in place.
  dialogs->InitDialog(&title, nullptr, &body, nullptr, 1, nullptr, DialogControl::kKindChoice, 1, 1, nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(new (pool) ZelString(GetTvStandard() == 1 ? "Programme Details" : "Program Details"));
    dialog->SetDescriptionText(new (pool) ZelString(page.c_str()));
  }
  dialogs->AddMenuItem(RmGetString(kOkItem).get(), 0);
  dialogs->RunDialog(RmGetInteger(kDialogSeconds), 1, 0, nullptr);
  return true;
}
