// The program object's programs and readers.
#include "satellite/guide/objprogram.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/schema/dbapgprogram.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "runtime/hash.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgtext.h"
#include "satellite/guide/objclasses.h"

namespace {

// Reads one program from the guide stream into a Program, its Series and an ApgProgram.
// Instruction tables load stream fields into numbered registers and call small adapter functions,
// which forward to the readers of ApgProgramObject. The title comes first and creates the three
// records, the descriptors then fill them in by tag, and FinishProgram runs last because the
// series id, the rating cleanup and the episode flag depend on what the descriptors left.
constexpr uint32_t kMaxTitle = 256;
constexpr uint32_t kMaxDescriptionLength = 150;

// The cast is unchecked, so these adapters may stand only in the instruction tables of this class.
ApgProgramObject* P(ApgObject* o) { return static_cast<ApgProgramObject*>(o); }

ZelStatus SetTitleFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return P(o)->SetTitle(f, n, l);
}
ZelStatus AddCategoryFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return P(o)->AddProgramCategory(f);
}
ZelStatus CwpFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return P(o)->SetProgramCwpDescription(f, n, l);
}
ZelStatus NameTextFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return P(o)->AddProgramNameText(f, n, l);
}
ZelStatus UseNamesFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return P(o)->UseProgramNameTexts(f);
}
ZelStatus RatingFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return P(o)->SetRating(f, v);
}
ZelStatus FinishFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return P(o)->FinishProgram(f); }
ZelStatus DescriptionFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return P(o)->SetDescription(f, n, l);
}
ZelStatus RootIdFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return P(o)->SetRootObjectId(f, v);
}

ApgInstruction Str(uint32_t reg, ApgFunctionStringFn f) {
  return ApgInstruction{eFunctionHtmlString, reg, 0, ApgStepFunction(f)};
}

const ApgProgramTable& BodyProgram() {
  // Register 0 holds the title's length for the string step. FinishFn has to stay behind the
  // descriptors step, since it settles values that the descriptors supply.
  static const ApgProgramTable p = {ApgOp(eLoadRegister, 8, 0), Str(0, &SetTitleFn), ApgOp(eDescriptors, 16),
                                    ApgFn(&FinishFn), ApgOp(eEOP)};
  return p;
}
const ApgProgramTable& CategoryProgram() {
  // AddProgramCategory reads registers 1 to 4 by number, so the numbers here and there must change
  // together. One entry is 24 bits: 16 for the code, then 1, 1, 2 reserved and 4.
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 16, 1), ApgOp(eLoadRegister, 1, 2),
                                    ApgOp(eLoadRegister, 1, 3),  ApgOp(eReserved, 2),         ApgOp(eLoadRegister, 4, 4),
                                    ApgFn(&AddCategoryFn),       ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& AdvisoryProgram() {
  static const ApgProgramTable p = {ApgOp(eReserved, 2),       ApgOp(eStartLoop, 6),        ApgOp(eLoadRegister, 8, 5),
                                    ApgOp(eIntData, 8),        ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 8, 6),
                                    ApgOp(eReserved, 4),       ApgFnInt(4, &RatingFn),      ApgOp(eEndLoop),
                                    ApgOp(eLoadRegister, 8, 7), ApgOp(eStringData, 7),      ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& CwpProgram() {
  // No length field precedes this text: register 8 takes it from the descriptor's own length.
  static const ApgProgramTable p = {ApgOp(eLoadDescriptorLengthRegister, 0, 8), Str(8, &CwpFn)};
  return p;
}
// The two forms differ only in the width of the text length, 8 or 16 bits. A text comes first,
// then a counted list of pairs in registers 9 and 10 that say what the text is for.
const ApgProgramTable& NameProgram(uint32_t textFlagBits) {
  static const ApgProgramTable shortForm = {
      ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 8, 11),  Str(11, &NameTextFn),
      ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 8, 9),   ApgOp(eLoadRegister, 16, 10),
      ApgFn(&UseNamesFn),          ApgOp(eEndLoop),              ApgOp(eEndLoop)};
  static const ApgProgramTable longForm = {
      ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 16, 11), Str(11, &NameTextFn),
      ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 8, 9),   ApgOp(eLoadRegister, 16, 10),
      ApgFn(&UseNamesFn),          ApgOp(eEndLoop),              ApgOp(eEndLoop)};
  return textFlagBits == 16 ? longForm : shortForm;
}
const ApgProgramTable& RelationalNameProgram() {
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8),       ApgOp(eStartLoop, 8),         ApgOp(eLoadRegister, 8, 11),
                                    Str(11, &NameTextFn),       ApgOp(eLoadRegister, 8, 9),   ApgOp(eLoadRegister, 16, 10),
                                    ApgFn(&UseNamesFn),         ApgOp(eEndLoop),              ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& RootIdProgram() {
  static const ApgProgramTable p = {ApgFnInt(32, &RootIdFn)};
  return p;
}
const ApgProgramTable& AboutProgram() {
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 16, 12), Str(12, &DescriptionFn),
                                    ApgOp(eEndLoop)};
  return p;
}

