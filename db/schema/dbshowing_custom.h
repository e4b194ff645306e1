#pragma once
// The showing's start and end as times. Included by the generated header
// after the Base classes.
#include "runtime/zeltime.h"

class DbShowing : public DbShowingBase {
 public:
  using DbShowingBase::DbShowingBase;

  // (Date x 86400 + Time) seconds; no time-zone offset.
  void GetStartTime(ZelTime* out) const;
  // The start plus Duration seconds.
  void GetEndTime(ZelTime* out) const;
};

class DbShowingData : public DbShowingBaseData {
 public:
  using DbShowingBaseData::DbShowingBaseData;
};
