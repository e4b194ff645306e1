/*
 * Keeps the general settings object and works out how far setup has got. Setters change the object
 * through SetGeneral, and plain getters read it through General(). The completion bits take a
 * longer path: SetComplete computes them with NextBits inside a job and, after success, copies
 * them to a cached value. Readers choose between that copy and the database with useCache, so the
 * copy must have been loaded or set before it is relied on.
 */
#include "db/config/dbsetupgeneralconfig.h"

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kUnit = "DbSetupGeneralConfig";
constexpr uint32_t kPerfSetupComplete = 0x20018;

ZelStatus NoRetry(ref<DbGeneralConfig>* out) { return GetGeneralConfigNoRetry(out); }

template <class Apply>
ZelStatus SetGeneral(ZelMempool* pool, const char* operation, Apply apply) {
  return DbConfigSet<DbGeneralConfig>(pool, kUnit, operation, NoRetry, apply);
}

ref<DbGeneralConfig> General() {
  ref<DbGeneralConfig> h;
  GetGeneralConfig(&h);
  return h;
}

// The bits after SetComplete(state, value) on bits.
int32_t NextBits(int32_t bits, int32_t state, int32_t value) {
  // A state of 0 wipes all the bits, whatever value is.
  if (state == 0) return 0;
  // Clearing any bit also drops the derived bit 0: bits 7 with state 4 become 2.
  if (value == 0) return bits & ~state & ~kSetupAllComplete;
  bits |= state;
  int32_t tuners = DbConfigDigitalTunerCount();
  bool bit1 = bits & kSetupCompleteBit1, bit2 = bits & kSetupCompleteBit2;
  // Bit 1 is enough without a digital tuner, so 0 with state 2 becomes 3. With one, 2 with state 4
  // becomes 6 and then 7.
  if ((tuners <= 0 && bit1) || (tuners > 0 && bit1 && bit2)) {
    ZelLog(0, priinfo, "DbSetupUtil", "AllComplete Set in Setup object");
    bits |= kSetupAllComplete;
  }
  return bits;
}

}  // namespace

void GetGeneralConfig(ref<DbGeneralConfig>* out) { DbConfigGet(kUnit, "GetGeneralConfig", NoRetry, out); }

ZelStatus GetGeneralConfigNoRetry(ref<DbGeneralConfig>* out) {
  // Adapts the three-argument creator to the two arguments the cached lookup passes; the creator
  // itself ignores the pool.
  auto create = [](DbObjId* id, ref<DbGeneralConfig>* h) {
    return CreateGeneralConfigNoRetry(ZelThread::CurrentPool(), id, h);
  };
  return DbConfigGetCached(DbGetGeneralConfigRef, DbSetGeneralConfigRef, create, out);
}

ZelStatus CreateGeneralConfigNoRetry(ZelMempool*, DbObjId* id, ref<DbGeneralConfig>* out) {
  // Fills only what is unset, so values already stored in an existing object survive.
  auto fill = [](DbGeneralConfig* h) {
    if (!h->HasBannerTimeout()) h->SetBannerTimeout(0);
    if (!h->HasVcrIrCodeNum()) h->SetVcrIrCodeNum(0);
    return kZelOk;
  };
  return DbConfigCreate(DbGeneralConfig::FetchDefault, fill, id, out);
}

DbObjId GetCachedGeneralConfigRef() { return DbGetGeneralConfigRef(); }

ZelStatus SetBannerTimeout(ZelMempool* pool, int32_t value) {
  return SetGeneral(pool, "SetBannerTimeout", [&](DbGeneralConfig* h) { h->SetBannerTimeout(value); });
}

ZelStatus SetFDisableAutoRecord(ZelMempool* pool, int32_t value) {
  // Must store exactly 1 for "on", because FDisableAutoRec compares with 1: an unconverted 5 would
  // read back as off.
  return SetGeneral(pool, "SetFDisableAutoRecord", [&](DbGeneralConfig* h) { h->SetDisableAutoRec(value != 0); });
}

ZelStatus SetVCRDeviceCode(ZelMempool* pool, int32_t value) {
  return SetGeneral(pool, "SetVCRDeviceCode", [&](DbGeneralConfig* h) { h->SetVcrIrCodeNum(value); });
}

ZelStatus SetRemoteAddress(ZelMempool* pool, int32_t value) {
  return SetGeneral(pool, "SetRemoteAddress", [&](DbGeneralConfig* h) { h->SetRemoteAddress(value); });
}

