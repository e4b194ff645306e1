/*
 * Reads and stores thumbs ratings for series, programs and showings, opening the database objects
 * in the current pool. For a series the stored ThumbData word wins; without one the viewer's
 * PrefsElement supplies the rating, which is then stored for the next read. A program is answered
 * through its series, while a showing goes to the element of its program and leaves ThumbData
 * alone. The implicit rating combines the series and showing paths, so its reads and writes belong
 * in one transaction. Bodies handed to DbRetriedTransaction can run more than once, so they set
 * their outputs afresh on each run.
 */
#include "pvr/suggestions/thumbsfunctions.h"

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "graphics/resourcemanager.h"
#include "pvr/suggestions/prefselement.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kProgramType = 3, kSeriesType = 4, kShowingType = 7;
// The titles of a program marked removed and of an untitled one.
constexpr uint32_t kRmNoProgramTitle = 0x20076, kRmUntitledTitle = 0x20014;

DbAttrId SeriesAttr(const char* name) { return DbAttrIdByName(kSeriesType, name); }
DbAttrId ProgramAttr(const char* name) { return DbAttrIdByName(kProgramType, name); }

// Either bit counts for a program; the ThumbData writes for a series look at bit 0 alone.
bool FRemovedMark(DbObject* o) { return o->GetBit(kDbAttrBits, 0) || o->GetBit(kDbAttrBits, 1); }

std::string ResourceText(uint32_t id) {
  ref<ZelString> text = RmGetString(id);
  // A missing resource gives an empty title.
  return text ? text->Utf8() : "";
}

// The viewer's element of an open program.
void ProgramElement(DbObject* p, const std::string& viewer, PrefsElement* e) {
  const DbAttrId title = ProgramAttr("Title");
  // The null test is needed because building a std::string from a null pointer is undefined.
  std::string t = p->GetCount(title) > 0 && p->GetStringAt(title, 0) ? p->GetStringAt(title, 0) : "";
  // The removed mark is tested first, so it wins even over a title that is still stored.
  if (FRemovedMark(p)) {
    t = ResourceText(kRmNoProgramTitle);
  } else if (t.empty()) {
    t = ResourceText(kRmUntitledTitle);
  }
  e->InitForProgram(p->GetObjIdOf(), t, viewer);
}

// The showing's program, opened; *none without one (answers 0, no program).
// REQUIRES: a transaction.
ZelStatus OpenShowingProgram(DbObjId showing, ref<DbObject>* program, bool* none) {
  *none = false;
  ref<DbObject> s;
  ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), showing, &s);
  if (st) return st;
  const DbAttrId programAttr = DbAttrIdByName(kShowingType, "Program");
  *none = s->GetCount(programAttr) == 0;
  // Having no program is not an error here, so callers choose what it means: ShowingElement turns
  // it into errDbNotFound, SetImplicitThumbsNoRetry into success without a change. *program is not
  // filled in then and must not be used.
  if (*none) return kZelOk;
  return DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), s->GetObjIdAt(programAttr, 0), program);
}

// The program element of the showing, remembering the showing for its event.
ZelStatus ShowingElement(DbObjId showing, const std::string& viewer, PrefsElement* e) {
  ref<DbObject> p;
  bool none = false;
  ZelStatus st = OpenShowingProgram(showing, &p, &none);
  if (st) return st;
  if (none) return errDbNotFound;
  ProgramElement(p.get(), viewer, e);
  e->SetShowing(showing);
  return kZelOk;
}

// The viewer's element of an open series.
void SeriesElement(DbObject* s, const std::string& viewer, PrefsElement* e) {
  const DbAttrId serverId = SeriesAttr("ServerId"), title = SeriesAttr("Title");
  // hasId is passed beside the text, so a series without a ServerId can be told from one whose
  // ServerId is empty.
  bool hasId = s->GetCount(serverId) > 0;
  const char* id = hasId ? s->GetStringAt(serverId, 0) : "";
  const char* t = s->GetCount(title) > 0 ? s->GetStringAt(title, 0) : "";
  e->InitForSeries(s->GetObjIdOf(), hasId, id ? id : "", t ? t : "", viewer);
}

