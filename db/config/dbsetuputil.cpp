/*
 * Keeps the list of signal sources in the Setup object and answers questions about them.
 * Single-attribute calls go through two templates, SetSource and GetSource, which open a retried
 * job, look the source up by index and, for a write, save it in the same job. Functions ending in
 * NoRetry open no job of their own, so they belong inside one that a caller has opened. A retried
 * body may run more than once, so results captured from outside are reset at its start. The hookup
 * flags at the end bypass the database and live in process globals.
 */
#include "db/config/dbsetuputil.h"

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/schema/dbcomponent.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kUnit = "DbSetupUtil";
// The hookup flags' slots in the process globals.
enum { kAntenna = 0, kCable = 1, kCableBox = 2 };

// apply(source) -> status on the index-th source, then its save, in a retried job.
template <class Apply>
ZelStatus SetSource(ZelMempool* pool, int32_t index, const char* operation, Apply apply) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    // An error from apply skips the save, so callers can refuse the change by returning a status.
    if (s == kZelOk) s = apply(source.get());
    if (s == kZelOk) s = DbJobSaveObject(source.get());
    return s;
  });
  DbUtilReportError(status, kUnit, operation);
  return status;
}

template <class Set>
ZelStatus SetInt(ZelMempool* pool, int32_t index, const char* operation, Set set, int32_t value) {
  return SetSource(pool, index, operation, [&](DbSignalSource* s) {
    (s->*set)(value);
    return kZelOk;
  });
}

// read(source) of the index-th source in a retried job; the default when
// unset or unreadable. A null operation reports nothing.
template <class Read>
int32_t GetSource(ZelMempool* pool, int32_t index, const char* operation, int32_t otherwise, Read read) {
  int32_t value = otherwise;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    // Clears what an earlier attempt may have read, so a lookup that fails on the last attempt
    // yields the default.
    value = otherwise;
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    if (s == kZelOk) value = read(source.get(), otherwise);
    return s;
  });
  if (operation) DbUtilReportError(status, kUnit, operation);
  return value;
}

// Expands to a read function for GetSource: has and get are bare method names, and d is the
// default handed in. With HasRFChannel and GetRFChannel, an unset channel gives d and a stored 3
// gives 3.
#define SOURCE_INT(has, get) [](DbSignalSource* s, int32_t d) { return s->has() ? s->get() : d; }

// Sets the type only: the caller still has to save the source and add it to the list.
ZelStatus NewDefaultSource(DbSetup* setup, int32_t type, ref<DbSignalSource>* source) {
  ZelStatus s = DbSignalSource::New(setup, source);
  if (s != kZelOk) return s;
  (*source)->SetSignalType(type);
  return kZelOk;
}

}  // namespace

void GetSetup(ref<DbSetup>* out) { DbConfigGet(kUnit, "GetSetup", GetSetupNoRetry, out); }

ZelStatus GetSetupNoRetry(ref<DbSetup>* out) {
  auto create = [](DbObjId* id, ref<DbSetup>* h) { return CreateSetupNoRetry(ZelThread::CurrentPool(), id, h); };
  return DbConfigGetCached(DbGetSetupRef, DbSetSetupRef, create, out);
}

ZelStatus CreateSetupNoRetry(ZelMempool* pool, DbObjId* id, ref<DbSetup>* out) {
  return DbConfigCreate(DbSetup::FetchDefault, [&](DbSetup* h) { return SetSetupDefaultsNoRetry(pool, h); }, id, out);
}

DbObjId GetSetupRef() {
  // The reference is a process global that a first access through GetSetup fills in; the handle
  // itself is dropped here, and the global is read again for the answer.
  if (DbGetSetupRef() == DbNullObjId) {
    ref<DbSetup> setup;
    GetSetup(&setup);
  }
  return DbGetSetupRef();
}