ref<ZelString> NewText(ZelMempool* pool, const char* text) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, text);
  return s;
}

// The entry's text; an unknown compression reads as undecodable (*ok 0).
ZelStatus Decode(ApgParseFrame* frame, ref<ZelString>* out, bool* ok) {
  ZelStatus s = DecodeString(frame, out);
  *ok = s == kZelOk && *out;
  // Mapping this error to success lets the parse go on past the entry; callers must test ok before
  // they use the text.
  if (s == errApgUnknownType) return kZelOk;
  return s;
}

const char* Utf8(const ZelString* s) { return s ? s->Utf8() : ""; }

bool StartsWith(const ZelString* s, const char* prefix) {
  return s && strncmp(s->Utf8(), prefix, strlen(prefix)) == 0;
}

// Days from 1970-01-01 of a civil date.
int32_t DaysFromCivil(int32_t y, int32_t m, int32_t d) {
  // Years are counted from March, so a leap day falls at the end and needs no special case;
  // January and February belong to the year before. 719468 is the day count from 0000-03-01 to
  // 1970-01-01. For 2000-03-01 era is 5 and yoe, doy and doe are 0, giving 5 * 146097 - 719468 =
  // 11017.
  y -= m <= 2;
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const int32_t yoe = y - era * 400;
  const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int32_t Digits(const char* text, size_t from, size_t n) {
  std::string part(text + from, strnlen(text + from, n));
  return static_cast<int32_t>(strtol(part.c_str(), nullptr, 10));
}

const char* const kAffiliates[] = {"ABC Affiliate", "CBS Affiliate", "FOX Affiliate", "NBC Affiliate",
                                   "PAX Affiliate", "PBS Affiliate", "UPN Affiliate", "WBN Affiliate"};
const int32_t kAdvisories[] = {10, 8, 1, 2, 4, 3, 9, 7, 6, 5};
const char* const kLanguages[] = {"English", "Spanish", "French", "German", "Italian"};

}  // namespace

void ApgMakeSafeName(char* text) {
  for (char* p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Replacement is byte by byte and in place, so the length stays the same and a two-byte UTF-8
    // letter becomes two underscores.
    if (c < 32 || c > 126 || c == '\\' || c == '/') *p = '_';
  }
}

void ApgPersonName(ZelMempool* pool, const char* text, ref<ZelString>* out) {
  const char* comma = strchr(text, ',');
  if (!comma) {
    ZelString::Create(out, pool, text);
    return;
  }
  std::string name(text, static_cast<size_t>(comma - text));
  const char* rest = comma + 1;
  while (*rest == ' ') rest++;
  name += "|";
  name += rest;
  ZelString::Create(out, pool, name.c_str());
}

