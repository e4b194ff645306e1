// The series handle's own members.
#include <vector>

#include "db/schema/dbseries.h"

void DbSeries::AssignFrom(DbCached* source) {
  ref<DbCached> hold(source);
  DbSeries* other = static_cast<DbSeries*>(source);
  if (GetThumbDataCount() == 0 || other->GetThumbDataCount() > 0) {
    DbSeriesBase::AssignFrom(source);
    return;
  }
  std::vector<int32_t> kept;
  kept.reserve(static_cast<size_t>(GetThumbDataCount()));
  for (int32_t i = 0; i < GetThumbDataCount(); i++) kept.push_back(GetThumbData(i));
  DbSeriesBase::AssignFrom(source);
  for (int32_t value : kept) AddThumbData(value);
}
