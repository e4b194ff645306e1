// The Kelunova setting under the name the screens use.
#include "db/schema/dbshowcase.h"

int32_t DbShowcaseBase::GetKelunova() const { return GetVantorel(); }