ApgObject* ApgProgramObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgProgramObject(pool, id, version);
}

ApgProgramObject::ApgProgramObject(ZelMempool* pool, uint32_t id, uint8_t version)
    : ApgObject(id, version), nameTextsM(pool, kOwnerApg) {}

ApgProgramObject::~ApgProgramObject() = default;

void ApgProgramObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  BodyProgram().Answer(program, count);
}

void ApgProgramObject::GetDescriptorProgram(ApgParseFrame*, uint32_t tag, const ApgInstruction** program,
                                            int32_t* count) {
  *program = nullptr;
  *count = 0;
  // An unlisted tag leaves a null program with count 0. Tags 0x08 and 0x83 carry the same layout
  // with 8-bit and 16-bit text lengths.
  switch (tag) {
    case 0x03: CategoryProgram().Answer(program, count); break;
    case 0x04: AdvisoryProgram().Answer(program, count); break;
    case 0x05: CwpProgram().Answer(program, count); break;
    case 0x08: NameProgram(8).Answer(program, count); break;
    case 0x83: NameProgram(16).Answer(program, count); break;
    case 0x84: RelationalNameProgram().Answer(program, count); break;
    case 0x0B: RootIdProgram().Answer(program, count); break;
    case 0x81: AboutProgram().Answer(program, count); break;
    default: break;
  }
}

void ApgProgramObject::OfferTitle(ZelString* text) {
  uint32_t n = static_cast<uint32_t>(text->Length());
  uint32_t have = titleM ? static_cast<uint32_t>(titleM->Length()) : 0;
  // With a title of 20 characters held, one of 12 is refused, one of 20 or 30 is taken, and one of
  // 256 is refused whatever is held. An accepted title goes to titleM, the Series and the Program
  // together so that they agree.
  if (n >= kMaxTitle || n < have) return;
  titleM = text;
  if (seriesM) seriesM->SetTitle(text);
  if (programM) programM->SetTitle(text);
}

ZelStatus ApgProgramObject::SetTitle(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool ok = false;
  ZelStatus s = Decode(frame, &text, &ok);
  if (s != kZelOk) return s;
  // An undecodable title still has to create the records, since the other readers depend on
  // programM; it does so with empty text.
  if (!ok) text = NewText(frame->Pool(), "");
  if (!titleM) titleM = NewText(frame->Pool(), "");
  ZelStatus status = kZelOk;
  // Runs for the first title only, whatever its language, and makes the three records together, so
  // later readers can test programM on behalf of seriesM and apgProgramM.
  if (!programM) {
    DbProgram::NewDetached(&programM, frame->Pool(), text.get());
    ApgSetServerId(programM.get(), object_idM);
    frame->PushTarget(programM.get());
    status = ApgAddObjectFromHeader(this, programM.get());
    DbApgProgram::NewDetached(&apgProgramM, frame->Pool());
    DbSeries::NewDetached(&seriesM, frame->Pool(), text.get());
  }
  if (language == 0) OfferTitle(text.get());
  return status;
}

ZelStatus ApgProgramObject::AddProgramCategory(ApgParseFrame* frame) {
  if (!programM) return errApgNoTarget;
  int32_t code = static_cast<int32_t>(frame->GetRegister(1) & 0xFFFF);
  uint32_t r2 = frame->GetRegister(2), r3 = frame->GetRegister(3), r4 = frame->GetRegister(4);
  if (code >= 32 && code <= 41) programM->AddAdvisory(kAdvisories[code - 32]);
  programM->AddGenre(code);
  seriesM->AddGenre(code);
  // Packs the entry into one integer: the code in bits 0 to 15, register 3 in bit 16, register 2
  // in bit 17, two set bits at 18 and 19, and register 4 from bit 20. Code 104 with registers 2 to
  // 4 at 1, 0 and 1 gives 0x1E0068.
  apgProgramM->AddCategory(static_cast<int32_t>(r4 << 20 | 0xC0000u | r2 << 17 | r3 << 16 | static_cast<uint32_t>(code)));
  if (code == 104) programM->SetColorCode(1);
  if (code == 122) programM->SetShowType(6);
  if (code == 124) programM->SetShowType(5);
  if (code == 125) programM->SetShowType(3);
  if (code >= 147 && code <= 154) programM->SetNetworkSource(NewText(frame->Pool(), kAffiliates[code - 147]).get());
  return kZelOk;
}

