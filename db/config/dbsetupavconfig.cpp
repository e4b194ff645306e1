/*
 * Reads and writes one stored settings object for sound, picture, tuner and recording choices.
 * Each setter hands SetAv a small function that changes the object, while most getters take a
 * handle from Av() and read one field. The NoRetry functions return a status and belong inside a
 * job the caller already runs. Access goes through a reference kept by this process, and the
 * object is created when it is first needed.
 */
#include "db/config/dbsetupavconfig.h"

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbsetuputil.h"

namespace {

constexpr const char* kUnit = "DbSetupAvConfig";

template <class Apply>
ZelStatus SetAv(ZelMempool* pool, const char* operation, Apply apply) {
  return DbConfigSet<DbAvConfig>(pool, kUnit, operation, GetAvConfigNoRetry, apply);
}

// For getters that have no status to return: GetAvConfig never hands back null, so they use the
// result without a check.
ref<DbAvConfig> Av() {
  ref<DbAvConfig> h;
  GetAvConfig(&h);
  return h;
}

}  // namespace

void GetAvConfig(ref<DbAvConfig>* out) { DbConfigGet(kUnit, "GetAvConfig", GetAvConfigNoRetry, out); }

ZelStatus GetAvConfigNoRetry(ref<DbAvConfig>* out) {
  return DbConfigGetCached(DbGetAvConfigRef, DbSetAvConfigRef, CreateAvConfigNoRetry, out);
}

ZelStatus CreateAvConfigNoRetry(DbObjId* id, ref<DbAvConfig>* out) {
  // The fill step changes nothing, since this object needs no values beyond those FetchDefault
  // gives it.
  return DbConfigCreate(DbAvConfig::FetchDefault, [](DbAvConfig*) { return kZelOk; }, id, out);
}

DbObjId GetCachedAvConfigRef() { return DbGetAvConfigRef(); }

// As unsigned, -1 becomes 4294967295 and fails the test just as 101 does, so both store 66; 0 and
// 100 are kept.
ZelStatus SetSoundVolume(ZelMempool* pool, int32_t value) {
  // Compared unsigned: a negative volume is out of range too.
  int32_t v = static_cast<uint32_t>(value) <= 100 ? value : 66;
  return SetAv(pool, "SetSoundVolume", [&](DbAvConfig* h) { h->SetSoundVolume(v); });
}

ZelStatus SetAudioSource(ZelMempool* pool, int32_t value) {
  return SetAv(pool, "SetAudioSource", [&](DbAvConfig* h) { h->SetAudioSource(value); });
}

ZelStatus SetDolbyDigital(ZelMempool* pool, int32_t value) {
  return SetAv(pool, "SetDolbyDigital", [&](DbAvConfig* h) { h->SetDolbyDigital(value); });
}

ZelStatus SetAudioLanguage(ZelMempool* pool, int32_t value) {
  return SetAv(pool, "SetAudioLanguage", [&](DbAvConfig* h) { h->SetAudioLanguage(value); });
}

ZelStatus SetAspectRatio(ZelMempool* pool, int32_t value) {
  // The value is replaced, not refused: 3 is stored as 1 and the status does not tell the caller.
  int32_t v = value == 1 || value == 2 ? value : 1;
  return SetAv(pool, "SetAspectRatio", [&](DbAvConfig* h) { h->SetAspectRatio(v); });
}

ZelStatus SetTunerCount(ZelMempool* pool, int32_t value) {
  return SetAv(pool, "SetTunerCount", [&](DbAvConfig* h) { h->SetTunerCount(value); });
}

ZelStatus SetRecordQuality(ZelMempool* pool, int32_t value) {
  return SetAv(pool, "SetRecordQuality", [&](DbAvConfig* h) { h->SetRecordQuality(value); });
}

int32_t GetSoundVolume() { return Av()->GetSoundVolume(); }
int32_t GetAudioSource() { return Av()->GetAudioSource(); }
// The setter stores its value as given, so a stored 2 still reads as 1 here.
int32_t FDolbyDigital() { return Av()->GetDolbyDigital() != 0; }
int32_t GetAudioLanguage() { return Av()->GetAudioLanguage(); }
int32_t GetAspectRatio() { return Av()->GetAspectRatio(); }
int32_t FAlternateBitrates() { return Av()->GetAlternateBitrates() != 0; }
int32_t GetRecordQuality() { return Av()->GetRecordQuality(); }

int32_t GetTunerCount(int32_t* count) {
  ref<DbAvConfig> h = Av();
  *count = h->HasTunerCount() ? h->GetTunerCount() : 1;
  return h->HasTunerCount() ? 1 : 0;
}

// A flag of 0 can also be a good read of "off"; only the status tells the two apart.
ZelStatus FDolbyDigitalNoRetry(int32_t* flag) {
  *flag = 0;
  ref<DbAvConfig> h;
  ZelStatus s = GetAvConfigNoRetry(&h);
  if (s == kZelOk) *flag = h->GetDolbyDigital() != 0;
  return s;
}

ZelStatus GetAudioLanguageNoRetry(int32_t* language) {
  *language = -1;
  ref<DbAvConfig> h;
  ZelStatus s = GetAvConfigNoRetry(&h);
  if (s == kZelOk) *language = h->GetAudioLanguage();
  return s;
}

ZelStatus GetRecordQualityNoRetry(int32_t* quality) {
  *quality = 100;
  ref<DbAvConfig> h;
  ZelStatus s = GetAvConfigNoRetry(&h);
  if (s == kZelOk) *quality = h->GetRecordQuality();
  return s;
}

void SetAlternateBitrates(ZelMempool* pool, int32_t queryOnly, int32_t value, int32_t* rfSource) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbAvConfig> h;
    ZelStatus s = GetAvConfigNoRetry(&h);
    if (s != kZelOk) return s;
    if (queryOnly) {
      // Overwrites the local parameter, so the test after the job uses the stored flag; the
      // caller's own variable does not change.
      value = h->GetAlternateBitrates() != 0;
      return kZelOk;
    }
    h->SetAlternateBitrates(value);
    return DbJobSaveObject(h.get());
  });
  DbUtilReportError(status, kUnit, "SetAlternateBitrates");
  *rfSource = 0;
  int32_t index = 0;
  // index means something only once the search has succeeded, so the search must stay first.
  if (FindSignalSourceOfType2or5(pool, &index) && value != 0 && GetSignalSourceConnector(pool, index) == 1)
    *rfSource = 1;
}
