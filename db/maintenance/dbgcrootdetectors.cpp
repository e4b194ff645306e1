/*
 * Decides which database objects a collection run keeps as roots, and for which object types each
 * rule applies. The two policies at the end fill a run's table of detectors by type number, one
 * for ordinary runs and one for zaps. The run then calls Prepare, where the time-based detectors
 * may fix the current day, and FIsRoot with each object's modification date and open object. Day
 * arithmetic is in whole days, and a missing attribute falls back to a default chosen to steer the
 * answer.
 */
#include "db/maintenance/dbgcrootdetectors.h"

#include <cstring>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/maintenance/dbgc.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

#include <initializer_list>

namespace {

constexpr int32_t kDay = 86400;

// The first value, or the default when the attribute holds none.
int32_t IntOr(DbObject* o, uint32_t id, int32_t otherwise) {
  return o->GetCount(id) > 0 ? o->GetIntAt(id, 0) : otherwise;
}

int32_t NowSeconds() {
  ZelTime now;
  now.Now();
  int32_t s = 0, ns = 0;
  now.ToSecondsNs(&s, &ns);
  return s;
}

// The day on which the showing ends, or -1 when it cannot be opened.
int64_t ShowingEndDay(DbObject* holder, uint32_t attr) {
  if (holder->GetCount(attr) < 1) return -1;
  ref<DbObject> showing;
  if (holder->GetObject(attr, 0, &showing) != kZelOk || !showing) return -1;
  // The cast makes the whole sum 64-bit, since a day number above 24855 times 86400 overflows 32
  // bits. Day 10000 with 82800 and 7200 seconds gives 864090000, which is day 10001. An opened
  // showing without values gives day 0, not -1.
  int64_t end = static_cast<int64_t>(IntOr(showing.get(), 0x70012, 0)) * kDay + IntOr(showing.get(), 0x70013, 0) +
                IntOr(showing.get(), 0x70014, 0);
  return end / kDay;
}

}  // namespace

void DbGcRDExpiring::Prepare() {
  // One clock reading yields both fields, so day and second can't straddle midnight. Subclasses
  // that use nTodayM rely on this inherited Prepare.
  const int32_t now = NowSeconds();
  nTodayM = now / kDay;
  nSecondOfDayM = now % kDay;
}

int32_t DbGcRDExpiring::FIsRoot(uint32_t, DbObject* o) {
  uint32_t dateAttr = kDbAttrExpiration, timeAttr = 0;
  switch (o->GetType()) {
    case 18: dateAttr = 0x120016; timeAttr = 0x120017; break;
    case 19: dateAttr = 0x130014; timeAttr = 0x130015; break;
    case 21: dateAttr = 0x150013; timeAttr = 0x150014; break;
    case 64: dateAttr = 0x400016; break;
    default: break;
  }
  // An object without its type's own date is judged by the general expiration attribute.
  if (o->GetCount(dateAttr) < 1) dateAttr = kDbAttrExpiration;
  const int32_t date = IntOr(o, dateAttr, 0);
  const int32_t time = timeAttr ? IntOr(o, timeAttr, 0) : 0;
  // On day 10000 at second 3600, a time of 3601 is still a root and 3600 is not. Without a time
  // the object lapses as its date begins, and without a date it is no root.
  return date > nTodayM || (date == nTodayM && time > nSecondOfDayM);
}

int32_t DbGcRDRecording::FIsRoot(uint32_t modDate, DbObject* o) {
  const int32_t state = IntOr(o, 0xe0010, 0);
  const int64_t modDay = modDate / kDay;
  // With today 10000, modification days 9970 to 10029 pass. The upper bound stops a file dated far
  // ahead from being kept indefinitely.
  if (state == 2) return modDay >= nTodayM - 30 && modDay < nTodayM + 30;
  if (state != 1) return 1;
  const int64_t endDay = ShowingEndDay(o, 0xe0011);
  // An unknown end keeps the recording, whereas DbGcRDStationDay tries another attribute instead.
  if (endDay < 0) return 1;
  return endDay >= nTodayM - 1 && modDay < nTodayM + 30;
}