ZelStatus ApgProgramObject::SetProgramCwpDescription(ApgParseFrame* frame, uint32_t, uint32_t) {
  ref<ZelString> text;
  bool ok = false;
  ZelStatus s = Decode(frame, &text, &ok);
  if (s != kZelOk || !ok || !apgProgramM) return s;
  apgProgramM->ClearCwpDescription();
  apgProgramM->AddCwpDescription(text.get());
  return kZelOk;
}

ZelStatus ApgProgramObject::AddProgramNameText(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool ok = false;
  ZelStatus s = Decode(frame, &text, &ok);
  if (s != kZelOk) return s;
  // The text waits in the list until a pair in registers 9 and 10 says what it is; texts in other
  // languages are dropped here.
  if (ok && language == 0) nameTextsM.Append(text.get());
  return kZelOk;
}

ZelStatus ApgProgramObject::UseProgramNameTexts(ApgParseFrame* frame) {
  if (nameTextsM.Count() == 0 || !programM) return kZelOk;
  uint32_t system = frame->GetRegister(9), label = frame->GetRegister(10);
  // A raw pointer, good while the list holds the string; this is why the list is emptied only at
  // the end.
  ZelString* first = static_cast<ZelString*>(nameTextsM.Get(0).get());
  const char* text = Utf8(first);
  ZelMempool* pool = frame->Pool();
  ref<ZelString> name;
  if (system == 0 && label == 0) {
    for (int32_t i = 0; i < nameTextsM.Count(); i++) OfferTitle(static_cast<ZelString*>(nameTextsM.Get(i).get()));
  } else if (system == 0 && label == 1) {
    programM->SetEpisodeTitle(first);
  } else if (system == 0 && label == 2) {
    seriesKeyTextM = first;
  } else if (system == 0 && label == 5) {
    // Two letters and ten digits are required. The series takes the first eight characters with EP
    // turned into SH, so EP0123456789 gives the series SH012345. Other prefixes such as MV are
    // kept, and RegisterSeries looks for them.
    bool valid = strlen(text) == 12 && isalpha(static_cast<unsigned char>(text[0])) &&
                 isalpha(static_cast<unsigned char>(text[1]));
    for (int32_t i = 2; valid && i < 12; i++) valid = isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (valid) {
      programM->SetTmsId(first);
      std::string series(text, 8);
      if (series.compare(0, 2, "EP") == 0) series.replace(0, 2, "SH");
      seriesM->SetTmsId(NewText(pool, series.c_str()).get());
    }
  } else if (system == 1 && label >= 1 && label <= 3) {
    ApgPersonName(pool, text, &name);
    if (label == 1) programM->AddActor(name.get());
    if (label == 2) programM->AddDirector(name.get());
    if (label == 3) programM->AddWriter(name.get());
  } else if (system == 1 && label == 6) {
    size_t n = strlen(text);
    int32_t year = Digits(text, 0, 4);
    // The text is year, month and day run together: 19990315 gives 1999, 3 and 15. The length
    // check keeps Digits from starting beyond the terminator.
    int32_t month = n > 7 ? Digits(text, 4, 2) : 0;
    int32_t day = n > 7 ? Digits(text, 6, 2) : 0;
    if (year >= 0) programM->SetOriginalAirDate(DaysFromCivil(year, month, day));
    if (!programM->HasMovieYear()) programM->SetMovieYear(n < 5 ? Digits(text, 0, n) : Digits(text, 0, 4));
  } else if (system == 1 && label == 7) {
    if (!programM->HasMovieRunTime()) programM->SetMovieRunTime(static_cast<int32_t>(strtol(text, nullptr, 10)));
  }
  // Emptying the list keeps these texts from being used with the next text's pair; a further pair
  // before a new text returns at the count check above.
  nameTextsM.Remove(0, nameTextsM.Count());
  return kZelOk;
}

