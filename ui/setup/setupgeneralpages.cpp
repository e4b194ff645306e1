#include "ui/setup/setupgeneralpages.h"

int32_t SetupGeneralSatellitePage(BaseContext*, int32_t, SetupGeneralPage** out, int32_t* rowCount, int32_t*) {
  if (out) *out = nullptr;
  if (rowCount) *rowCount = 0;
  return 0;
}