int32_t DbGcRDCaptureRequest::FIsRoot(uint32_t, DbObject* o) {
  if (IntOr(o, 0x6d0020, 1) != 2) return 0;
  if (o->GetCount(kDbAttrExpiration) < 1) return 1;
  // The expiration day itself still counts, and the clock is read for each object instead of using
  // nTodayM.
  return IntOr(o, kDbAttrExpiration, 0) >= NowSeconds() / kDay;
}

int32_t DbGcRDMessageItem::FIsRoot(uint32_t modDate, DbObject* o) {
  // Only an item with exactly one destination can be dropped early here; the rest go by expiry
  // alone.
  if (o->GetCount(0x400012) > 0 && IntOr(o, 0x400012, 0) == 9 && o->GetCount(0x40001d) == 1) {
    const int32_t destination = IntOr(o, 0x40001d, 0);
    if (destination == 2 && IntOr(o, 0x400019, 0) != 0) return 0;
    if (destination == 1 && IntOr(o, 0x40001c, 0) != 0) return 0;
  }
  return DbGcRDExpiring::FIsRoot(modDate, o);
}

int32_t DbGcRDApgPip::FIsRoot(uint32_t modDate, DbObject*) {
  const int64_t modDay = modDate / kDay;
  return modDay >= nTodayM - 10 && modDay < nTodayM + 10;
}

int32_t DbGcRDRegistry::FIsRoot(uint32_t, DbObject* o) {
  // Only a single non-zero value makes the object collectable; none or several keep it.
  if (o->GetCount(0x7d0014) != 1) return 1;
  return o->GetIntAt(0x7d0014, 0) == 0;
}

void DbGcRDStationDay::Prepare() { nYesterdayM = NowSeconds() / kDay - 1; }

int32_t DbGcRDStationDay::FIsRoot(uint32_t, DbObject* o) {
  int64_t day = ShowingEndDay(o, 0x60012);
  if (day < 0 && o->GetCount(0x60011) == 1) day = o->GetIntAt(0x60011, 0);
  // On day 0 of the clock nYesterdayM is -1, so the first test is what keeps an unknown day from
  // passing.
  return day >= 0 && day >= nYesterdayM;
}

int32_t DbGcRDSwSystem::FIsRoot(uint32_t, DbObject* o) { return o->GetCount(0xc0011) > 0; }

int32_t DbGcRDLoopSetForZap::FIsRoot(uint32_t, DbObject* o) { return o->GetCount(kDbAttrExpiration) == 0; }

int32_t DbGcRDDataSetForZap::FIsRoot(uint32_t, DbObject* o) {
  static const char* const kType1[] = {"AffiliationVersion", "GenreVersion",    "IrDbVersion",
                                       "LogoVersion",        "ShowcaseVersion", "TvSecurityPolicy"};
  static const char* const kType2[] = {"ShowcaseVersion"};
  if (o->GetCount(0x410010) > 0) {
    const char* name = o->GetStringAt(0x410010, 0);
    if (strncmp(name, "SC_", 3) == 0 || strncmp(name, "CR_", 3) == 0) return 0;
    if (fZapType1M) {
      for (const char* n : kType1)
        if (strcmp(name, n) == 0) return 0;
    } else {
      for (const char* n : kType2)
        if (strcmp(name, n) == 0) return 0;
    }
  }
  // A set bit marks the data set for wiping by that zap type: value 2 survives type 1 but not type
  // 2, and 3 survives neither. Names matched above are dropped whatever the bits say.
  if (o->GetCount(0x410014) > 0) return (IntOr(o, 0x410014, 0) & (fZapType1M ? 1 : 2)) == 0;
  return 1;
}

int32_t DbGcRDRecordingZap::FIsRoot(uint32_t, DbObject* o) {
  if (IntOr(o, 0xe0032, 1) == 4) return 1;
  // A missing 0xe003a counts as a match, a missing 0xe0010 does not.
  return fZapType2M && IntOr(o, 0xe003a, 1) == 1 && IntOr(o, 0xe0010, 2) == 4;
}

namespace {

void SetAll(DbGc* run, DbGcRootDetector* detector, std::initializer_list<uint16_t> types) {
  for (uint16_t t : types) run->SetDetector(t, detector);
}

}  // namespace