void StoreThumbData(DbObject* s, DbThumbsRating rating) {
  const DbAttrId thumbData = SeriesAttr("ThumbData");
  // The old value goes first so that the list holds one entry. With AddInt alone the new word
  // would land behind the old one, and readers, who take index 0, would keep seeing the old
  // rating.
  s->RemoveAttribute(thumbData);
  s->AddInt(thumbData, static_cast<int32_t>(rating.Word()));
}

}  // namespace

ZelStatus GetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating* out) {
  *out = DbThumbsRating();
  ref<DbObject> s;
  ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), series, &s);
  if (st) return st;
  const DbAttrId thumbData = SeriesAttr("ThumbData");
  // A stored word is answered as it is, without asking the element, so whoever changes a series
  // rating must also store ThumbData.
  if (s->GetCount(thumbData) > 0) {
    *out = DbThumbsRating(static_cast<uint32_t>(s->GetIntAt(thumbData, 0)));
    return kZelOk;
  }
  PrefsElement e;
  SeriesElement(s.get(), viewer, &e);
  *out = e.Thumbs();
  // This read can write: the element's answer is kept, and the next call returns from the branch
  // above. A series with bit 0 set stays unwritten and asks its element on each call.
  if (!s->GetBit(kDbAttrBits, 0)) StoreThumbData(s.get(), *out);
  return kZelOk;
}

ZelStatus GetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating* out) {
  return DbRetriedTransaction([&](TmTransaction*) { return GetThumbsForSeriesNoRetry(series, viewer, out); });
}

ZelStatus SetThumbsForSeriesNoRetry(DbObjId series, const std::string& viewer, DbThumbsRating rating) {
  ref<DbObject> s;
  ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), series, &s);
  if (st) return st;
  // A prediction lives in ThumbData only; the viewer's own verdicts also
  // teach the element.
  if (rating.FKind2() || rating.FKind3()) {
    PrefsElement e;
    SeriesElement(s.get(), viewer, &e);
    // The element learns before ThumbData is stored, so a failure here returns with ThumbData
    // unchanged.
    st = e.ApplyThumbs(rating);
    if (st) return st;
  }
  if (!s->GetBit(kDbAttrBits, 0)) StoreThumbData(s.get(), rating);
  return kZelOk;
}

ZelStatus SetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating rating) {
  return DbRetriedTransaction([&](TmTransaction*) { return SetThumbsForSeriesNoRetry(series, viewer, rating); });
}

ZelStatus GetThumbsForProgramNoRetry(DbObjId program, const std::string& viewer, DbThumbsRating* out) {
  *out = DbThumbsRating();
  ref<DbObject> p;
  ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), program, &p);
  if (st) return st;
  const DbAttrId series = ProgramAttr("Series");
  // Both tests come before GetObjIdAt, which needs an entry at index 0.
  if (FRemovedMark(p.get()) || p->GetCount(series) == 0) return errDbNotFound;
  return GetThumbsForSeriesNoRetry(p->GetObjIdAt(series, 0), viewer, out);
}

ZelStatus GetThumbsForProgram(DbObjId program, const std::string& viewer, DbThumbsRating* out) {
  return DbRetriedTransaction([&](TmTransaction*) { return GetThumbsForProgramNoRetry(program, viewer, out); });
}

ZelStatus GetThumbsForShowingNoRetry(DbObjId showing, const std::string& viewer, DbThumbsRating* out) {
  *out = DbThumbsRating();
  PrefsElement e;
  ZelStatus st = ShowingElement(showing, viewer, &e);
  if (st) return st;
  *out = e.Thumbs();
  return kZelOk;
}

ZelStatus GetThumbsForShowing(DbObjId showing, const std::string& viewer, DbThumbsRating* out) {
  return DbRetriedTransaction([&](TmTransaction*) { return GetThumbsForShowingNoRetry(showing, viewer, out); });
}

