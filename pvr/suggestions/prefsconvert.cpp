// Loading and storing decisions of preference elements.
#include "pvr/suggestions/prefsconvert.h"

#include "pvr/suggestions/prefskeys.h"
#include "pvr/suggestions/thumbsvector.h"

void ConvertStoredPrefs(const PrefsStoredValues& s, PrefsLoaded* out) {
  *out = PrefsLoaded();
  out->kind = s.type;
  out->hasIntKey = s.hasIntKey;
  out->intKey = s.hasIntKey ? s.intKey : 0;
  out->hasStringKey = s.hasStringKey;
  if (s.hasStringKey) out->stringKey = s.stringKey;
  bool converted = false;
  if (s.hasPoints) {
    // Old points become a single count at their level, so level 2 sets counters[5]. PointsToLevel
    // must answer within -3 to 3.
    out->counters[PointsToLevel(s.points) + 3] = 1;
    out->fRemovePoints = true;
    converted = true;
  }
  // A numeric key such as 1234 becomes the text "1234" with integer key 1, replacing any string
  // key copied above.
  if (s.type == kPrefsSeries && GetSeriesKeyForm(s.hasIntKey, s.intKey) == 2) {
    out->stringKey = std::to_string(s.intKey);
    out->hasStringKey = true;
    out->intKey = 1;
    out->hasIntKey = true;
    out->fSetSeriesKey = true;
  }
  if (s.hasThumbs) {
    DbThumbsRating r(s.thumbs);
    if (s.type == kPrefsSeries || s.type == kPrefsProgram) {
      // Series and program ratings are normalized and kept, even plain ones; for other kinds a
      // plain rating is dropped.
      r.Normalize();
      out->thumbs = r;
    } else if (r.FPlain()) {
      out->fRemoveThumbs = true;  // stays "no rating"
    } else {
      out->thumbs = r;
    }
  }
  // More than seven values cannot come from this system; never overrun.
  for (size_t i = 0; i < s.vector.size() && i < 7; i++) out->counters[i] = static_cast<uint8_t>(s.vector[i]);
  // Only converted points ask for a rewrite; an element without them keeps its stored Vector.
  out->fRewriteVector = converted;
}

PrefsThumbsStore DecideThumbsStore(int32_t kind, int32_t intKey, bool fHasPath, DbThumbsRating current,
                                   DbThumbsRating wanted) {
  if (wanted.FKind0() || wanted.Word() == current.Word() || !fHasPath) return PrefsThumbsStore::kNothing;
  // Tested before the deletion case, so an explicit level 0 on such a genre marks nothing deleted.
  if (kind == kPrefsGenre && intKey >= 1000) return PrefsThumbsStore::kMemoryOnly;
  if (wanted.FKind3() && wanted.GetLevel() == 0) return PrefsThumbsStore::kMarkDeleted;
  return PrefsThumbsStore::kStoreThumbsness;
}
