/*
 * Turns a stored search, a DbTheme, into recording candidates. CreateIterator runs the query once,
 * inside the iterator's constructor, and keeps the fetched showings in entriesM. Position then
 * moves indexM past the showings the pass does not offer, and GetCandidate builds a list item from
 * the showing at indexM. Failures are kept in statusM, so a caller reads GetStatus after the loop
 * to tell an error from the end of the list.
 */
#include "pvr/scheduler/themepass.h"

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbidlist.h"
#include "db/core/dbstatus.h"
#include "db/query/tvdbcomplexqueryshowings.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

// The genre whose pay-per-view showings a search still offers; -1 without
// a mapper.
int32_t PayPerViewGenre() {
  ref<GenreMapper> mapper;
  PVRGlobals::GetGenreMapper(&mapper);
  return mapper ? mapper->GetSpecialGenreCode(0) : -1;
}

}  // namespace

TvThemePass::TvThemePass(uint8_t sourceType) : TvProgramSource(sourceType) {}
TvThemePass::~TvThemePass() = default;

// Builds the pass in memory only; nothing is stored. Quality and maximum recordings are narrowed
// to a byte, so 256 would arrive as 0.
void TvThemePass::Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                         int32_t maxRecordings, const DbObjId& theme, uint8_t sourceType, ref<TvThemePass>* out) {
  *out = new (pool) TvThemePass(sourceType);
  (*out)->SetRecordQuality(static_cast<uint8_t>(quality));
  (*out)->SetPriority(priority);
  (*out)->SetKeepTime(keepTime);
  (*out)->SetMaxRecordings(static_cast<uint8_t>(maxRecordings));
  (*out)->idThemeM = theme;
}

ZelStatus TvThemePass::CreateAndSave(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                                     int32_t maxRecordings, const DbObjId& theme, uint8_t sourceType,
                                     ref<TvThemePass>* out) {
  Create(pool, quality, priority, keepTime, maxRecordings, theme, sourceType, out);
  ZelStatus s = Save(out->get());
  // A failed save hands back null, so the caller never holds a pass that looks stored but is not.
  if (s != kZelOk) *out = nullptr;
  return s;
}

ZelStatus TvThemePass::SaveToObject(DbEpisodia* object) {
  if (ZelStatus s = TvProgramSource::SaveToObject(object)) return s;
  ref<DbTheme> theme;
  // Fetching the theme first makes the save fail when the theme cannot be read. The base class has
  // already written its fields to the object by then.
  if (ZelStatus s = DbTheme::Fetch(idThemeM, &theme)) return s;
  object->SetTheme(theme.get());
  return kZelOk;
}

ZelStatus TvThemePass::InitFromObject(DbEpisodia* object) {
  // Tested before the base class reads anything, so an object without a theme leaves this source
  // as it was.
  if (!object->HasTheme()) return errDbCorruptObject;
  if (ZelStatus s = TvProgramSource::InitFromObject(object)) return s;
  idThemeM = object->GetTheme();
  return kZelOk;
}

ZelStatus TvThemePass::CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                                      ref<TvProgramSource::Iterator>* out) {
  *out = new (Pool()) Iterator(this, windowStart, includeRunning);
  // The search has already run in the constructor, so its error comes out here. *out holds the
  // iterator even then.
  return (*out)->GetStatus();
}

// Answers 0 with success for every showing and does not consult the theme; matches come only from
// the iterator's query.
ZelStatus TvThemePass::FIncludesShowing(DbShowing*, int32_t* out) {
  *out = 0;
  return kZelOk;
}

ZelStatus TvThemePass::GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) {
  *out = new (Pool()) TvYearnixPolicy(GetMaxRecordings(), GetId());
  return kZelOk;
}

ZelStatus TvThemePass::Describe(ref<ZelString>* out) {
  // The cast through int32_t prints the file id as signed: 0xFFFFFFFF reads as -1.
  ZelString::Format(out, Pool(), "YX %ld", static_cast<long>(static_cast<int32_t>(GetId().idFile)));
  return kZelOk;
}

