// User's block switch under the name the program uses; the field keeps the
// catalogue's spelling, which the stored attribute id does not depend on.
#include "db/schema/dbuser.h"

bool DbUserBase::HasBlockSwitch() const { return HasBlockSwikch(); }

int32_t DbUserBase::GetBlockSwitch() const { return GetBlockSwikch(); }

void DbUserBase::SetBlockSwitch(int32_t value) { SetBlockSwikch(value); }
