#include "db/config/dbconfigaccess.h"

#include "runtime/hwcap.h"

int32_t DbConfigDigitalTunerCount() {
  // The capability object probes the board once per process.
  ref<ZelHwCap> cap = new (ZelThread::CurrentPool()) ZelHwCap();
  return cap->GetDigitalTunerCount();
}