TvThemePass::Iterator::Iterator(TvThemePass* source, const ZelTime& windowStart, int32_t includeRunning)
    : TvProgramSource::Iterator(source, windowStart, includeRunning), nSourceTypeM(source->GetSourceType()) {
  ref<DbTheme> theme;
  if ((statusM = DbTheme::Fetch(source->GetTheme(), &theme))) return;
  ref<TvDbComplexQueryShowings> query = new (Pool()) TvDbComplexQueryShowings(Pool(), theme.get());
  DbIdList found(Pool());
  ZelStatus s = query->GetShowings(&found, windowStart, includeRunning);
  // A search that matches too much or nothing gives an empty iterator with a good status, since
  // statusM is still 0 from the theme fetch. One such search therefore does not fail its caller.
  if (s == errDbTooManyMatches || s == errDbNotFound) return;
  if ((statusM = s)) return;
  // The cap applies before Position filters, and skipped showings are not replaced: of 150 matches
  // 100 are kept, and if 10 of those are skipped, 90 are offered.
  for (int32_t i = 0; i < found.Count() && i < kMaxShowings; i++) {
    ref<DbShowing> showing;
    if ((statusM = DbShowing::Fetch(found.GetAt(i), &showing))) return;
    entriesM.Append(showing.get());
  }
  // Without this the first candidate would be entry 0, whether or not the filters accept it.
  Position();
}

// Tests the entry at indexM first and stays there if it is wanted, so indexM must be raised before
// a call that is meant to move on. Ends with indexM at the count when nothing is left.
void TvThemePass::Iterator::Position() {
  int32_t genre = PayPerViewGenre();
  for (; statusM == kZelOk && indexM < entriesM.Count(); indexM++) {
    auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
    ref<DbProgram> program;
    if ((statusM = showing->GetProgramObject(&program))) return;
    bool inGenre = false;
    // Without a program inGenre stays false, and the pay-per-view test below decides.
    for (int32_t g = 0; program && g < program->GetGenreCount(); g++) inGenre |= program->GetGenre(g) == genre;
    if (!inGenre) {
      int32_t ppv = 0;
      ZelStatus s = TvIsPayPerViewShowing(showing, &ppv);
      // Status 0x150002 does not end the walk; ppv starts at 0, so the showing is still offered
      // unless the call set it.
      if (s != kZelOk && s != 0x150002) {
        statusM = s;
        return;
      }
      if (ppv) continue;
    }
    if (!pSourceM->FSkipAsRepeat(this, showing)) return;
  }
}

ZelStatus TvThemePass::Iterator::GetCandidate(ref<DbRecordingListItem>* out) {
  *out = nullptr;
  auto* pass = static_cast<TvThemePass*>(pSourceM.get());
  // There is no range check here: call this only while FMore answers true.
  auto* showing = static_cast<DbShowing*>(entriesM.Get(indexM).get());
  ref<DbProgram> program;
  // The error is stored as well as returned, so a later GetStatus reports it too.
  if (ZelStatus s = showing->GetProgramObject(&program)) return statusM = s;
  bool suggestions = nSourceTypeM == kSourceThemePassSuggestions;
  TvCandidateFields fields;
  fields.showingStart = TvShowingStart(showing);
  // Padding is not part of these times; it travels in its own two fields below.
  fields.showingEnd = fields.showingStart + TvSeconds(showing->GetDuration());
  // Expiration counts from the showing's start. Suggestions are tested first, so the pass's own
  // keep time plays no part for them; for other passes a keep time of 0 selects the maximum time.
  if (suggestions) {
    fields.expiration = fields.showingStart + TvDefaultKeepTime();
    fields.diskBehavior = 10;
  } else if (pass->GetKeepTime() != 0) {
    fields.expiration = fields.showingStart + TvDefaultKeepTime();
    fields.diskBehavior = TvDefaultDiskBehavior();
  } else {
    fields.expiration = TvDbUtil::MaxTime();
    fields.diskBehavior = 3;
  }
  fields.recordQuality = pass->GetRecordQuality();
  fields.tunerBehavior = suggestions ? 7 : 2;
  // A suggestions pass gets 5 whatever its show status; otherwise status 2 gives 7 and the rest
  // give 2.
  fields.programGuideBehavior = suggestions ? 5 : pass->GetShowStatus() == 2 ? 7 : 2;
  fields.presentationBehavior = suggestions ? 6 : 3;
  fields.createdBy = 1;
  fields.usedBy = 1;
  fields.score = pass->GetPriority();
  fields.startPadding = pass->GetStartPadding();
  fields.endPadding = pass->GetEndPadding();
  fields.station = showing->GetStation();
  fields.program = showing->GetProgram();
  fields.source = pass->GetId();
  ZelStatus s = TvBuildCandidate(Pool(), fields, showing, program.get(), out);
  if (s != kZelOk) statusM = s;
  return s;
}
