#pragma once
// What loading a stored preference element makes of its attributes, with
// the three legacy forms converted (points to counters, numeric series keys
// to server-id text, plain thumbs levels), and what storing a new rating
// does to the object. The database side applies the write-backs in the
// loading transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/dbthumbsrating.h"

struct PrefsStoredValues {
  int32_t type = 0;
  bool hasIntKey = false;
  int32_t intKey = 0;
  bool hasStringKey = false;
  std::string stringKey;
  bool hasPoints = false;
  int32_t points = 0;
  bool hasThumbs = false;
  uint32_t thumbs = 0;
  std::vector<int32_t> vector;  // as stored; only the first seven count
};

struct PrefsLoaded {
  int32_t kind = 0;
  bool hasIntKey = false;
  int32_t intKey = 0;
  bool hasStringKey = false;
  std::string stringKey;
  DbThumbsRating thumbs;
  uint8_t counters[7] = {};
  // Write-backs.
  bool fRemovePoints = false;
  bool fRewriteVector = false;  // remove Vector, add the seven counters
  bool fSetSeriesKey = false;   // IntKeyValue := 1, StringKeyValue := stringKey
  bool fRemoveThumbs = false;
};

void ConvertStoredPrefs(const PrefsStoredValues& stored, PrefsLoaded* out);

// What a new rating does to an element.
enum class PrefsThumbsStore {
  kNothing,         // kind 0, the rating already held, or no path
  kMemoryOnly,      // genre numbers of 1000 and more
  kMarkDeleted,     // explicit level 0: Bits bit 0, Thumbsness kept
  kStoreThumbsness,
};
PrefsThumbsStore DecideThumbsStore(int32_t kind, int32_t intKey, bool fHasPath, DbThumbsRating current,
                                   DbThumbsRating wanted);