ZelStatus SetSetupDefaultsNoRetry(ZelMempool*, DbSetup* setup) {
  // An object that already has a source keeps its list as it is, so running this again adds no
  // second default.
  if (setup->GetSourceCount() > 0) return kZelOk;
  bool digital = DbConfigDigitalTunerCount() > 0;
  ref<DbSignalSource> source;
  if (NewDefaultSource(setup, digital ? 6 : 1, &source) != kZelOk)
    ZelAssertionFailure("source", __FILE__, __LINE__, "SetSetupDefaultsNoRetry");
  ZelLog(0, priinfo, kUnit, digital ? "Creating default Stelvix source" : "Creating default Rooftop source");
  // The source is saved before the list refers to it. The changed setup is not saved here; that is
  // left to the caller.
  ZelStatus s = DbJobSaveObject(source.get());
  if (s == kZelOk) setup->AddSource(source.get());
  return s;
}

int32_t GetNumSignalSources(ZelMempool* pool) {
  int32_t count = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    count = 0;
    ref<DbSetup> setup;
    ZelStatus s = GetSetupNoRetry(&setup);
    if (s == kZelOk) count = setup->GetSourceCount();
    return s;
  });
  DbUtilReportError(status, kUnit, "GetNumSignalSources");
  return status == kZelOk ? count : 0;
}

int32_t FSignalSourceExists(ZelMempool* pool, int32_t index) { return index < GetNumSignalSources(pool) ? 1 : 0; }

ZelStatus GetSignalSourceNoRetry(int32_t index, ref<DbSignalSource>* out) {
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  if (s == kZelOk) s = setup->GetSourceObject(index, out);
  return s;
}

ZelStatus CreateSignalSource(ZelMempool* pool, int32_t signalType, int32_t connector, int32_t numDigits,
                             int32_t remoteMethod) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSetup> setup;
    ZelStatus s = GetSetupNoRetry(&setup);
    if (s != kZelOk) return s;
    // Opened once Setup is in hand, so the guard spans both saves, the new source and the list
    // that names it; End gets their joint status.
    DbTxnGuard guard;
    ref<DbSignalSource> source;
    s = DbSignalSource::New(setup.get(), &source);
    if (s == kZelOk) {
      source->SetSignalType(signalType);
      source->SetConnector(connector);
      // Connector 1 starts on RF channel 3; on any other connector the channel stays unset and
      // GetSignalSourceRFChannel answers 0.
      if (connector == 1) source->SetRFChannel(3);
      if (numDigits != -1) source->SetRecieverNumDigits(numDigits);
      if (remoteMethod != -1) source->SetDBSRemoteMethod(remoteMethod);
      s = DbJobSaveObject(source.get());
    }
    if (s == kZelOk) {
      setup->AddSource(source.get());
      s = DbJobSaveObject(setup.get());
    }
    return guard.End(s);
  });
  DbUtilReportError(status, kUnit, "CreateSignalSource");
  return status;
}

ZelStatus RemoveSignalSources(ZelMempool* pool) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSetup> setup;
    ZelStatus s = GetSetupNoRetry(&setup);
    if (s != kZelOk) return s;
    // Clears the list and saves Setup alone. An empty list is what makes SetSetupDefaultsNoRetry
    // add a default source when it next runs.
    setup->ClearSource();
    return DbJobSaveObject(setup.get());
  });
  DbUtilReportError(status, kUnit, "RemoveSignalSources");
  return status;
}

ZelStatus CleanupChannels(ZelMempool* pool, int32_t index) {
  return SetSource(pool, index, "CleanupChannels", [](DbSignalSource* s) {
    s->ClearChannel();
    return kZelOk;
  });
}

ZelStatus SetSignalSourceSignalType(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceSignalType", &DbSignalSource::SetSignalType, value);
}
ZelStatus SetSignalSourceConnector(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceConnector", &DbSignalSource::SetConnector, value);
}
ZelStatus SetSignalSourceRFChannel(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceRFChannel", &DbSignalSource::SetRFChannel, value);
}
// FSerialCableBoxControl reads this value on sources of type 3: 2 counts as no, any other stored
// value as yes.
ZelStatus SetSignalSourceRemoteMethod(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceRemoteMethod", &DbSignalSource::SetDBSRemoteMethod, value);
}
ZelStatus SetSignalSourceNumDigits(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceNumDigits", &DbSignalSource::SetRecieverNumDigits, value);
}
ZelStatus SetSignalSourceDigitDelay(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceDigitDelay", &DbSignalSource::SetTunerDigitDelay, value);
}
ZelStatus SetSignalSourceUnattendedDigitDelay(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceUnattendedDigitDelay", &DbSignalSource::SetUnattendedTunerDigitDelay,
                value);
}
ZelStatus SetSignalSourceEnterKeyRequired(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceEnterKeyRequired", &DbSignalSource::SetEnterKeyRequired, value);
}
ZelStatus SetSignalSourceIrCode(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetSignalSourceIrCode", &DbSignalSource::SetCableBoxCodeNum, value);
}
ZelStatus SetVBRSetting(ZelMempool* pool, int32_t index, int32_t value) {
  return SetInt(pool, index, "SetVBRSetting", &DbSignalSource::SetVariableBitrate, value);
}

