#pragma once
// The series handle keeps its thumbs rating when it takes the values of a
// copy that has none (the guide's copy of a series never carries one).
// Included by the generated header after the Base classes.

class DbSeries : public DbSeriesBase {
 public:
  using DbSeriesBase::DbSeriesBase;

  // Every value of source, own identity kept, every field dirty; ThumbData
  // stays this series's own when source has none.
  void AssignFrom(DbCached* source) override;
};

class DbSeriesData : public DbSeriesBaseData {
 public:
  using DbSeriesBaseData::DbSeriesBaseData;
};