ZelStatus SetAdvancedTheme(ZelMempool* pool, int32_t value) {
  return SetGeneral(pool, "SetAdvancedTheme", [&](DbGeneralConfig* h) { h->SetAdvancedTheme(value); });
}

ZelStatus SetComplete(ZelMempool* pool, int32_t state, int32_t value) {
  ZelLog(0, priinfo, "DbSetupUtil", "Setting state %d to %d", state, value);
  // Lives outside the job so that the bits of the last attempt are at hand for the cached copy.
  int32_t bits = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbGeneralConfig> h;
    ZelStatus s = GetGeneralConfigNoRetry(&h);
    if (s != kZelOk) return s;
    bits = NextBits(h->GetComplete(), state, value);
    h->SetComplete(bits);
    s = DbJobSaveObject(h.get());
    if (s == kZelOk) ZelLog(0, priinfo, "DbSetupUtil", "Complete flag set: %d", value);
    return s;
  });
  DbUtilReportError(status, kUnit, "SetComplete");
  // The copy follows only a job that succeeded; after a failure it keeps its former bits.
  if (status == kZelOk) DbSetCachedSetupComplete(bits);
  return status;
}

// Runs two separate jobs. On a unit with a digital tuner, setting from 0 gives 2 after the first
// and 7 after the second, so bit 0 appears only at the end.
ZelStatus SetSetupCompleteBits1And2(ZelMempool* pool, int32_t value) {
  SetComplete(pool, kSetupCompleteBit1, value);
  return SetComplete(pool, kSetupCompleteBit2, value);
}

void LoadSetupCompleteBits() { DbSetCachedSetupComplete(General()->GetComplete()); }

int32_t GetSetupCompleteBits(int32_t useCache) {
  // Counts cached and database reads alike.
  ZelPerformance::Count(kPerfSetupComplete, 1);
  return useCache ? DbGetCachedSetupComplete() : General()->GetComplete();
}

// Returns the masked bits, not 0 or 1: mask 6 on bits 3 gives 2.
int32_t TestSetupCompleteBits(int32_t mask, int32_t useCache) { return mask & GetSetupCompleteBits(useCache); }
int32_t FSetupCompleteBit1(int32_t useCache) { return (GetSetupCompleteBits(useCache) & kSetupCompleteBit1) != 0; }
int32_t FSetupNotComplete(int32_t useCache) { return (GetSetupCompleteBits(useCache) & kSetupCompleteBit1) == 0; }
int32_t FSetupCompleteBit2(int32_t useCache) { return (GetSetupCompleteBits(useCache) & kSetupCompleteBit2) != 0; }

// Decides from bits 1 and 2 and the present tuner count, not from the stored bit 0. Bits 2 count
// as complete with no digital tuner, but not with one.
int32_t FSetupComplete(int32_t useCache) {
  int32_t bits = GetSetupCompleteBits(useCache);
  if (!(bits & kSetupCompleteBit1)) return 0;
  return DbConfigDigitalTunerCount() > 0 ? (bits & kSetupCompleteBit2) != 0 : 1;
}

int32_t GetBannerTimeout(int32_t* value) {
  ref<DbGeneralConfig> h = General();
  *value = h->HasBannerTimeout() ? h->GetBannerTimeout() : 0;
  return h->HasBannerTimeout() ? 1 : 0;
}

int32_t GetVcrIrCodeNum(int32_t* value) {
  ref<DbGeneralConfig> h = General();
  *value = h->HasVcrIrCodeNum() ? h->GetVcrIrCodeNum() : 0;
  return h->HasVcrIrCodeNum() ? 1 : 0;
}

int32_t FDisableAutoRec() { return General()->GetDisableAutoRec() == 1; }

ZelStatus FDisableAutoRecNoRetry(int32_t* flag) {
  *flag = 0;
  ref<DbGeneralConfig> h;
  ZelStatus s = GetGeneralConfigNoRetry(&h);
  if (s == kZelOk) *flag = h->GetDisableAutoRec() == 1;
  return s;
}

int32_t GetRemoteAddress() { return General()->GetRemoteAddress(); }
int32_t GetAdvancedTheme() { return General()->GetAdvancedTheme() != 0; }
int32_t FFrontIrBlaster() { return General()->GetFrontIrBlaster() != 0; }