ZelStatus SetSignalSourceBoxBrand(ZelMempool* pool, int32_t index, const DbObjId& component) {
  return SetSource(pool, index, "SetSignalSourceBoxBrand", [&](DbSignalSource* s) {
    ref<DbComponent> brand;
    // The component is fetched in the same job as the change, so both are repeated together on a
    // retry.
    ZelStatus r = DbComponent::Fetch(component, &brand);
    if (r == kZelOk) s->SetComponent(brand.get());
    return r;
  });
}

ZelStatus SetSignalSourceBoxBrandFsId(ZelMempool* pool, int32_t index, uint32_t fsid) {
  return SetSource(pool, index, "SetSignalSourceBoxBrandFsId", [&](DbSignalSource* s) {
    ref<DbComponent> brand;
    ZelStatus r = DbComponent::Fetch(DbObjId{fsid, 0}, &brand);
    if (r == kZelOk) s->SetComponent(brand.get());
    return r;
  });
}

// The null operation keeps failures unreported, so a 0 here stands for both an unset type and a
// source that could not be read.
int32_t GetSignalSourceSignalType(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, nullptr, 0, SOURCE_INT(HasSignalType, GetSignalType));
}
int32_t GetSignalSourceConnector(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceConnector", 0, SOURCE_INT(HasConnector, GetConnector));
}
int32_t GetSignalSourceRFChannel(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceRFChannel", 0, SOURCE_INT(HasRFChannel, GetRFChannel));
}
int32_t GetSignalSourceRemoteMethod(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceRemoteMethod", 2, SOURCE_INT(HasDBSRemoteMethod, GetDBSRemoteMethod));
}
int32_t GetSignalSourceDigitDelay(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceDigitDelay", 0, SOURCE_INT(HasTunerDigitDelay, GetTunerDigitDelay));
}
int32_t GetSignalSourceUnattendedDigitDelay(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceUnattendedDigitDelay", 0,
                   SOURCE_INT(HasUnattendedTunerDigitDelay, GetUnattendedTunerDigitDelay));
}
int32_t GetSignalSourceEnterKeyRequired(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceEnterKeyRequired", 0,
                   [](DbSignalSource* s, int32_t) { return s->GetEnterKeyRequired(); });
}
int32_t GetSignalSourceIrCode(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "GetSignalSourceIrCode", 0, SOURCE_INT(HasCableBoxCodeNum, GetCableBoxCodeNum));
}
// Turns the stored number into 1 or 0: unset and 0 give 0, and any other value gives 1.
int32_t FVbrEnabled(ZelMempool* pool, int32_t index) {
  return GetSource(pool, index, "FVbrEnabled", 0,
                   [](DbSignalSource* s, int32_t) { return s->HasVariableBitrate() && s->GetVariableBitrate() != 0; });
}

void GetSignalSourceBoxBrand(DbObjId* out, ZelMempool* pool, int32_t index) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = DbNullObjId;
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    if (s == kZelOk && source->HasComponent()) *out = source->GetComponent();
    return s;
  });
  DbUtilReportError(status, kUnit, "GetSignalSourceBoxBrand");
}