void DbGcInstallDefaultPolicy(ZelMempool* pool, DbGc* run) {
  // Types left out of the lists below are therefore not roots by themselves.
  run->SetDefaultRootAnswer(0);
  run->SetYoungObjectsAreRoots(1);
  run->SetDetector(6, ref<DbGcRootDetector>(new (pool) DbGcRDStationDay).get());
  run->SetDetector(12, ref<DbGcRootDetector>(new (pool) DbGcRDSwSystem).get());
  run->SetDetector(14, ref<DbGcRootDetector>(new (pool) DbGcRDRecording).get());
  run->SetDetector(86, ref<DbGcRootDetector>(new (pool) DbGcRDApgPip).get());
  run->SetDetector(18, ref<DbGcRootDetector>(new (pool) DbGcRDExpiring).get());
  run->SetDetector(64, ref<DbGcRootDetector>(new (pool) DbGcRDMessageItem).get());
  run->SetDetector(125, ref<DbGcRootDetector>(new (pool) DbGcRDRegistry).get());
  run->SetDetector(109, ref<DbGcRootDetector>(new (pool) DbGcRDCaptureRequest).get());
  // This detector holds no state, so one instance can serve many types.
  ref<DbGcRootDetector> always = new (pool) DbGcRDAlwaysRoot;
  SetAll(run, always.get(), {10,  43,  47,  48,  50,  51,  52,  53,  57,  58,  62,  65,  66,  68,
                             74,  75,  76,  84,  89,  94,  96,  98,  100, 103, 110, 117, 119, 120,
                             130, 133, 134, 135, 136, 137, 140, 141, 145, 146, 147});
  ref<DbGcRootDetector> never = new (pool) DbGcRDNeverRoot;
  SetAll(run, never.get(), {1,  3,  4,  5,  8,  13, 16,  20,  22,  23,  25,  32,  40,  46,  49,  60,  69,  77, 83,
                            85, 87, 91, 97, 99, 104, 112, 113, 114, 115, 121, 122, 123, 127, 128, 129, 132, 139});
}

void DbGcZapPolicy::ConfigureForZap(ZelMempool* pool, DbGc* run, int32_t zapType) {
  if (zapType != 1 && zapType != 2) {
    ZelLog(0, 3, "DbGcZapPolicy::ConfigureForZap()", "unexpected zapType (%ld) -- ignoring", static_cast<long>(zapType));
    // Returns with no detector installed, so an unknown type can't wipe by default.
    run->SetDefaultRootAnswer(1);
    return;
  }
  run->SetDefaultRootAnswer(0);
  run->SetIndex(0);
  run->SetCollect(1);
  // Otherwise recently made objects would survive the zap.
  run->SetYoungObjectsAreRoots(0);
  ref<DbGcRootDetector> never = new (pool) DbGcRDNeverRoot;
  ref<DbGcRootDetector> always = new (pool) DbGcRDAlwaysRoot;
  // Types in this group are wiped by zap 1 and kept by zap 2. The raw pointer stays valid because
  // both refs live until the function returns.
  DbGcRootDetector* varying = zapType == 1 ? never.get() : always.get();
  run->SetDetector(10, ref<DbGcRootDetector>(new (pool) DbGcRDLoopSetForZap).get());
  run->SetDetector(12, ref<DbGcRootDetector>(new (pool) DbGcRDSwSystemZap).get());
  // The flag here means type 2, while the data set detector's flag means type 1.
  run->SetDetector(14, ref<DbGcRootDetector>(new (pool) DbGcRDRecordingZap(zapType == 2)).get());
  run->SetDetector(65, ref<DbGcRootDetector>(new (pool) DbGcRDDataSetForZap(zapType == 1)).get());
  SetAll(run, always.get(), {47, 53, 57, 58, 62, 74, 98, 103, 130});
  SetAll(run, varying, {43, 50, 66, 68, 84, 94, 104, 117, 119, 120, 125, 133, 134, 135, 136, 137, 140, 141, 145,
                        146, 147});
  SetAll(run, never.get(), {1,  3,  4,  5,  6,  8,  13,  16,  18,  20,  22,  23,  25,  32,  40,  46,  48,
                            49, 51, 52, 60, 64, 69, 75,  76,  77,  83,  85,  86,  87,  89,  91,  96,  97,
                            99, 100, 109, 110, 112, 113, 114, 115, 121, 122, 123, 127, 128, 129, 132, 139});
}