ZelStatus ApgProgramObject::SetRating(ApgParseFrame* frame, uint32_t value) {
  uint32_t region = frame->GetRegister(5), dimension = frame->GetRegister(6);
  if (region != 1 || dimension > 7 || !programM) return kZelOk;
  static const int32_t kMpaa[] = {0, 0, 1, 2, 3, 4, 6, 5, 8};
  static const int32_t kBits[] = {0, 0x80000, 0x40000, 0x10000, 0x20000, 0, 0x100000, 0};
  switch (dimension) {
    case 0:
      if (value >= 2 && value <= 5) programM->SetTvRating(static_cast<int32_t>(value) + 1);
      break;
    case 5:
      if (value == 1) programM->SetTvRating(2);
      if (value == 2) programM->SetTvRating(1);
      break;
    case 7:
      if (value <= 8) programM->SetMpaaRating(kMpaa[value]);
      break;
    default:
      // Each of these dimensions contributes one flag, so it is ORed into what earlier ratings
      // left: dimensions 1 and 3 together give 0x90000.
      if (value == 1) programM->SetBits((programM->HasBits() ? programM->GetBits() : 0) | kBits[dimension]);
      break;
  }
  return kZelOk;
}

ZelStatus ApgProgramObject::SetDescription(ApgParseFrame* frame, uint32_t length, uint32_t language) {
  ref<ZelString> text;
  bool ok = false;
  ZelStatus s = Decode(frame, &text, &ok);
  if (s != kZelOk || !ok || !programM) return s;
  ref<ZelString> current;
  if (programM->HasDescription()) programM->GetDescription(&current);
  uint32_t have = current ? static_cast<uint32_t>(current->Length()) : 0;
  // The first description is taken at any length; a later one needs a length of at most 150 and no
  // less than the current one's. With 80 held, 120 replaces it, while 60 and 200 do not.
  if (programM->HasDescription() && !(length <= kMaxDescriptionLength && length >= have)) return kZelOk;
  programM->SetDescription(text.get());
  if (language <= 4) programM->SetDescLanguage(NewText(frame->Pool(), kLanguages[language]).get());
  return kZelOk;
}

ZelStatus ApgProgramObject::SetRootObjectId(ApgParseFrame* frame, uint32_t value) {
  rootObjectIdM = value;
  if (!programM) return kZelOk;
  char text[16];
  snprintf(text, sizeof text, "A%08x", value);
  programM->SetRootServerId(NewText(frame->Pool(), text).get());
  return kZelOk;
}