// Reads the digit count and, for types 2 and 3, replaces a missing or non-positive one in the same
// job. A type 3 source with 0 stored takes count 0, fails the validity test, then stores and
// returns 3. With 4 stored it returns 4 and writes nothing. Other types never cause a write: they
// get their stored count, or 2 when none is stored.
int32_t GetAndMaybeSetSignalSourceNumDigits(ZelMempool* pool, int32_t index) {
  int32_t count = 2;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    count = 2;
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    if (s != kZelOk) return s;
    bool valid = false;
    if (source->HasRecieverNumDigits()) {
      count = source->GetRecieverNumDigits();
      valid = count > 0;
    }
    int32_t type = source->HasSignalType() ? source->GetSignalType() : 0;
    if (valid || (type != 2 && type != 3)) return kZelOk;
    count = type;
    // Lets go of this handle before the call below fetches the same source through its own and
    // changes it.
    source = nullptr;
    return SetSignalSourceNumDigitsNoRetry(index, count);
  });
  DbUtilReportError(status, kUnit, "GetAndMaybeSetSignalSourceNumDigits");
  return count;
}

// An unset type is kZelOk with 0 here, so the status tells only whether the lookup worked;
// GetSignalTypeOfSource tells the two cases apart.
ZelStatus GetSignalSourceSignalTypeNoRetry(int32_t index, int32_t* type) {
  *type = 0;
  ref<DbSignalSource> source;
  ZelStatus s = GetSignalSourceNoRetry(index, &source);
  if (s == kZelOk && source->HasSignalType()) *type = source->GetSignalType();
  return s;
}

ZelStatus GetSignalTypeOfSource(ZelMempool*, DbSetup* setup, int32_t index, int32_t* type) {
  *type = 0;
  ref<DbSignalSource> source;
  ZelStatus s = setup->GetSourceObject(index, &source);
  if (s != kZelOk) return s;
  if (!source->HasSignalType()) return errDbNotFound;
  *type = source->GetSignalType();
  return kZelOk;
}

ZelStatus SetSignalSourceNumDigitsNoRetry(int32_t index, int32_t numDigits) {
  ref<DbSignalSource> source;
  ZelStatus s = GetSignalSourceNoRetry(index, &source);
  if (s != kZelOk) return s;
  source->SetRecieverNumDigits(numDigits);
  return DbJobSaveObject(source.get());
}

// The count and each type are read in separate jobs. With types 1, 3, 5 the answer is 1 and *index
// 2; with types 1 and 3 it is 0 and *index is also 2, so the return value must be checked first.
// An unreadable source reads as type 0 and is passed over.
int32_t FindSignalSourceOfType2or5(ZelMempool* pool, int32_t* index) {
  int32_t n = GetNumSignalSources(pool);
  for (int32_t i = 0; i < n; i++) {
    int32_t type = GetSignalSourceSignalType(pool, i);
    if (type == 2 || type == 5) {
      *index = i;
      return 1;
    }
  }
  *index = n;
  return 0;
}

// One Setup handle serves the whole loop, while each source is read in its own job. The first
// match ends the search with 1.
int32_t FSerialCableBoxControl(ZelMempool* pool) {
  if (DbConfigDigitalTunerCount() > 0) return 0;
  ref<DbSetup> setup;
  GetSetup(&setup);
  for (int32_t i = 0; i < setup->GetSourceCount(); i++) {
    int32_t serial = 0;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      serial = 0;
      ref<DbSignalSource> source;
      ZelStatus r = setup->GetSourceObject(i, &source);
      // Both attributes must be stored: a type 3 source with no remote method gives 0, with method
      // 2 gives 0, with method 1 gives 1.
      if (r == kZelOk)
        serial = source->HasSignalType() && source->GetSignalType() == 3 && source->HasDBSRemoteMethod() &&
                 source->GetDBSRemoteMethod() != 2;
      return r;
    });
    // One source that cannot be read ends the search with 0; later sources are not tried.
    if (s != kZelOk) return 0;
    if (serial) return 1;
  }
  return 0;
}

// Each getter and setter pair shares one slot of the process globals; no pool, job or status is
// involved.
int32_t FHookupAntenna() { return DbGetSourceFlag(kAntenna); }
void SetHookupAntenna(int32_t value) { DbSetSourceFlag(kAntenna, value); }
int32_t FHookupCable() { return DbGetSourceFlag(kCable); }
void SetHookupCable(int32_t value) { DbSetSourceFlag(kCable, value); }
int32_t FHookupCableBox() { return DbGetSourceFlag(kCableBox); }
void SetHookupCableBox(int32_t value) { DbSetSourceFlag(kCableBox, value); }
