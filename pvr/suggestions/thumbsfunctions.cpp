#include "pvr/suggestions/thumbsfunctions.h"

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "pvr/suggestions/prefselement.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kSeriesType = 4;

DbAttrId SeriesAttr(const char* name) { return DbAttrIdByName(kSeriesType, name); }

// The viewer's element of an open series.
void SeriesElement(DbObject* s, const std::string& viewer, PrefsElement* e) {
  const DbAttrId serverId = SeriesAttr("ServerId"), title = SeriesAttr("Title");
  bool hasId = s->GetCount(serverId) > 0;
  const char* id = hasId ? s->GetStringAt(serverId, 0) : "";
  const char* t = s->GetCount(title) > 0 ? s->GetStringAt(title, 0) : "";
  e->InitForSeries(s->GetObjIdOf(), hasId, id ? id : "", t ? t : "", viewer);
}

void StoreThumbData(DbObject* s, DbThumbsRating rating) {
  const DbAttrId thumbData = SeriesAttr("ThumbData");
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
  if (s->GetCount(thumbData) > 0) {
    *out = DbThumbsRating(static_cast<uint32_t>(s->GetIntAt(thumbData, 0)));
    return kZelOk;
  }
  PrefsElement e;
  SeriesElement(s.get(), viewer, &e);
  *out = e.Thumbs();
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
    st = e.ApplyThumbs(rating);
    if (st) return st;
  }
  if (!s->GetBit(kDbAttrBits, 0)) StoreThumbData(s.get(), rating);
  return kZelOk;
}

ZelStatus SetThumbsForSeries(DbObjId series, const std::string& viewer, DbThumbsRating rating) {
  return DbRetriedTransaction([&](TmTransaction*) { return SetThumbsForSeriesNoRetry(series, viewer, rating); });
}
