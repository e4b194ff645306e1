// The Outcode list under the name its readers use.
#include "db/schema/dbirformat.h"

int32_t DbIrFormatBase::GetOutcode(int32_t i) const { return GetOukcode(i); }
int32_t DbIrFormatBase::GetOutcodeCount() const { return GetOukcodeCount(); }