ZelStatus SetThumbsForShowingNoRetry(DbObjId showing, const std::string& viewer, DbThumbsRating rating) {
  PrefsElement e;
  ZelStatus st = ShowingElement(showing, viewer, &e);
  if (st) return st;
  return e.ApplyThumbs(rating);
}

ZelStatus SetThumbsForShowing(DbObjId showing, const std::string& viewer, DbThumbsRating rating) {
  return DbRetriedTransaction([&](TmTransaction*) { return SetThumbsForShowingNoRetry(showing, viewer, rating); });
}

// Picks one rating, wanted, and brings first the series and then the showing to it, writing only
// where the word differs. If neither the series nor the showing has a kind 2 or 3 rating, wanted
// stays level 1, kind 2, value 0x80; both words differ from it, so both are stored.
ZelStatus SetImplicitThumbsNoRetry(const std::string& viewer, DbObjId showing, DbObjId* series) {
  const bool hasShowing = !(showing == DbObjId{0, 0});
  if (hasShowing) {
    ref<DbObject> p;
    bool none = false;
    ZelStatus st = OpenShowingProgram(showing, &p, &none);
    if (st) return st;
    const DbAttrId seriesAttr = ProgramAttr("Series");
    // none must be tested first: without a program p is null, and FRemovedMark would follow it.
    if (none || FRemovedMark(p.get()) || p->GetCount(seriesAttr) == 0) return kZelOk;
    *series = p->GetObjIdAt(seriesAttr, 0);
  }
  DbThumbsRating current;
  ZelStatus st = GetThumbsForSeriesNoRetry(*series, viewer, &current);
  if (st) return st;
  // A kind 2 or 3 rating on the series is final here; neither the series nor the showing is
  // touched.
  if (current.FKind2() || current.FKind3()) return kZelOk;
  DbThumbsRating wanted;
  wanted.Set(1, 2, 0x80);
  DbThumbsRating showingRating;
  ZelStatus showingStatus = kZelOk;
  if (hasShowing) {
    showingStatus = GetThumbsForShowingNoRetry(showing, viewer, &showingRating);
    if (showingStatus) {
      // The showing's rating could not be read, so wanted becomes what the series already has and
      // the series is not stored again. The blank showingRating differs from any real rating, so
      // the last step still tries to give the showing the series' rating.
      wanted = current;
      showingRating = DbThumbsRating();
    } else if (showingRating.FKind2() || showingRating.FKind3()) {
      // The showing's own verdict is carried to the series; showingRating then equals wanted, so
      // the showing is not written again.
      wanted = showingRating;
    }
  }
  if (wanted.FKind0()) return kZelOk;
  bool seriesStored = false;
  if (wanted.Word() != current.Word()) {
    st = SetThumbsForSeriesNoRetry(*series, viewer, wanted);
    if (st) return st;
    seriesStored = true;
  }
  // The series has been stored by now, so a failure returned here relies on the surrounding
  // transaction to undo that store.
  if (hasShowing && wanted.Word() != showingRating.Word()) return SetThumbsForShowingNoRetry(showing, viewer, wanted);
  return seriesStored ? kZelOk : showingStatus;
}

ZelStatus SetImplicitThumbs(const std::string& viewer, DbObjId showing, DbObjId series) {
  return DbRetriedTransaction([&](TmTransaction*) {
    // Copied inside the body, so a repeated run starts from the caller's series and not from what
    // an earlier run put there.
    DbObjId copy = series;
    return SetImplicitThumbsNoRetry(viewer, showing, &copy);
  });
}

ZelStatus GetThumbsForSeriesOrProgram(DbObjId item, const std::string& viewer, DbThumbsRating* out) {
  return DbInTransaction([&](TmTransaction*) -> ZelStatus {
    *out = DbThumbsRating();
    ref<DbObject> o;
    ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), item, &o);
    if (st) return st;
    // The object is opened for its type only; both branches open what they need again by id.
    if (o->GetType() == kSeriesType) return GetThumbsForSeriesNoRetry(item, viewer, out);
    return GetThumbsForProgramNoRetry(item, viewer, out);
  });
}