ZelStatus ApgProgramObject::RegisterSeries() {
  ref<ZelString> seriesTms;
  if (seriesM->HasTmsId()) seriesM->GetTmsId(&seriesTms);
  bool movie = isMovieM || StartsWith(seriesTms.get(), "MV");
  // Not episodic are movies without category 122, and SH ids when FinishProgram has set the series
  // category flag. These get an id from the root or object number instead of from a TMS id or
  // title.
  bool episodic = !((movie && !category122M) || (StartsWith(seriesTms.get(), "SH") && seriesCategoryM));
  seriesM->SetEpisodic(episodic ? 1 : 0);
  std::string id;
  char buf[64];
  if (!episodic) {
    snprintf(buf, sizeof buf, "AR%08x", rootObjectIdM ? rootObjectIdM : object_idM);
    id = buf;
  } else if (seriesTms) {
    id = std::string("AT") + Utf8(seriesTms.get());
  } else {
    ref<ZelString> title;
    seriesM->GetTitle(&title);
    std::string t = Utf8(title.get());
    std::string key = seriesKeyTextM ? std::string("|") + Utf8(seriesKeyTextM.get()) : std::string();
    // Long titles keep 50 bytes plus a hash of the whole title, so that titles with the same
    // beginning can still be told apart. The cut may split a UTF-8 character, but ApgMakeSafeName
    // turns such bytes into underscores. A short title News with key text X1 gives ASER-News|X1.
    if (t.size() >= 51) {
      uint32_t hash = 0;
      ZelHashBytes(t.data(), static_cast<uint32_t>(t.size()), &hash);
      id = "ASER-" + t.substr(0, 50) + "|" + std::to_string(hash) + key;
    } else {
      id = "ASER-" + t + key;
    }
  }
  std::string safe = id;
  ApgMakeSafeName(safe.data());
  seriesM->SetServerId(NewText(seriesM->Pool(), safe.c_str()).get());
  seriesM->SetServerVersion(0);
  if (RunletItem()) RunletItem()->AddRecord(seriesM.get(), nullptr);
  programM->SetSeriesRef(seriesM->GetObjectRef());
  return kZelOk;
}

void ApgProgramObject::SettleRatings() {
  // The two rating systems exclude each other here: an MPAA rating found beside a TV rating or its
  // bits removes all three.
  if (programM->HasMpaaRating() && (programM->HasTvRating() || programM->HasBits())) {
    programM->ClearMpaaRating();
    programM->ClearTvRating();
    programM->ClearBits();
  }
  if (!programM->FTvRatingBitsValid()) {
    if (programM->HasBits()) programM->ClearBits();
    if (programM->HasTvRating()) programM->ClearTvRating();
  }
}

ZelStatus ApgProgramObject::FinishProgram(ApgParseFrame*) {
  if (!programM) return kZelOk;
  ZelStatus status = kZelOk;
  if (apgProgramM->GetCategoryCount() > 0 || apgProgramM->GetCwpDescriptionCount() > 0) {
    status = ApgAddSubobject(this, apgProgramM.get(), programM.get());
    programM->SetApgProgramRef(apgProgramM->GetObjectRef());
  }
  // These flags must be set before RegisterSeries, which reads them to choose the form of the
  // series id.
  for (int32_t i = 0; i < programM->GetGenreCount(); i++) {
    int32_t g = programM->GetGenre(i);
    if (g == 1) isMovieM = seriesCategoryM = 1;
    if (g == 125 || g == 133 || g == 167 || g == 416) seriesCategoryM = 1;
    if (g == 122) category122M = 1;
  }
  ref<ZelString> seriesTitle;
  seriesM->GetTitle(&seriesTitle);
  if (seriesTitle && seriesTitle->Length() > 0) status = RegisterSeries();
  SettleRatings();
  ref<ZelString> tms;
  if (programM->HasTmsId()) programM->GetTmsId(&tms);
  bool movie = isMovieM || StartsWith(tms.get(), "MV");
  if (movie) {
    programM->SetIsEpisode(category122M ? 0 : 1);
  } else {
    const char* t = Utf8(tms.get());
    // The last four digits decide: SH0123450000 is not an episode unless the series category flag
    // is set, while SH0123450012 is one.
    bool showWithoutEpisode = StartsWith(tms.get(), "SH") && strlen(t) >= 12 && strncmp(t + 8, "0000", 4) == 0;
    programM->SetIsEpisode(showWithoutEpisode && !seriesCategoryM ? 0 : 1);
    // Name entries can set year and run time on any program, because whether it is a movie is
    // settled only here.
    if (programM->HasMovieYear()) programM->ClearMovieYear();
    if (programM->HasMovieRunTime()) programM->ClearMovieRunTime();
  }
  return status;
}
