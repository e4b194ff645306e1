// The location's time-zone number as an offset.
#include "db/core/dbtimezone.h"
#include "db/schema/dblocationconfig.h"

int32_t DbLocationConfigBase::GetTimeZoneOldOffset() const { return DbTimeZoneOffset(GetTimeZoneOld()); }
